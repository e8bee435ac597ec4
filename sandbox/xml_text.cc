/*
 * Converts text and numbers to and from the form used inside XML elements, each function working
 * on its argument alone.
 */
#include "sandbox/xml_text.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace collector {

std::string xml_escape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string xml_unescape(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  // "&amp;" must come last: "&amp;lt;" then becomes "&lt;", whereas decoding it first would go on
  // to produce "<".
  for (const auto& [entity, plain] : kEntities) {
    size_t at = 0;
    while ((at = text.find(entity, at)) != std::string::npos) {
      text.replace(at, strlen(entity), plain);
      // Resumes after the inserted character, so it is not scanned again.
      at += strlen(plain);
    }
  }
  return text;
}

std::string xml_number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.6f", value);
  return text;
}

}  // namespace collector
