// Named parameters (":host") for a database whose prepared statements know only "?": the SQL is
// rewritten once, at prepare time, with "?" where each name stood, and the names kept in the
// order of their positions, so that a value bound by name goes to each of its positions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace collector {

struct PositionalSql {
  std::string sql;
  // The name (colon included) of each "?" of sql, in order; a name used twice is here twice.
  std::vector<std::string> names;

  bool operator==(const PositionalSql&) const = default;
};

// A name is a colon followed by a letter or "_", then letters, digits and "_". Text inside
// quotes ('...', "...", `...`, with backslash escapes and doubled quotes) and comments (-- and #
// to the end of the line, /* ... */) is left as it is, colons included.
PositionalSql positional_sql(std::string_view sql);

}  // namespace collector
