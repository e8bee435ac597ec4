// The output file "out": records are formatted into memory and reach the disk only at the fixed
// flush points, each flush syncing the file. A record is composed whole before it is buffered,
// so records of any length are kept (long-running tasks produce sample texts of 100000 bytes and
// more). The formats of the records are listed in text/records.h.
#pragma once

#include <memory>
#include <string>

#include "platform/disk.h"

namespace collector {

class ReportFile {
 public:
  // Truncated at a fresh start, appended to at a restart. Returns the BOINC status of the open.
  int open(Disk& disk, const std::string& path, bool truncate);
  bool is_open() const { return file_ != nullptr; }
  // Appends one formatted record to the buffer.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends text unchanged (lines copied from the GPU description).
  void write_text(const std::string& text);
  // Hands the buffer to the disk and syncs the file. Returns 0 or the BOINC status of the failed
  // step; the buffer is emptied either way.
  int flush();

 private:
  std::unique_ptr<AppendFile> file_;
  std::string pending_;
};

// Every flush ends with a whole record, so an output file that does not end with a line feed was
// cut inside a flush by a crash. Its last line was never a whole record, and the cycle that was
// writing it runs again from the checkpoint; left in place, it would have the first record of
// this start glued to it. Cuts the file after its last line feed (to nothing when it has none).
// Returns 0 or the errno of the failed step; a file that is not there yet is nothing to cut.
int cut_partial_last_line(Disk& disk, const std::string& path);

}  // namespace collector
