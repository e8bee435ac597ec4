/*
 * Gathers output in a temporary file and replaces the target only in commit(), keeping the first
 * open or write failure so that callers may check once, at the end.
 */
#include "tools/common/replaced_file.h"

#include <unistd.h>

#include <cerrno>

namespace collector::tools {

// The process id keeps two processes that write the same path apart: process 123 writes
// out.json.tmp123 for out.json.
ReplacedFile::ReplacedFile(const std::string& path)
    : path_(path), temp_(path + ".tmp" + std::to_string(getpid())) {
  file_ = std::fopen(temp_.c_str(), "wb");
  if (!file_) opened_ = Status::from_errno(errno);
}

ReplacedFile::~ReplacedFile() {
  if (file_) std::fclose(file_);
  if (opened_.ok() && !renamed_) std::remove(temp_.c_str());
}

bool ReplacedFile::write(std::string_view bytes) {
  if (!file_ || !written_.ok()) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    written_ = Status::from_errno(errno ? errno : EIO);
  }
  return written_.ok();
}

Status ReplacedFile::commit() {
  if (!opened_.ok()) return opened_;
  if (!file_) return renamed_ ? Status() : Status::from_errno(EBADF);  // committed before
  Status failed = written_;
  // fclose writes out what is still buffered, so a full disk may show only here, before the
  // rename.
  int closed = std::fclose(file_);
  file_ = nullptr;
  if (failed.ok() && closed != 0) failed = Status::from_errno(errno);
  if (failed.ok() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    failed = Status::from_errno(errno);
  }
  if (failed.ok()) renamed_ = true;
  return failed;
}

}  // namespace collector::tools
