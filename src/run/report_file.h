// The output file "out": records are formatted into memory and reach the disk only at the fixed
// flush points, each flush syncing the file. A record is composed whole before it is buffered,
// so records of any length are kept (long-running tasks produce sample texts of 100000 bytes and
// more).
#pragma once

#include <cstdint>
#include <string>

#include "mfile.h"

namespace collector {

class ReportFile {
 public:
  // mode "wb" at a fresh start, "ab" at a restart. Returns the BOINC status of the open.
  int open(const std::string& path, const char* mode);
  bool is_open() const { return opened_; }
  // Appends one formatted record to the buffer.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Appends text unchanged (lines copied from the GPU description).
  void write_text(const std::string& text);
  void flush();

 private:
  MFILE file_;
  bool opened_ = false;
};

// A text from the client made safe for one field of one line: control characters (a tab, line
// feed or carriage return among them) become blanks, the same way wherever the text is used.
// ";" and "|" stay: they are the format's own separators.
std::string one_line(const std::string& text);

// A real value truncated toward zero to a 32-bit int, saturated at the limits (0 for NaN), so
// that no value from the client can make the conversion undefined.
int32_t truncate_int32(double value);

// printf into a std::string, whatever the length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace collector
