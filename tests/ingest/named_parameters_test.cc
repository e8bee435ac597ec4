// Named parameters rewritten to the "?" positions of a MariaDB prepared statement.
#include "tools/common/named_parameters.h"

#include <gtest/gtest.h>

namespace collector {
namespace {

// Checks that positional_sql turns each :name into "?" and lists the names in the order of their
// positions. A name used twice is listed twice, one entry per "?".
struct Case {
  const char* sql;
  PositionalSql expected;
};

TEST(NamedParameters, EachNameBecomesAPositionAndQuotedTextStays) {
  // The edge cases: "--" starts a comment only with a space after it, so "5--:a" still yields :a;
  // ":1" is no name; an unclosed quote runs to the end.
  const Case cases[] = {
      {"SELECT 1", {"SELECT 1", {}}},
      {"INSERT INTO t (a, b) VALUES (:a, :b_2)",
       {"INSERT INTO t (a, b) VALUES (?, ?)", {":a", ":b_2"}}},
      {"WHERE host = :host OR :host IS NULL", {"WHERE host = ? OR ? IS NULL", {":host", ":host"}}},
      {"SELECT ':a', \":b\", `:c` FROM t WHERE x = :x",
       {"SELECT ':a', \":b\", `:c` FROM t WHERE x = ?", {":x"}}},
      {"SELECT 'it''s :a', 'a\\':b' , :c", {"SELECT 'it''s :a', 'a\\':b' , ?", {":c"}}},
      {"SELECT :a -- :b\n, /* :c */ :d # :e\n",
       {"SELECT ? -- :b\n, /* :c */ ? # :e\n", {":a", ":d"}}},
      {"SELECT 5--:a", {"SELECT 5--?", {":a"}}},
      {"SELECT '12:30', :1, a:b", {"SELECT '12:30', :1, a?", {":b"}}},
      {"SELECT 'unclosed :a", {"SELECT 'unclosed :a", {}}},
  };
  for (const Case& c : cases) EXPECT_EQ(positional_sql(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace collector
