// What the ingest tests read back from a database: a database opened (or made) for a test, and
// the rows of a query as text to compare whole.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tools/ingest/database.h"

namespace collector::ingest {

inline Database open_db(const std::string& path) {
  std::string error;
  std::optional<Database> db = Database::open(path, &error);
  EXPECT_TRUE(db) << error;
  return std::move(*db);
}

// Each row of the query as its columns' text joined by "|", NULL as "-".
inline std::vector<std::string> rows(Database& db, const std::string& sql) {
  Statement query(db.handle(), sql.c_str());
  EXPECT_TRUE(query.prepared().ok()) << query.prepared().message();
  std::vector<std::string> found;
  while (query.step() == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < query.columns(); ++i) {
      if (i) row += "|";
      row += query.is_null(i) ? "-" : query.text(i);
    }
    found.push_back(row);
  }
  return found;
}

}  // namespace collector::ingest
