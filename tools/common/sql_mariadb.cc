// The MariaDB side of sql_db.h: a thin adapter over mariadb_db.h.
#include <string>

#include "tools/common/mariadb_db.h"
#include "tools/common/sql_adapters.h"

namespace collector::sql {

namespace {

// Turns the wrapper's step results into Step: anything but kRow or kDone is a failure, kept in
// error_ until reset() clears it or a later failure replaces it.
class MariadbStatement : public StatementOf<mariadb::Statement> {
 public:
  MariadbStatement(mariadb::Connection& db, std::string_view sql)
      : StatementOf(db, sql), sql_(sql) {}

  Step step() override {
    const int result = statement_.step();
    if (result == mariadb::Statement::kRow) return Step::kRow;
    if (result == mariadb::Statement::kDone) return Step::kDone;
    // A message that does not end in the SQL passes through unchanged.
    return fail(without_sql(statement_.error(), sql_));
  }

 private:
  // A copy of its own, since the caller's view may be gone by the time a step fails.
  std::string sql_;
};

class MariadbConnection : public Connection {
 public:
  explicit MariadbConnection(mariadb::Connection db) : db_(std::move(db)) {}

  Dialect dialect() const override { return Dialect::kMariadb; }

  std::unique_ptr<Statement> prepare(std::string_view sql) override {
    return std::make_unique<MariadbStatement>(db_, sql);
  }

  Status has_column(std::string_view table, std::string_view column, bool* found) override {
    // DATABASE() limits the search to the connection's current database, so a table of the same
    // name elsewhere on the server does not count. With no current database it is NULL, no row
    // matches and *found stays false.
    MariadbStatement s(db_,
                       "SELECT 1 FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() "
                       "AND TABLE_NAME = :table AND COLUMN_NAME = :column");
    s.bind(":table", table).bind(":column", column);
    return has_row(s, found);
  }

  std::unique_ptr<Transaction> begin_reading() override {
    // A pointer comes back even when the transaction did not begin, so the caller must look at
    // began() before relying on the snapshot.
    return std::make_unique<TransactionOf<mariadb::Transaction>>(
        mariadb::Transaction::begin_snapshot(db_));
  }

  Status exec(std::string_view sql) override { return db_.exec(sql); }

  std::unique_ptr<Transaction> begin_writing() override {
    return std::make_unique<TransactionOf<mariadb::Transaction>>(mariadb::Transaction::begin(db_));
  }

  std::unique_ptr<Transaction> savepoint(const std::string& name) override {
    return std::make_unique<TransactionOf<mariadb::Transaction>>(
        mariadb::Transaction::savepoint(db_, name));
  }

  int64_t last_insert_id() const override { return db_.last_insert_id(); }

  bool is_retryable(const Status& status) const override { return mariadb::is_retryable(status); }

 private:
  mariadb::Connection db_;
};

}  // namespace

// Fills *connection only once the server connection is open; on failure it is not touched here,
// open_database having emptied it beforehand.
Status open_mariadb(const std::string& url, const std::string& defaults_file,
                    std::unique_ptr<Connection>* connection) {
  std::optional<mariadb::Connection> db;
  if (Status opened = mariadb::Connection::open(url, defaults_file, &db); !opened.ok()) {
    return opened;
  }
  *connection = std::make_unique<MariadbConnection>(std::move(*db));
  return Status();
}

}  // namespace collector::sql
