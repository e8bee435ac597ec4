// The SQLite database of a project's out files: opened in WAL mode with a busy timeout, so that
// several loads and readers share it, with the schema of schema.sql; and a small prepared
// statement. Errors are SQLite result codes with SQLite's own message; nothing throws.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace collector::ingest {

// How long a load waits for another that holds the database, in milliseconds.
constexpr int kBusyTimeoutMs = 600000;

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1. A std::nullopt binds NULL.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bind(int index, const std::optional<double>& value);
  Statement& bind_null(int index);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Runs the statement to its end and makes it ready again; SQLITE_DONE or an error code.
  int run();
  void reset();

  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  std::string text(int column) const;
  bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  int columns() const { return sqlite3_column_count(statement_); }
  std::string column_name(int column) const { return sqlite3_column_name(statement_, column); }
  int prepared() const { return prepare_status_; }
  // SQLite's message for a statement that did not prepare.
  const std::string& prepare_error() const { return prepare_error_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int prepare_status_ = SQLITE_OK;
  std::string prepare_error_;
};

class Database {
 public:
  ~Database();
  // Opens or creates the database at path and makes its tables; on failure *error says why.
  static std::optional<Database> open(const std::string& path, std::string* error);
  Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Database(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs SQL text that returns no rows; SQLITE_OK or an error code.
  int exec(const char* sql);
  std::string message() const { return sqlite3_errmsg(db_); }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// The schema text, as schema.sql holds it.
const char* schema_sql();

}  // namespace collector::ingest
