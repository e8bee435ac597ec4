// The file calls on Windows; see file_calls.h. Files are opened in binary mode throughout: the C
// library's text mode would turn every "\n" of a record into "\r\n" and change the bytes counted.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "platform/file_calls.h"

namespace collector {

namespace {

// The errno closest to a failed Win32 call, for the callers' messages and decisions.
int errno_of_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

}  // namespace

int sync_stream(FILE* file) { return _commit(_fileno(file)) == 0 ? 0 : errno; }

// rename() of the C library refuses an existing target on Windows; MoveFileEx replaces it, and
// with write-through returns only once the move is on the disk.
int replace_path(const std::string& from, const std::string& to) {
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return errno_of_last_error();
}

// The write-through move is already durable; a folder cannot be synced on Windows.
void sync_folder_of(const std::string&) {}

std::optional<std::string> read_at(const std::string& path, int64_t offset, int64_t length) {
  int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return std::nullopt;
  std::string bytes(static_cast<size_t>(length), '\0');
  size_t done = 0;
  bool failed = _lseeki64(fd, offset, SEEK_SET) < 0;
  while (!failed && done < bytes.size()) {
    const int got = _read(fd, bytes.data() + done, static_cast<unsigned>(bytes.size() - done));
    if (got < 0) failed = true;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  _close(fd);
  if (failed) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

int truncate_stream(FILE* file, int64_t length) {
  if (fflush(file) != 0) return errno;
  if (_chsize_s(_fileno(file), length) != 0) return errno;
  return _fseeki64(file, 0, SEEK_END) == 0 ? 0 : errno;
}

int truncate_path(const std::string& path, int64_t length) {
  int fd = _open(path.c_str(), _O_WRONLY | _O_BINARY);
  if (fd < 0) return errno;
  const int error = _chsize_s(fd, length);
  _close(fd);
  return error;
}

std::string current_folder() {
  char buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return std::string();
  return std::string(buffer, length);
}

}  // namespace collector
