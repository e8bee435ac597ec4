// MFILE::printf refuses a formatted text of 100000 characters or more; composing the record
// first has no such limit.
#include "store/report_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>

#include "text/text.h"

namespace collector {

Status ReportFile::open(Disk& disk, const std::string& path, bool truncate) {
  OpenedAppendFile opened = disk.open_append(path, truncate);
  file_ = std::move(opened.file);
  int64_t length = file_ ? disk.length(path) : 0;
  flushed_length_ = length > 0 ? length : 0;
  cut_due_ = false;
  return opened.status;
}

void ReportFile::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(pending_, format, args);
  va_end(args);
}

void ReportFile::write_text(const std::string& text) { pending_ += text; }

Status ReportFile::flush() {
  if (!file_) return Status();
  if (cut_due_) {
    Status cut = file_->truncate(flushed_length_);
    if (!cut.ok()) return cut;
    cut_due_ = false;
  }
  Status status = file_->append_and_sync(pending_);
  if (!status.ok()) {
    // The append's failure is the one to tell; a cut that fails as well is owed to the next
    // flush, which tries it first.
    cut_due_ = !file_->truncate(flushed_length_).ok();
    return status;
  }
  flushed_length_ += static_cast<int64_t>(pending_.size());
  pending_.clear();
  return Status();
}

namespace {

constexpr int64_t kBackwardBlock = 4096;

// The length of the file's first size bytes up to and with their last line feed (0 when they
// have none), or -1 when they cannot be read.
int64_t whole_lines_length(Disk& disk, const std::string& path, int64_t size) {
  int64_t end = size;
  while (end > 0) {
    int64_t start = std::max<int64_t>(0, end - kBackwardBlock);
    std::optional<std::string> block = disk.read_range(path, start, end - start);
    if (!block || static_cast<int64_t>(block->size()) != end - start) return -1;
    size_t feed = block->rfind('\n');
    if (feed != std::string::npos) return start + static_cast<int64_t>(feed) + 1;
    end = start;
  }
  return 0;
}

}  // namespace

Status cut_partial_last_line(Disk& disk, const std::string& path) {
  int64_t size = disk.length(path);
  if (size == -ENOENT) return Status();
  if (size < 0) return Status::from_errno(static_cast<int>(-size));
  int64_t kept = whole_lines_length(disk, path, size);
  if (kept < 0) return Status::from_errno(EIO);
  if (kept < size) return disk.truncate(path, kept);
  return Status();
}

}  // namespace collector
