/*
 * Formats, cleans and parses short texts and numbers, keeping no state between calls. format_text
 * and append_format both hand their arguments to append_vformat, and six_decimals and stream_form
 * build on format_text. Conversions from double to an integer test the range first, since casting
 * a value beyond it is undefined.
 */
#include "text/text.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace collector {

// Tries a stack buffer first. vsnprintf returns the full length without the NUL, so 511 bytes fit,
// while 512 take the second path, which grows out and formats again. A negative return, a
// formatting error, appends nothing.
void append_vformat(std::string& out, const char* format, va_list args) {
  // The first vsnprintf uses up args, so a second formatting needs its own copy.
  va_list again;
  va_copy(again, args);
  char small[512];
  int needed = vsnprintf(small, sizeof small, format, args);
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
    out.append(small, static_cast<size_t>(needed));
  } else if (needed >= 0) {
    size_t start = out.size();
    out.resize(start + static_cast<size_t>(needed));
    // Writes the terminating NUL onto the string's own terminator.
    vsnprintf(out.data() + start, static_cast<size_t>(needed) + 1, format, again);
  }
  va_end(again);
}

std::string one_line(const std::string& text) {
  std::string clean = text;
  for (char& ch : clean) {
    // As a signed char, a UTF-8 byte from 0x80 up would be negative and pass for a control
    // character.
    unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7f) ch = ' ';
  }
  return clean;
}

std::string field_text(const std::string& text) {
  std::string field = one_line(text);
  for (char& ch : field) {
    if (ch == ';') ch = ' ';
  }
  return field;
}

std::string format_text(const char* format, ...) {
  std::string text;
  va_list args;
  va_start(args, format);
  append_vformat(text, format, args);
  va_end(args);
  return text;
}

void append_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  append_vformat(out, format, args);
  va_end(args);
}

int32_t truncate_int32_or_zero(double value) {
  // The bounds lie one past the limits because truncation follows: 2147483647.9 still gives
  // 2147483647. The negated test also sends NaN to 0.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return static_cast<int32_t>(std::trunc(value));
}

int32_t truncate_saturated_int32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t saturated_int32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t saturated_product(int32_t a, int32_t b) { return saturated_int32(int64_t{a} * int64_t{b}); }

std::string decimal_truncated(double value) {
  if (std::isnan(value)) return "0";
  double whole = std::trunc(value);
  long long number;
  // As a double this literal rounds to 2^63, the first value too large for a long long.
  if (whole >= 9223372036854775807.0) {
    number = 9223372036854775807LL;
  } else if (whole <= -9223372036854775807.0) {
    number = -9223372036854775807LL - 1;
  } else {
    number = static_cast<long long>(whole);
  }
  return std::to_string(number);
}

std::string six_decimals(double value) { return format_text("%f", value); }

std::string stream_form(double value) { return format_text("%g", value); }

int64_t parse_int64(const char* text, char** end) {
  // strtoll already gives the limits for a number beyond them.
  return static_cast<int64_t>(strtoll(text, end, 10));
}

int32_t parse_int32(const char* text, char** end) {
  return saturated_int32(parse_int64(text, end));
}

}  // namespace collector
