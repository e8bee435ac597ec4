// The thin MariaDB wrapper of the tools, the same shape as the SQLite one (sqlite_db.h): a
// connection opened from a mysql:// URL (mariadb_url.h) with its password from an option file,
// statements prepared once and bound by parameter name (":host"), and transactions whose commit
// is a result the caller handles. Errors are Status values: MariaDB's error number (a server
// error, 1000 and up, or a client one, 2000 and up) with MariaDB's own message; nothing throws.
// Text goes both ways as utf8mb4, integers as 64-bit, reals as doubles.
#pragma once

#include <mysql.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/status.h"

namespace collector::mariadb {

// Ok when the handle's last call succeeded; otherwise its error number and message, read at once,
// before another call replaces them.
Status status_of(MYSQL* db);
Status status_of(MYSQL_STMT* statement);

// Whether a failed statement or commit may succeed when its whole transaction is run again: the
// server chose it as a deadlock's victim (1213) or it waited longer than innodb_lock_wait_timeout
// for another transaction's lock (1205). Either way the server has rolled back the statement or
// the transaction, and loaders running at once are expected to meet them.
bool is_retryable(const Status& status);

class Connection;

class Statement {
 public:
  // step()'s results besides an error number.
  static constexpr int kRow = 100;
  static constexpr int kDone = 101;

  Statement(Connection& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are bound by their name in the SQL, colon included (":host"), at every position
  // the name holds. A name the SQL lacks, or one of its names left unbound, makes the next step
  // fail (CR_INVALID_PARAMETER_NO). A std::nullopt binds NULL.
  Statement& bind(const char* name, int64_t value);
  Statement& bind(const char* name, double value);
  Statement& bind(const char* name, std::string_view value);
  // Text that would otherwise match both the string_view and the optional overload.
  Statement& bind(const char* name, const char* value) {
    return bind(name, std::string_view(value));
  }
  Statement& bind(const char* name, const std::string& value) {
    return bind(name, std::string_view(value));
  }
  Statement& bind(const char* name, const std::optional<int64_t>& value);
  Statement& bind(const char* name, const std::optional<double>& value);
  Statement& bind(const char* name, const std::optional<std::string>& value);
  Statement& bind_null(const char* name);

  // The first step runs the statement with its bound values (a statement that returns rows has
  // them all fetched to this side, so that other statements can run while it is read); each
  // step then moves to the next row. kRow, kDone, or MariaDB's error number (error() says it).
  int step();
  // Runs the statement to its end and makes it ready again: ok, or why not.
  Status run();
  // Makes the statement ready to run again, its parameters unbound.
  void reset();

  // The current row's columns, from 0. A text column read as a number is parsed as MariaDB
  // would; a NULL reads as 0 or "" (the optional_ ones as an empty optional).
  int64_t integer(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  bool is_null(int column) const { return columns_[column].is_null; }
  std::optional<int64_t> optional_integer(int column) const;
  std::optional<double> optional_real(int column) const;
  std::optional<std::string> optional_text(int column) const;
  int columns() const { return static_cast<int>(columns_.size()); }
  std::string column_name(int column) const { return columns_[column].name; }

  // Ok, or why the statement did not prepare: MariaDB's number and message, and the SQL.
  const Status& prepared() const { return prepared_; }
  // Why the last step failed; ok when it did not.
  const Status& error() const { return error_; }

 private:
  struct Parameter {
    enum_field_types type = MYSQL_TYPE_NULL;
    bool bound = false;
    int64_t integer = 0;
    double real = 0;
    std::string text;
  };
  struct Column {
    std::string name;
    enum_field_types type = MYSQL_TYPE_NULL;
    bool is_unsigned = false;
    int64_t integer = 0;
    double real = 0;
    std::vector<char> text;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };

  void set(const char* name, enum_field_types type, const std::function<void(Parameter&)>& assign);
  Status execute();
  int fetch();
  int fail(Status status);

  MYSQL_STMT* statement_ = nullptr;
  Status prepared_;
  Status error_;
  // The name of each "?" of the prepared SQL, in order, and what is bound to it.
  std::vector<std::string> names_;
  std::vector<Parameter> parameters_;
  std::vector<Column> columns_;
  bool executed_ = false;
  Status bind_status_;
};

class Connection {
 public:
  // Connects to the database url names (mariadb_url.h) into *connection. The password, and what
  // else the URL leaves out (a port; the socket of a localhost URL without socket=), comes from
  // the group [client] of the option file defaults_file, as MariaDB's clients read it; with
  // defaults_file empty, from the files MariaDB's clients read by default (/etc/mysql/my.cnf and
  // what it includes, ~/.my.cnf). A server that authenticates the user by the unix socket's peer
  // needs no password. Statements run in strict mode (a value that does not fit fails rather
  // than being cut) and text is utf8mb4. On failure, why, and *connection is left empty.
  static Status open(const std::string& url, const std::string& defaults_file,
                     std::optional<Connection>* connection);
  explicit Connection(MYSQL* db) : db_(db) {}
  ~Connection();
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  MYSQL* handle() const { return db_; }
  // Runs SQL text, one or several statements separated by ";", and discards their rows: ok, or
  // the first failure (the statements after it do not run).
  Status exec(std::string_view sql);
  // The AUTO_INCREMENT value the last INSERT made on this connection.
  int64_t last_insert_id() const { return static_cast<int64_t>(mysql_insert_id(db_)); }

 private:
  MYSQL* db_ = nullptr;
};

// A transaction, or a savepoint inside one, that is rolled back unless it was committed: the
// destructor undoes only what no commit() made final. A failed commit leaves it open, for the
// caller to read the database's message before it is rolled back.
class Transaction {
 public:
  // START TRANSACTION; began() says whether it did.
  static Transaction begin(Connection& db);
  // A read-only transaction whose statements all see the database as it was when it began,
  // whatever other connections commit meanwhile (REPEATABLE READ WITH CONSISTENT SNAPSHOT).
  static Transaction begin_snapshot(Connection& db);
  static Transaction savepoint(Connection& db, const std::string& name);
  Transaction(Transaction&& other) noexcept;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // Ok when the transaction began, or why it did not.
  const Status& began() const { return began_; }
  // COMMIT or RELEASE SAVEPOINT: ok, or why not, with the transaction still open.
  Status commit();
  // Undoes what was not committed; nothing when the transaction is over.
  void rollback();

 private:
  Transaction(Connection& db, std::string commit_sql, std::string rollback_sql,
              const std::string& open);

  Connection* db_;
  std::string commit_sql_;
  std::string rollback_sql_;
  Status began_;
  bool open_ = false;
};

}  // namespace collector::mariadb
