// The rename is the system's own (replace_path): boinc_rename falls back to running "mv" through
// the shell and retries for seconds, which is neither atomic across file systems nor quick to
// fail, and leaves no meaningful errno for the caller.
#include "platform/system_disk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "error_numbers.h"
#include "filesys.h"
#include "platform/file_calls.h"

namespace collector {

namespace {

// Each append is one fwrite, one fflush and one fsync, even of nothing, as libboinc's MFILE
// flushes its buffer. The stream has no buffer of its own: bytes a failed write left in a stdio
// buffer would reach the file at some later flush, after the caller had cut the file back and
// written them again.
class StdioAppendFile : public AppendFile {
 public:
  explicit StdioAppendFile(FILE* file) : file_(file) { setvbuf(file_, nullptr, _IONBF, 0); }
  ~StdioAppendFile() override { fclose(file_); }
  StdioAppendFile(const StdioAppendFile&) = delete;
  StdioAppendFile& operator=(const StdioAppendFile&) = delete;

  Status append_and_sync(std::string_view bytes) override {
    errno = 0;
    // A short write that sets no errno ran out of room.
    if (fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      return Status::from_errno(errno ? errno : ENOSPC);
    }
    if (fflush(file_) != 0) return Status::from_errno(errno ? errno : EIO);
    return Status::from_errno(sync_stream(file_));
  }

  // A file opened truncated ("wb") writes at its position, not at its end: the position goes
  // back with the length, or the next write would leave a hole of NUL bytes.
  Status truncate(int64_t length) override {
    clearerr(file_);
    return Status::from_errno(truncate_stream(file_, length));
  }

 private:
  FILE* file_;
};

}  // namespace

std::optional<double> SystemDisk::file_size(const std::string& path) {
  double size = 0.0;
  if (::file_size(path.c_str(), size) != 0) return std::nullopt;
  return size;
}

std::optional<double> SystemDisk::tree_size(const std::string& folder) {
  double size = 0.0;
  if (dir_size(folder.c_str(), size, true) != 0) return std::nullopt;
  return size;
}

bool SystemDisk::exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> SystemDisk::list(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return names;
}

std::optional<std::string> SystemDisk::read_file(const std::string& path) {
  std::string text;
  if (!read_file_into(path, text)) return std::nullopt;
  return text;
}

bool SystemDisk::read_file_into(const std::string& path, std::string& text) {
  FILE* file = boinc_fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // A large state file is read at every cycle: when its size is known it is read over the text's
  // own memory, which is neither regrown nor cleared anew (only what it grows by is). It goes
  // through a small buffer: reading a large block straight into the string measured slower.
  struct stat info;
  size_t expected = 0;
  if (fstat(fileno(file), &info) == 0 && info.st_size > 0) {
    expected = static_cast<size_t>(info.st_size);
  }
  text.resize(expected);
  size_t filled = 0;
  char buffer[65536];
  size_t got;
  while (filled < expected &&
         (got = fread(buffer, 1, std::min(sizeof buffer, expected - filled), file)) > 0) {
    memcpy(text.data() + filled, buffer, got);
    filled += got;
  }
  text.resize(filled);
  // The rest of a file that grew since, or whose size was not told.
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  bool failed = ferror(file) != 0;
  fclose(file);
  return !failed;
}

std::optional<std::string> SystemDisk::read_range(const std::string& path, int64_t offset,
                                                  int64_t length) {
  return read_at(path, offset, length);
}

int64_t SystemDisk::length(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return -errno;
  return static_cast<int64_t>(info.st_size);
}

Status SystemDisk::truncate(const std::string& path, int64_t length) {
  return Status::from_errno(truncate_path(path, length));
}

Status SystemDisk::remove(const std::string& path) {
  return Status::from_errno(unlink(path.c_str()) == 0 ? 0 : errno);
}

std::string SystemDisk::working_dir() { return current_folder(); }

DurableStatus SystemDisk::replace_file(const std::string& temp_path, const std::string& target_path,
                                       std::string_view content) {
  FILE* temp = boinc_fopen(temp_path.c_str(), "wb");
  if (temp == nullptr) {
    return DurableStatus{DurableStep::kCreate, Status::from_errno(errno != 0 ? errno : EIO)};
  }

  auto abandon = [&](DurableStep step, int error) {
    if (temp != nullptr) fclose(temp);
    unlink(temp_path.c_str());
    // A short write sets no errno: the disk was full.
    return DurableStatus{step, Status::from_errno(error != 0 ? error : ENOSPC)};
  };

  errno = 0;
  if (fwrite(content.data(), 1, content.size(), temp) != content.size()) {
    return abandon(DurableStep::kWrite, errno);
  }
  if (fflush(temp) != 0) return abandon(DurableStep::kSync, errno);
  if (int error = sync_stream(temp); error != 0) return abandon(DurableStep::kSync, error);

  int closed = fclose(temp);
  temp = nullptr;
  if (closed != 0) return abandon(DurableStep::kClose, errno);

  if (int error = replace_path(temp_path, target_path); error != 0) {
    return abandon(DurableStep::kRename, error);
  }
  sync_folder_of(target_path);
  return DurableStatus{};
}

OpenedAppendFile SystemDisk::open_append(const std::string& path, bool truncate) {
  FILE* file = boinc_fopen(path.c_str(), truncate ? "wb" : "ab");
  // The start-up message of a failed open has always shown the C library's text for BOINC's
  // code, not for the open's errno.
  if (file == nullptr) return OpenedAppendFile{nullptr, Status(ERR_FOPEN, strerror(ERR_FOPEN))};
  return OpenedAppendFile{std::make_unique<StdioAppendFile>(file), Status()};
}

// fopen itself: boinc_fopen sleeps up to a second after a failure before it looks at errno.
Status SystemDisk::check_appendable(const std::string& path) {
  errno = 0;
  FILE* file = fopen(path.c_str(), "ab");
  if (file == nullptr) return Status::from_errno(errno != 0 ? errno : EIO);
  fclose(file);
  return Status();
}

}  // namespace collector
