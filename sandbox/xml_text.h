// Text inside XML elements the way the BOINC client writes and reads it: only "&", "<" and ">"
// are escaped on the way out; the usual five entities are understood on the way in.
#pragma once

#include <string>

namespace collector {

std::string xml_escape(const std::string& text);
std::string xml_unescape(std::string text);
// A number as the client writes it in its XML files: six decimals.
std::string xml_number(double value);

}  // namespace collector
