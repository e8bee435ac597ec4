// One way for the tools to read and write their database, whichever holds it: a SQLite file or
// a project's MariaDB server. Thin adapters over the two wrappers (sqlite_db.h, mariadb_db.h):
// statements prepared once and bound by parameter name (":host"), columns with NULL as an empty
// optional, and transactions whose commit is a result the caller handles. The SQL itself is the
// caller's, written in what both dialects read alike. Errors are Status values carrying the
// database's own code and message; nothing throws. Integers are 64-bit, reals doubles, text
// UTF-8 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "text/status.h"

namespace collector::sql {

class Statement {
 public:
  enum class Step { kRow, kDone, kError };

  virtual ~Statement() = default;

  // Parameters are bound by their name in the SQL, colon included (":host"); a name the SQL
  // lacks makes the next step fail. A std::nullopt binds NULL.
  virtual Statement& bind(const char* name, int64_t value) = 0;
  virtual Statement& bind(const char* name, double value) = 0;
  virtual Statement& bind(const char* name, std::string_view value) = 0;
  virtual Statement& bind_null(const char* name) = 0;
  Statement& bind(const char* name, const char* value) {
    return bind(name, std::string_view(value));
  }
  Statement& bind(const char* name, const std::string& value) {
    return bind(name, std::string_view(value));
  }
  Statement& bind(const char* name, const std::optional<int64_t>& value) {
    return value ? bind(name, *value) : bind_null(name);
  }
  Statement& bind(const char* name, const std::optional<double>& value) {
    return value ? bind(name, *value) : bind_null(name);
  }
  Statement& bind(const char* name, const std::optional<std::string>& value) {
    return value ? bind(name, std::string_view(*value)) : bind_null(name);
  }

  // The next row, the end of the rows, or a failure that error() says. A statement that did
  // not prepare fails at its first step.
  virtual Step step() = 0;
  // Why the last step failed, in the database's words alone (without the SQL); ok otherwise.
  virtual const Status& error() const = 0;
  // Makes the statement ready to run again, its parameters unbound.
  virtual void reset() = 0;

  // The current row's columns, from 0; a NULL reads as 0 or "" (the optional_ ones as an empty
  // optional).
  virtual int64_t integer(int column) const = 0;
  virtual double real(int column) const = 0;
  virtual std::string text(int column) const = 0;
  virtual bool is_null(int column) const = 0;
  std::optional<int64_t> optional_integer(int column) const {
    return is_null(column) ? std::nullopt : std::optional<int64_t>(integer(column));
  }
  std::optional<double> optional_real(int column) const {
    return is_null(column) ? std::nullopt : std::optional<double>(real(column));
  }
  std::optional<std::string> optional_text(int column) const {
    return is_null(column) ? std::nullopt : std::optional<std::string>(text(column));
  }

  // How many columns the statement's rows have, and the name of each, from 0: known once the
  // statement took its first step (MariaDB says them when it runs the statement), whether or
  // not a row came.
  virtual int columns() const = 0;
  virtual std::string column_name(int column) const = 0;

  // Ok, or why the statement did not prepare: the database's code and message, and the SQL.
  virtual const Status& prepared() const = 0;
};

// A transaction that is rolled back unless it was committed; a failed commit leaves it open,
// for the caller to read the database's message before it is rolled back.
class Transaction {
 public:
  virtual ~Transaction() = default;
  // Ok when the transaction began, or why it did not.
  virtual const Status& began() const = 0;
  virtual Status commit() = 0;
  // Undoes what was not committed; nothing when the transaction is over.
  virtual void rollback() = 0;
};

// Which database a connection speaks to, for the few statements whose SQL must differ (a table's
// catalogue, an upsert, the settings of a SQLite file).
enum class Dialect { kSqlite, kMariadb };

class Connection {
 public:
  virtual ~Connection() = default;

  virtual Dialect dialect() const = 0;

  virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;
  // Whether the table has the column, from the database's own catalogue: a database made by an
  // older collector_ingest lacks the columns of a newer schema. A table that does not exist has
  // no column.
  virtual Status has_column(std::string_view table, std::string_view column, bool* found) = 0;
  // A transaction that reads one state of the whole database however long it lasts, while
  // loaders write: SQLite's read transaction, MariaDB's consistent snapshot.
  virtual std::unique_ptr<Transaction> begin_reading() = 0;

  // Runs SQL text, one or several statements separated by ";", and discards their rows: ok, or
  // the first failure (the statements after it do not run).
  virtual Status exec(std::string_view sql) = 0;
  // A transaction that writes. SQLite's takes the file's write lock as it begins (BEGIN
  // IMMEDIATE), so that a load waits for another there rather than failing at its first write;
  // MariaDB's locks rows as it writes them (START TRANSACTION).
  virtual std::unique_ptr<Transaction> begin_writing() = 0;
  // A savepoint named name inside the transaction that is open: its commit keeps what it wrote
  // for the transaction's own commit, its rollback undoes that alone.
  virtual std::unique_ptr<Transaction> savepoint(const std::string& name) = 0;
  // The key the last INSERT on this connection gave its row: SQLite's rowid, MariaDB's
  // AUTO_INCREMENT value.
  virtual int64_t last_insert_id() const = 0;
  // Whether a statement or commit that failed so may succeed when its whole transaction runs
  // again: another connection held the lock it needed (SQLite's busy or locked; MariaDB's
  // deadlock victim, 1213, or lock wait timeout, 1205).
  virtual bool is_retryable(const Status& status) const = 0;
};

// Opens the database db_argument names: a mysql:// URL (mariadb_url.h) is a MariaDB database,
// its password from defaults_file's group [client] (or MariaDB's clients' default option files
// with defaults_file empty); anything else is the path of a SQLite file, which read_only opens
// without writing it (a database in WAL mode in a folder the reader cannot write included). On
// failure, *connection is left empty and the message names the database and the problem, never
// a password.
Status open_database(const std::string& db_argument, const std::string& defaults_file,
                     bool read_only, std::unique_ptr<Connection>* connection);

}  // namespace collector::sql
