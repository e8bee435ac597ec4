// Text for the report page: HTML escaping of what the database holds (names come from
// volunteers' machines) and the number and time forms the tables and axes write. Times are
// seconds since 1970 (UTC); a missing value is written "-".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace collector::report {

// &, <, >, " and ' as character references; control characters other than tab, line feed and
// carriage return become "?", so that no byte from a host can break the page's markup.
std::string escape_html(const std::string& text);

// Fixed decimals ("%.*f"); "-" for NaN or infinity.
std::string fixed(double value, int decimals);

// The same, "-" for a missing value.
std::string fixed(const std::optional<double>& value, int decimals);

// digits significant digits ("%.*g"), for values that span decades; "-" for NaN, infinity or a
// missing value.
std::string significant(const std::optional<double>& value, int digits);

// An integer in decimal, "-" when missing.
std::string integer(const std::optional<int64_t>& value);

// "YYYY-MM-DD HH:MM:SS" in UTC, "-" when missing.
std::string utc_time(const std::optional<int64_t>& seconds);

// An escaped text, "-" when missing.
std::string text_or_dash(const std::optional<std::string>& text);

// The shortest of %g forms with up to four significant digits, for axis ticks.
std::string tick_text(double value);

// text cut to at most max_bytes without splitting a UTF-8 sequence, "…" added when cut.
std::string shortened(const std::string& text, size_t max_bytes);

}  // namespace collector::report
