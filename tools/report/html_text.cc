/*
 * Turns values from the database into the text that table cells and axes show. The formatters that
 * take an optional value check it first, and numbers go through fixed stack buffers, with a
 * fallback where the result may not fit or a time can't be converted.
 */
#include "tools/report/html_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace collector::report {

std::string escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be negative
        // there, pass for a control character and become "?".
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
            c == 0x7f) {
          out += '?';
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  // snprintf returns the length it needed, so a result of 64 or more means that the text was cut.
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) {
    // Only values beyond 1e55 or so get here; %g keeps them short.
    std::snprintf(buffer, sizeof buffer, "%g", value);
  }
  return buffer;
}

std::string fixed(const std::optional<double>& value, int decimals) {
  // The dereferenced value is a plain double and picks the overload above, so this doesn't call
  // itself.
  return value ? fixed(*value, decimals) : "-";
}

std::string significant(const std::optional<double>& value, int digits) {
  if (!value || !std::isfinite(*value)) return "-";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, *value);
  return buffer;
}

std::string integer(const std::optional<int64_t>& value) {
  return value ? std::to_string(*value) : "-";
}

std::string utc_time(const std::optional<int64_t>& seconds) {
  if (!seconds) return "-";
  time_t t = static_cast<time_t>(*seconds);
  struct tm parts;
  // gmtime_r gives null when the year doesn't fit in struct tm; the raw seconds are shown then.
  if (!gmtime_r(&t, &parts)) return std::to_string(*seconds);
  char buffer[32];
  if (strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &parts) == 0) {
    return std::to_string(*seconds);
  }
  return buffer;
}

std::string text_or_dash(const std::optional<std::string>& text) {
  return text ? escape_html(*text) : "-";
}

std::string tick_text(double value) {
  // Rounding residue such as 0.1 + 0.2 - 0.3, about 5.6e-17, is written "0", and so is negative
  // zero, which %g would print as "-0".
  if (std::fabs(value) < 1e-12) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", value);
  return buffer;
}

std::string shortened(const std::string& text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // For "abcé", five bytes, and a limit of 4, text[4] is the second byte of "é": the cut moves
  // back to 3 and "abc" remains.
  size_t cut = max_bytes;
  // Back off continuation bytes (10xxxxxx) so the cut falls between two characters.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  // The ellipsis adds three bytes on top of max_bytes.
  return text.substr(0, cut) + "\xe2\x80\xa6";
}

}  // namespace collector::report
