// MFILE::printf refuses a formatted text of 100000 characters or more; composing the record
// first and handing it to MFILE::write has no such limit.
#include "run/report_file.h"

#include <cstdarg>
#include <vector>

namespace collector {

namespace {

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf uses up the copy, so args is still unread for the second pass. A text of
  // 511 characters fits small with its NUL; one of 512 goes to big, sized 513.
  char small[512];
  int needed = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return std::string();
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, needed);
  std::vector<char> big(static_cast<size_t>(needed) + 1);
  vsnprintf(big.data(), big.size(), format, args);
  return std::string(big.data(), needed);
}

}  // namespace

std::string format_text(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  return text;
}

std::string one_line(const std::string& text) {
  std::string clean = text;
  for (char& ch : clean) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test below
    // 0x20; the unsigned value keeps accented letters from being blanked.
    unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) ch = ' ';
  }
  return clean;
}

int32_t truncate_int32(double value) {
  // NaN is the one value unequal to itself. It would fail both limit tests below and reach the
  // cast, which is undefined for it; in range, -2.9 gives -2.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int ReportFile::open(const std::string& path, const char* mode) {
  int status = file_.open(path.c_str(), mode);
  opened_ = status == 0;
  return status;
}

void ReportFile::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write_text(text);
}

void ReportFile::write_text(const std::string& text) {
  // A text that vformat could not format arrives here empty and adds nothing.
  if (!text.empty()) file_.write(text.data(), 1, text.size());
}

void ReportFile::flush() {
  if (opened_) file_.flush();
}

}  // namespace collector
