// The SQLite side of sql_db.h: a thin adapter over sqlite_db.h.
#include <string>

#include "tools/common/sql_adapters.h"
#include "tools/common/sqlite_db.h"

namespace collector::sql {

namespace {

class SqliteStatement : public StatementOf<sqlite::Statement> {
 public:
  SqliteStatement(sqlite::Connection& db, std::string_view sql)
      : StatementOf(db.handle(), std::string(sql)), db_(db) {
    if (!statement_.prepared().ok()) prepare_error_ = without_sql(statement_.prepared(), sql);
  }

  Step step() override {
    if (!prepare_error_.ok()) return fail(prepare_error_);
    const int code = statement_.step();
    if (code == SQLITE_ROW) return Step::kRow;
    if (code == SQLITE_DONE) return Step::kDone;
    return fail(sqlite::status_of(db_.handle(), code));
  }

 private:
  sqlite::Connection& db_;
  Status prepare_error_;
};

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(sqlite::Connection db) : db_(std::move(db)) {}

  Dialect dialect() const override { return Dialect::kSqlite; }

  std::unique_ptr<Statement> prepare(std::string_view sql) override {
    return std::make_unique<SqliteStatement>(db_, sql);
  }

  Status has_column(std::string_view table, std::string_view column, bool* found) override {
    SqliteStatement s(db_, "SELECT 1 FROM pragma_table_info(:table) WHERE name = :column");
    s.bind(":table", table).bind(":column", column);
    return has_row(s, found);
  }

  std::unique_ptr<Transaction> begin_reading() override {
    return std::make_unique<TransactionOf<sqlite::Transaction>>(sqlite::Transaction::begin(db_));
  }

  Status exec(std::string_view sql) override {
    return sqlite::status_of(db_.handle(), db_.exec(std::string(sql)));
  }

  std::unique_ptr<Transaction> begin_writing() override {
    return std::make_unique<TransactionOf<sqlite::Transaction>>(
        sqlite::Transaction::begin(db_, sqlite::Transaction::Lock::kImmediate));
  }

  std::unique_ptr<Transaction> savepoint(const std::string& name) override {
    return std::make_unique<TransactionOf<sqlite::Transaction>>(
        sqlite::Transaction::savepoint(db_, name));
  }

  int64_t last_insert_id() const override { return db_.last_insert_rowid(); }

  // An extended code (SQLITE_BUSY_SNAPSHOT, SQLITE_LOCKED_SHAREDCACHE) keeps its primary code in
  // its low byte.
  bool is_retryable(const Status& status) const override {
    const int primary = status.code() & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  }

 private:
  sqlite::Connection db_;
};
// The path as a SQLite URI of a file that no one changes while it is read: the characters a URI
// gives a meaning of its own are escaped.
std::string immutable_uri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// Opens the database read-only. A database in WAL mode needs its shared-memory file beside it,
// which a reader makes when the writer has left none: in a folder the reader cannot write (a
// project's database read by another account), SQLite refuses every read. No writer can be at
// work in a folder where none could make that file: the database is then read as immutable.
Status open_for_reading(const std::string& path, std::optional<sqlite::Connection>* db) {
  if (Status opened = sqlite::Connection::open(path, SQLITE_OPEN_READONLY, db); !opened.ok()) {
    return opened;
  }
  int code;
  {
    // Finalized before the connection may be replaced.
    sqlite::Statement probe((*db)->handle(), "SELECT count(*) FROM sqlite_master");
    code = probe.prepared().ok() ? probe.step() : probe.prepared().code();
  }
  if (code == SQLITE_ROW) return Status();
  if ((code & 0xFF) != SQLITE_READONLY && (code & 0xFF) != SQLITE_CANTOPEN) return Status();
  return sqlite::Connection::open(immutable_uri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db);
}

}  // namespace

Status open_sqlite(const std::string& path, bool read_only,
                   std::unique_ptr<Connection>* connection) {
  std::optional<sqlite::Connection> db;
  if (read_only) {
    if (Status opened = open_for_reading(path, &db); !opened.ok()) {
      return Status(opened.code(), "cannot open " + path + " read-only: " + opened.message());
    }
  } else if (Status opened =
                 sqlite::Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db);
             !opened.ok()) {
    return Status(opened.code(), "cannot open " + path + ": " + opened.message());
  }
  // A reader waits for a writer's lock rather than failing: loaders commit often and briefly.
  db->wait_when_busy(5000);
  *connection = std::make_unique<SqliteConnection>(std::move(*db));
  return Status();
}

}  // namespace collector::sql
