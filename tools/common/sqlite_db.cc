/*
 * Wraps SQLite's C calls so that destructors release the handles and failures come back as codes
 * or Status values. A Statement is prepared as it is constructed, then bound, stepped and reset; a
 * failed prepare or an unknown parameter name is remembered and answered by step(). A Transaction
 * runs its opening SQL as it is made and keeps the SQL that ends it, open_ telling whether there
 * is still something to end. Both only borrow the connection, which has to outlive them.
 */
#include "tools/common/sqlite_db.h"

#include <utility>

namespace collector::sqlite {

Status status_of(sqlite3* db, int code) {
  return code == SQLITE_OK ? Status() : Status(code, sqlite3_errmsg(db));
}

Statement::Statement(sqlite3* db, const char* sql) {
  int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  if (code != SQLITE_OK) prepared_ = Status(code, std::string(sqlite3_errmsg(db)) + ": " + sql);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

int Statement::index_of(const char* name) {
  int index = sqlite3_bind_parameter_index(statement_, name);
  // The bind calls return the statement for chaining, so an unknown name, index 0, is noted here
  // for step() to report.
  if (index == 0 && bind_status_ == SQLITE_OK) bind_status_ = SQLITE_RANGE;
  return index;
}

Statement& Statement::bind(const char* name, int64_t value) {
  sqlite3_bind_int64(statement_, index_of(name), value);
  return *this;
}
Statement& Statement::bind(const char* name, double value) {
  sqlite3_bind_double(statement_, index_of(name), value);
  return *this;
}
Statement& Statement::bind(const char* name, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so value may go away before the step.
  sqlite3_bind_text(statement_, index_of(name), value.data(), static_cast<int>(value.size()),
                    SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind(const char* name, const std::optional<int64_t>& value) {
  return value ? bind(name, *value) : bind_null(name);
}
Statement& Statement::bind(const char* name, const std::optional<double>& value) {
  return value ? bind(name, *value) : bind_null(name);
}
Statement& Statement::bind(const char* name, const std::optional<std::string>& value) {
  return value ? bind(name, std::string_view(*value)) : bind_null(name);
}
Statement& Statement::bind_null(const char* name) {
  sqlite3_bind_null(statement_, index_of(name));
  return *this;
}

int Statement::step() {
  if (!statement_) return prepared_.code();
  if (bind_status_ != SQLITE_OK) return bind_status_;
  return sqlite3_step(statement_);
}

int Statement::run() {
  int status = step();
  while (status == SQLITE_ROW) status = step();
  // This unbinds the parameters too: they must be bound again before another run.
  reset();
  return status;
}

void Statement::reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset keeps the bindings; without this call a parameter not bound again would reuse
  // the former run's value.
  sqlite3_clear_bindings(statement_);
  bind_status_ = SQLITE_OK;
}

std::string Statement::text(int column) const {
  // Must come before sqlite3_column_bytes: reading as text may convert the value, and the size
  // wanted is that of the converted bytes.
  const unsigned char* text = sqlite3_column_text(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            sqlite3_column_bytes(statement_, column))
              : std::string();
}

std::optional<int64_t> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  return integer(column);
}

std::optional<double> Statement::optional_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return real(column);
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

Status Connection::open(const std::string& path, int flags, std::optional<Connection>* connection) {
  connection->reset();
  sqlite3* handle = nullptr;
  int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  // Wrapped before the check because SQLite can give a handle even when opening fails; db then
  // closes it on return.
  Connection db(handle);
  // Without a handle (no memory for one) SQLite has only the code's own text.
  if (code != SQLITE_OK) return Status(code, handle ? db.message() : sqlite3_errstr(code));
  connection->emplace(std::move(db));
  return Status();
}

// sqlite3_close refuses while a statement is unfinalized, so the connection's Statements must be
// gone first.
Connection::~Connection() { sqlite3_close(db_); }

int Connection::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

Transaction::Transaction(Connection& db, std::string commit_sql, std::string rollback_sql,
                         const char* open)
    : db_(&db), commit_sql_(std::move(commit_sql)), rollback_sql_(std::move(rollback_sql)) {
  began_ = status_of(db.handle(), db.exec(open));
  open_ = began_.ok();
}

// Clearing other.open_ keeps the destructor of the moved-from object from rolling back the
// transaction that now lives here.
Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_),
      commit_sql_(std::move(other.commit_sql_)),
      rollback_sql_(std::move(other.rollback_sql_)),
      began_(std::move(other.began_)),
      open_(std::exchange(other.open_, false)) {}

Transaction Transaction::begin(Connection& db, Lock lock) {
  return Transaction(db, "COMMIT", "ROLLBACK",
                     lock == Lock::kImmediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction Transaction::savepoint(Connection& db, const std::string& name) {
  // ROLLBACK TO undoes the writes but leaves the savepoint itself in place, so RELEASE must follow
  // to remove it. The name goes into the SQL as it stands and has to be an identifier.
  return Transaction(db, "RELEASE " + name, "ROLLBACK TO " + name + "; RELEASE " + name,
                     ("SAVEPOINT " + name).c_str());
}

Status Transaction::commit() {
  if (!open_) return began_.ok() ? Status(SQLITE_MISUSE, "the transaction is over") : began_;
  Status committed = status_of(db_->handle(), db_->exec(commit_sql_));
  if (committed.ok()) open_ = false;
  return committed;
}

void Transaction::rollback() {
  if (!open_) return;
  // Cleared first, so that the destructor does nothing after an explicit rollback.
  open_ = false;
  db_->exec(rollback_sql_);
}

}  // namespace collector::sqlite
