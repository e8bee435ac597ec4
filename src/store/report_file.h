// The output file "out": records are formatted into memory and reach the disk only at the fixed
// flush points, each flush syncing the file. A record is composed whole before it is buffered,
// so records of any length are kept (long-running tasks produce sample texts of 100000 bytes and
// more). The formats of the records are listed in text/records.h.
#pragma once

#include <memory>
#include <string>

#include "platform/disk.h"
#include "text/status.h"

namespace collector {

class ReportFile {
 public:
  // Truncated at a fresh start, appended to at a restart. Fails with BOINC's status of the open.
  Status open(Disk& disk, const std::string& path, bool truncate);
  bool is_open() const { return file_ != nullptr; }
  // Appends one formatted record to the buffer.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends text unchanged (lines copied from the GPU description).
  void write_text(const std::string& text);
  // Hands the buffer to the disk and syncs the file; fails with the errno of the failed step.
  // A failed flush keeps the buffer whole and cuts the file back to its length before the
  // flush, so that a later flush writes the same records again, in their place and order: a
  // full disk delays records, it neither drops them nor leaves half of one in the file.
  Status flush();
  // Whether records wait in memory: written since the last flush, or kept by a failed one.
  bool has_pending() const { return !pending_.empty(); }
  // The length of the file up to the last record a flush put into it.
  int64_t flushed_length() const { return flushed_length_; }

 private:
  std::unique_ptr<AppendFile> file_;
  std::string pending_;
  int64_t flushed_length_ = 0;
  // A failed flush could not cut away what it had left in the file: the next flush tries first.
  bool cut_due_ = false;
};

// Every flush ends with a whole record, so an output file that does not end with a line feed was
// cut inside a flush by a crash. Its last line was never a whole record, and the cycle that was
// writing it runs again from the checkpoint; left in place, it would have the first record of
// this start glued to it. Cuts the file after its last line feed (to nothing when it has none).
// Fails with the errno of the failed step; a file that is not there yet is nothing to cut.
Status cut_partial_last_line(Disk& disk, const std::string& path);

}  // namespace collector
