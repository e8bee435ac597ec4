#include "tools/common/replaced_file.h"

#include <unistd.h>

#include <cerrno>

namespace collector::tools {

ReplacedFile::ReplacedFile(const std::string& path)
    : path_(path), temp_(path + ".tmp" + std::to_string(getpid())) {
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) open_error_ = errno;
}

ReplacedFile::~ReplacedFile() {
  if (file_) std::fclose(file_);
  if (!open_error_ && !renamed_) std::remove(temp_.c_str());
}

bool ReplacedFile::write(std::string_view bytes) {
  if (!file_ || write_error_) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    write_error_ = errno ? errno : EIO;
  }
  return write_error_ == 0;
}

int ReplacedFile::commit() {
  if (open_error_) return open_error_;
  if (!file_) return renamed_ ? 0 : EBADF;  // committed before
  int failed = write_error_;
  int closed = std::fclose(file_);
  file_ = nullptr;
  if (!failed && closed != 0) failed = errno;
  if (!failed && std::rename(temp_.c_str(), path_.c_str()) != 0) failed = errno;
  if (!failed) renamed_ = true;
  return failed;
}

}  // namespace collector::tools
