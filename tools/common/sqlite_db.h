// The one thin SQLite wrapper of the tools (collector_ingest and collector_report): a
// connection, statements prepared once and bound by parameter name (":host"), and transactions
// and savepoints whose commit is a result the caller handles. Errors are Status values: SQLite's
// result code with SQLite's own message; nothing throws.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/status.h"

namespace collector::sqlite {

// SQLITE_OK as ok; any other code with db's message for it, read at once, before another call
// on db replaces it.
Status status_of(sqlite3* db, int code);

class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  Statement(sqlite3* db, const std::string& sql) : Statement(db, sql.c_str()) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are bound by their name in the SQL, colon included (":host"); a name the SQL
  // lacks makes the next step fail with SQLITE_RANGE. A std::nullopt binds NULL.
  Statement& bind(const char* name, int64_t value);
  Statement& bind(const char* name, double value);
  Statement& bind(const char* name, std::string_view value);
  Statement& bind(const char* name, const std::optional<int64_t>& value);
  Statement& bind(const char* name, const std::optional<double>& value);
  Statement& bind(const char* name, const std::optional<std::string>& value);
  Statement& bind_null(const char* name);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  // Runs the statement to its end and makes it ready again; SQLITE_DONE or an error code.
  int run();
  void reset();

  int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
  double real(int column) const { return sqlite3_column_double(statement_, column); }
  std::string text(int column) const;
  bool is_null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  // A NULL column is an empty optional.
  std::optional<int64_t> optional_integer(int column) const;
  std::optional<double> optional_real(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int columns() const { return sqlite3_column_count(statement_); }
  std::string column_name(int column) const { return sqlite3_column_name(statement_, column); }
  // Ok, or why the statement did not prepare: SQLite's code and message, and the SQL.
  const Status& prepared() const { return prepared_; }

 private:
  int index_of(const char* name);

  sqlite3_stmt* statement_ = nullptr;
  Status prepared_;
  int bind_status_ = SQLITE_OK;
};

class Connection {
 public:
  // Opens path with sqlite3_open_v2's flags into *connection; on failure, SQLite's code and
  // message, and *connection is left empty.
  static Status open(const std::string& path, int flags, std::optional<Connection>* connection);
  explicit Connection(sqlite3* db) : db_(db) {}
  ~Connection();
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs SQL text that returns no rows; SQLITE_OK or an error code.
  int exec(const char* sql);
  int exec(const std::string& sql) { return exec(sql.c_str()); }
  std::string message() const { return sqlite3_errmsg(db_); }
  // How long a statement waits for another connection's lock before it answers SQLITE_BUSY.
  void wait_when_busy(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
  // The rowid of the last row an INSERT made on this connection.
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

 private:
  sqlite3* db_ = nullptr;
};

// A transaction, or a savepoint inside one, that is rolled back unless it was committed: the
// destructor undoes only what no commit() made final. A failed commit leaves it open, for the
// caller to read the database's message before it is rolled back.
class Transaction {
 public:
  enum class Lock { kDeferred, kImmediate };
  // BEGIN (BEGIN IMMEDIATE takes the write lock at once); began() says whether it did.
  static Transaction begin(Connection& db, Lock lock = Lock::kDeferred);
  static Transaction savepoint(Connection& db, const std::string& name);
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // Ok when the transaction began, or why it did not.
  const Status& began() const { return began_; }
  // COMMIT or RELEASE: ok, or why not, with the transaction still open.
  Status commit();
  // Undoes what was not committed; nothing when the transaction is over.
  void rollback();

 private:
  Transaction(Connection& db, std::string commit_sql, std::string rollback_sql, const char* open);

  Connection* db_;
  std::string commit_sql_;
  std::string rollback_sql_;
  Status began_;
  bool open_ = false;
};

}  // namespace collector::sqlite
