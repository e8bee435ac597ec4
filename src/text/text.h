// Small text helpers shared by every part of the collector: making a client's text safe for one
// field of one line, formatting numbers as the records write them, and reading the decimal ints
// of the collector's own files. Sizes are bytes as doubles; times are seconds since 1970 as 64-bit
// ints; integers saturate at the limits of their type rather than wrap, whatever the value handed
// in.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace collector {

// A text from the client made safe for one field of one line: control characters (a tab, line
// feed or carriage return among them) become blanks, the same way wherever the text is used.
// ";" and "|" stay: they are the format's own separators.
std::string one_line(const std::string& text);

// one_line, and ";" also becomes a blank: for names that sit between ";" separators and may
// carry one of their own (PCI ID database names, GPU names).
std::string field_text(const std::string& text);

// printf into a std::string, whatever the length.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// printf appended to out, whatever the length.
void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// vprintf appended to out, whatever the length; args is left for the caller to end.
void append_vformat(std::string& out, const char* format, va_list args);

// A real value truncated toward zero to a 32-bit int, saturated at the limits (0 for NaN), so
// that no value can make the conversion undefined: a count that ran past the limit stays the
// largest there is.
int32_t truncate_saturated_int32(double value);

// A real value truncated toward zero to a 32-bit int, 0 when it is out of the int's range or no
// number: for a measure, where a value past the limit is a wrong reading rather than a large one.
int32_t truncate_int32_or_zero(double value);

// A 64-bit int saturated at the 32-bit limits.
int32_t saturated_int32(int64_t value);

// A product of two 32-bit ints, saturated at the 32-bit limits.
int32_t saturated_product(int32_t a, int32_t b);

// A real value truncated toward zero and written in decimal. Values that do not fit 32 bits
// (working sets of 2 GiB and more are common) keep their 64-bit value instead of wrapping.
std::string decimal_truncated(double value);

// "%f": six decimals, no grouping.
std::string six_decimals(double value);

// "%g": the default floating-point form of the standard streams, six significant digits.
std::string stream_form(double value);

// strtol in base 10, saturated to the 32-bit range (no digits gives 0). end, when given,
// receives where the conversion stopped.
int32_t parse_int32(const char* text, char** end = nullptr);

// The same in 64 bits, for times: saturated to the 64-bit range.
int64_t parse_int64(const char* text, char** end = nullptr);

}  // namespace collector
