// The SQLite database of a project's out files: opened in WAL mode with a busy timeout, so that
// several loads and readers share it, with the schema of schema.sql. It speaks through the
// tools' shared SQLite wrapper; errors are SQLite result codes with SQLite's own message.
#pragma once

#include <optional>
#include <string>

#include "tools/common/sqlite_db.h"

namespace collector::ingest {

using sqlite::Statement;
using sqlite::Transaction;

// How long a load waits for another that holds the database, in milliseconds.
constexpr int kBusyTimeoutMs = 600000;

class Database : public sqlite::Connection {
 public:
  // Opens or creates the database at path and makes its tables; on failure *error says why.
  static std::optional<Database> open(const std::string& path, std::string* error);

 private:
  explicit Database(sqlite::Connection&& connection) : sqlite::Connection(std::move(connection)) {}
};

// The schema text, as schema.sql holds it.
const char* schema_sql();

}  // namespace collector::ingest
