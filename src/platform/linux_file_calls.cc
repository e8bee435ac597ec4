// The file calls on Linux; see file_calls.h.
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_calls.h"

namespace collector {

// Thin wrappers over POSIX calls that report failure as errno, as an empty result or not at all.
// The two taking a FILE* act on its descriptor, so bytes still in stdio's buffer must be flushed
// first.
int sync_stream(FILE* file) { return fsync(fileno(file)) == 0 ? 0 : errno; }

int replace_path(const std::string& from, const std::string& to) {
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  // The slash is kept so that "/a" gives "/" and not an empty path; "d/a" gives "d/".
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

std::optional<std::string> read_at(const std::string& path, int64_t offset, int64_t length) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string bytes(static_cast<size_t>(length), '\0');
  ssize_t got = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  close(fd);
  if (got < 0) return std::nullopt;
  // pread stops at the end of the file: 10 bytes asked at offset 95 of 100 give 5, and an offset
  // past the end gives an empty string, not nullopt.
  bytes.resize(static_cast<size_t>(got));
  return bytes;
}

int truncate_stream(FILE* file, int64_t length) {
  if (ftruncate(fileno(file), static_cast<off_t>(length)) != 0) return errno;
  return fseeko(file, 0, SEEK_END) == 0 ? 0 : errno;
}

int truncate_path(const std::string& path, int64_t length) {
  return ::truncate(path.c_str(), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

std::string current_folder() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return buffer;
}

}  // namespace collector
