// Preloaded into the collector by the end-to-end tests (LD_PRELOAD) to stop it at one chosen
// point inside its file writes, so that a SIGKILL then leaves the disk exactly as a crash there
// would. COLLECTOR_STOP_AT="<call>:<path pattern>:<n>" names the point; paths are absolute.
//
// <call> is one of
//   fwrite-half  the n-th fwrite of at least one byte: only the first half of its bytes is
//                written and flushed to the file, as when glibc splits a large fwrite into
//                several write(2) calls and the process dies between them;
//   fflush       before the n-th fflush;
//   fsync        before the n-th fsync;
//   rename       before the n-th rename, matched on its source path.
// The pattern is an fnmatch(3) glob over the whole absolute path of the file, "*/out" or
// "*/cache.tmp.*". At the point the process stops itself with SIGSTOP; the test sees it stopped
// and kills it. A process continued instead finishes the call as if nothing had happened.
//
// glibc's stdio reaches write(2) through internal calls that no preloaded library sees; the
// calls caught here are the ones the collector and libboinc make through the PLT (MFILE::flush
// is fwrite, fflush and fsync; a durable replacement is fwrite, fflush, fsync and rename).
#include <dlfcn.h>
#include <fnmatch.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace {

enum class StopCall { kNone, kFwriteHalf, kFflush, kFsync, kRename };

struct StopPoint {
  StopCall call = StopCall::kNone;
  char pattern[PATH_MAX] = {};
  long nth = 0;
};

StopPoint stop_point;
std::atomic<long> matching_calls{0};

StopCall call_named(const char* name, size_t length) {
  struct Named {
    const char* name;
    StopCall call;
  };
  static const Named names[] = {{"fwrite-half", StopCall::kFwriteHalf},
                                {"fflush", StopCall::kFflush},
                                {"fsync", StopCall::kFsync},
                                {"rename", StopCall::kRename}};
  for (const Named& named : names) {
    if (strlen(named.name) == length && strncmp(named.name, name, length) == 0) return named.call;
  }
  return StopCall::kNone;
}

// Read at load time, before the collector's own code runs; a malformed value arms nothing.
__attribute__((constructor)) void read_stop_point() {
  const char* text = getenv("COLLECTOR_STOP_AT");
  if (text == nullptr) return;
  const char* first = strchr(text, ':');
  const char* last = strrchr(text, ':');
  if (first == nullptr || last == first) return;
  size_t pattern_length = static_cast<size_t>(last - first - 1);
  char* end = nullptr;
  long nth = strtol(last + 1, &end, 10);
  if (*end != '\0' || nth < 1 || pattern_length >= sizeof stop_point.pattern) return;
  memcpy(stop_point.pattern, first + 1, pattern_length);
  stop_point.nth = nth;
  stop_point.call = call_named(text, static_cast<size_t>(first - text));
}

// The C library's own function, found behind this one.
template <typename Function>
Function next(std::atomic<void*>& slot, const char* name) {
  void* found = slot.load(std::memory_order_relaxed);
  if (found == nullptr) {
    found = dlsym(RTLD_NEXT, name);
    slot.store(found, std::memory_order_relaxed);
  }
  return reinterpret_cast<Function>(found);
}

bool armed(StopCall call) { return stop_point.call == call; }

// Counts a call of the armed kind on a matching path; true for the one to stop at.
bool reached(const char* path) {
  if (path == nullptr || fnmatch(stop_point.pattern, path, 0) != 0) return false;
  return ++matching_calls == stop_point.nth;
}

const char* path_of_fd(int fd, char (&path)[PATH_MAX]) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length < 0) return nullptr;
  path[length] = '\0';
  return path;
}

const char* absolute_path(const char* name, char (&path)[PATH_MAX]) {
  if (name[0] == '/') return name;
  if (getcwd(path, sizeof path) == nullptr) return nullptr;
  size_t used = strlen(path);
  if (snprintf(path + used, sizeof path - used, "/%s", name) >=
      static_cast<int>(sizeof path - used)) {
    return nullptr;
  }
  return path;
}

void stop_here() { raise(SIGSTOP); }

std::atomic<void*> real_fwrite{nullptr}, real_fflush{nullptr}, real_fsync{nullptr},
    real_rename{nullptr};

}  // namespace

extern "C" {

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  auto write_through = next<decltype(&fwrite)>(real_fwrite, "fwrite");
  size_t bytes = size * count;
  char path[PATH_MAX];
  if (bytes == 0 || !armed(StopCall::kFwriteHalf) || !reached(path_of_fd(fileno(stream), path))) {
    return write_through(data, size, count, stream);
  }
  size_t written = write_through(data, 1, bytes / 2, stream);
  next<decltype(&fflush)>(real_fflush, "fflush")(stream);
  stop_here();
  written += write_through(static_cast<const char*>(data) + written, 1, bytes - written, stream);
  return written / size;
}

int fflush(FILE* stream) {
  auto flush_through = next<decltype(&fflush)>(real_fflush, "fflush");
  char path[PATH_MAX];
  if (stream != nullptr && armed(StopCall::kFflush) && reached(path_of_fd(fileno(stream), path))) {
    stop_here();
  }
  return flush_through(stream);
}

int fsync(int fd) {
  auto sync_through = next<decltype(&fsync)>(real_fsync, "fsync");
  char path[PATH_MAX];
  if (armed(StopCall::kFsync) && reached(path_of_fd(fd, path))) stop_here();
  return sync_through(fd);
}

int rename(const char* from, const char* to) {
  auto rename_through = next<decltype(&rename)>(real_rename, "rename");
  char path[PATH_MAX];
  if (armed(StopCall::kRename) && reached(absolute_path(from, path))) stop_here();
  return rename_through(from, to);
}

}  // extern "C"
