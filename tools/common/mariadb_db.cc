/*
 * Runs SQL through the connector's prepared statements and plain text queries, and hands failures
 * back as Status values. A Statement prepares its SQL in the constructor, collects bound values by
 * name, and sends them at the first step(); each step that returns kRow has filled columns_, which
 * the typed readers convert from. Its first failure is kept in error_ and repeated by later steps
 * until reset(). Connection::exec() runs parameterless text, and a Transaction is three such
 * texts: one to open, one to commit, one to undo. A Transaction keeps the address of its
 * Connection, so that object must outlive it and not be moved meanwhile.
 */
#include "tools/common/mariadb_db.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <utility>

#include "tools/common/mariadb_url.h"
#include "tools/common/named_parameters.h"

namespace collector::mariadb {

Status status_of(MYSQL* db) {
  const unsigned code = mysql_errno(db);
  return code == 0 ? Status() : Status(static_cast<int>(code), mysql_error(db));
}

Status status_of(MYSQL_STMT* statement) {
  const unsigned code = mysql_stmt_errno(statement);
  return code == 0 ? Status() : Status(static_cast<int>(code), mysql_stmt_error(statement));
}

bool is_retryable(const Status& status) {
  return status.code() == ER_LOCK_DEADLOCK || status.code() == ER_LOCK_WAIT_TIMEOUT;
}

// ---- Statement ------------------------------------------------------------------------------

Statement::Statement(Connection& db, std::string_view sql) {
  // A name used twice gets two entries: "a = :x OR b = :x" leaves names_ holding ":x" twice.
  // parameters_ runs parallel to names_, so index i means the same "?" in both.
  PositionalSql positional = positional_sql(sql);
  names_ = std::move(positional.names);
  parameters_.resize(names_.size());
  statement_ = mysql_stmt_init(db.handle());
  // With no handle prepared_ stays failed, so step() returns before it uses statement_; the
  // destructor and reset() test for null themselves.
  if (!statement_) {
    prepared_ = Status(CR_OUT_OF_MEMORY, "no memory for a statement: " + std::string(sql));
    return;
  }
  // The handle is kept after a failed prepare, because the error is read from it here and the
  // destructor closes it.
  if (mysql_stmt_prepare(statement_, positional.sql.data(), positional.sql.size()) != 0) {
    prepared_ = Status(status_of(statement_).code(),
                       status_of(statement_).message() + ": " + std::string(sql));
  }
}

Statement::~Statement() {
  if (statement_) mysql_stmt_close(statement_);
}

// A name used at several positions holds its value at each.
void Statement::set(const char* name, enum_field_types type,
                    const std::function<void(Parameter&)>& assign) {
  bool found = false;
  for (size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] != name) continue;
    found = true;
    parameters_[i].type = type;
    parameters_[i].bound = true;
    assign(parameters_[i]);
  }
  // bind() returns the statement for chaining and cannot report an error itself, so the first
  // unknown name is remembered here and the next step() fails with it.
  if (!found && bind_status_.ok()) {
    bind_status_ =
        Status(CR_INVALID_PARAMETER_NO, "no parameter " + std::string(name) + " in the statement");
  }
}

Statement& Statement::bind(const char* name, int64_t value) {
  set(name, MYSQL_TYPE_LONGLONG, [value](Parameter& p) { p.integer = value; });
  return *this;
}
Statement& Statement::bind(const char* name, double value) {
  set(name, MYSQL_TYPE_DOUBLE, [value](Parameter& p) { p.real = value; });
  return *this;
}
// The bytes are copied into the parameter, so the caller's text may be gone by the time the first
// step sends it.
Statement& Statement::bind(const char* name, std::string_view value) {
  set(name, MYSQL_TYPE_STRING, [value](Parameter& p) { p.text.assign(value); });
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
// NULL still marks the parameter as bound, which is how execute() tells it from a name that was
// never set.
Statement& Statement::bind_null(const char* name) {
  set(name, MYSQL_TYPE_NULL, [](Parameter&) {});
  return *this;
}

// Keeps the error for error() and for later steps, and returns its number so that step() can pass
// it straight on.
int Statement::fail(Status status) {
  error_ = std::move(status);
  return error_.code();
}

// Sends the bound values, runs the statement, describes its columns and stores the rows on this
// side. An ok result with columns_ empty means a statement that returns no rows, which step()
// reports as done.
Status Statement::execute() {
  std::vector<MYSQL_BIND> binds(parameters_.size());
  // The connector reads each length through a pointer when the statement executes, so this vector
  // has its full size from the start and lives until the function returns.
  std::vector<unsigned long> lengths(parameters_.size());
  for (size_t i = 0; i < parameters_.size(); ++i) {
    Parameter& p = parameters_[i];
    if (!p.bound) {
      return Status(CR_INVALID_PARAMETER_NO, "parameter " + names_[i] + " is not bound");
    }
    MYSQL_BIND& b = binds[i];
    // Zeroed fields stand for a signed value that is not NULL and has no separate length, so only
    // what differs is filled in below. A parameter of type MYSQL_TYPE_NULL needs no buffer at all.
    std::memset(&b, 0, sizeof b);
    b.buffer_type = p.type;
    if (p.type == MYSQL_TYPE_LONGLONG) {
      b.buffer = &p.integer;
    } else if (p.type == MYSQL_TYPE_DOUBLE) {
      b.buffer = &p.real;
    } else if (p.type == MYSQL_TYPE_STRING) {
      b.buffer = p.text.data();
      lengths[i] = p.text.size();
      b.buffer_length = p.text.size();
      b.length = &lengths[i];
    }
  }
  if (!binds.empty() && mysql_stmt_bind_param(statement_, binds.data()) != 0) {
    return status_of(statement_);
  }
  if (mysql_stmt_execute(statement_) != 0) return status_of(statement_);

  columns_.clear();
  MYSQL_RES* metadata = mysql_stmt_result_metadata(statement_);
  if (!metadata) return status_of(statement_);  // ok: a statement without rows
  const unsigned count = mysql_num_fields(metadata);
  MYSQL_FIELD* fields = mysql_fetch_fields(metadata);
  // columns_ gets its final size before the addresses of its elements go into the binds; growing
  // it afterwards would move the elements.
  columns_.resize(count);
  std::vector<MYSQL_BIND> results(count);
  for (unsigned i = 0; i < count; ++i) {
    Column& c = columns_[i];
    c.name = fields[i].name;
    c.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
    // Buffers come in three kinds only. The connector converts to the type the buffer asks for, so
    // a TINYINT arrives as a 64-bit integer and a DECIMAL as text.
    switch (fields[i].type) {
      case MYSQL_TYPE_TINY:
      case MYSQL_TYPE_SHORT:
      case MYSQL_TYPE_INT24:
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_YEAR:
        c.type = MYSQL_TYPE_LONGLONG;
        break;
      case MYSQL_TYPE_FLOAT:
      case MYSQL_TYPE_DOUBLE:
        c.type = MYSQL_TYPE_DOUBLE;
        break;
      default:  // text, and what reads as text (decimals, dates)
        c.type = MYSQL_TYPE_STRING;
        c.text.resize(256);
    }
    MYSQL_BIND& b = results[i];
    std::memset(&b, 0, sizeof b);
    b.buffer_type = c.type;
    b.is_unsigned = c.is_unsigned;
    if (c.type == MYSQL_TYPE_LONGLONG) {
      b.buffer = &c.integer;
    } else if (c.type == MYSQL_TYPE_DOUBLE) {
      b.buffer = &c.real;
    } else {
      b.buffer = c.text.data();
      b.buffer_length = c.text.size();
    }
    b.length = &c.length;
    b.is_null = &c.is_null;
    b.error = &c.error;
  }
  // The fields array belongs to the metadata, so it may be freed only now that names, flags and
  // types have been copied out.
  mysql_free_result(metadata);
  if (mysql_stmt_bind_result(statement_, results.data()) != 0) return status_of(statement_);
  if (mysql_stmt_store_result(statement_) != 0) return status_of(statement_);
  return Status();
}

int Statement::fetch() {
  const int fetched = mysql_stmt_fetch(statement_);
  // The connector's own results must be translated, not returned: MYSQL_NO_DATA is 100, the same
  // number as kRow.
  if (fetched == MYSQL_NO_DATA) return kDone;
  if (fetched == 1) return fail(status_of(statement_));
  // MYSQL_DATA_TRUNCATED: a text longer than its buffer is fetched again, whole.
  for (unsigned i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    if (c.type != MYSQL_TYPE_STRING || c.is_null || c.length <= c.text.size()) continue;
    c.text.resize(c.length);
    MYSQL_BIND b;
    std::memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_STRING;
    b.buffer = c.text.data();
    b.buffer_length = c.text.size();
    b.length = &c.length;
    b.is_null = &c.is_null;
    b.error = &c.error;
    if (mysql_stmt_fetch_column(statement_, &b, i, 0) != 0) return fail(status_of(statement_));
  }
  return kRow;
}

// The checks go from the most lasting failure to the least: a statement that did not prepare, an
// earlier failed step, then a bad bind, which matters only before the statement has run.
int Statement::step() {
  if (!prepared_.ok()) return fail(prepared_);
  // A failed statement stays failed until reset().
  if (!error_.ok()) return error_.code();
  if (!executed_) {
    if (!bind_status_.ok()) return fail(bind_status_);
    // Set before the call, so that reset() frees whatever result even a failed execution left
    // behind.
    executed_ = true;
    Status executed = execute();
    if (!executed.ok()) return fail(std::move(executed));
  }
  // An INSERT ends here at its first step. Further steps come here again without running it twice,
  // since executed_ stays set until reset().
  if (columns_.empty()) return kDone;
  return fetch();
}

Status Statement::run() {
  int result = step();
  while (result == kRow) result = step();
  // The error is copied out first because reset() clears error_.
  Status status = result == kDone ? Status() : error_;
  reset();
  return status;
}

// Every parameter has to be bound again afterwards. prepared_ is left alone: SQL that did not
// prepare will not run after a reset either.
void Statement::reset() {
  if (statement_ && executed_) mysql_stmt_free_result(statement_);
  executed_ = false;
  for (Parameter& p : parameters_) p = Parameter();
  columns_.clear();
  bind_status_ = Status();
  error_ = Status();
}

// A real loses its fraction (2.9 reads as 2), and text is read up to its first character that is
// not part of an integer, so a DECIMAL "12.50" reads as 12.
int64_t Statement::integer(int column) const {
  const Column& c = columns_[column];
  if (c.is_null) return 0;
  if (c.type == MYSQL_TYPE_LONGLONG) return c.integer;
  if (c.type == MYSQL_TYPE_DOUBLE) return static_cast<int64_t>(c.real);
  // text() makes a terminated copy, which strtoll needs; the column's own buffer holds no closing
  // zero byte.
  return std::strtoll(text(column).c_str(), nullptr, 10);
}

double Statement::real(int column) const {
  const Column& c = columns_[column];
  if (c.is_null) return 0;
  if (c.type == MYSQL_TYPE_DOUBLE) return c.real;
  if (c.type == MYSQL_TYPE_LONGLONG) {
    return c.is_unsigned ? static_cast<double>(static_cast<uint64_t>(c.integer))
                         : static_cast<double>(c.integer);
  }
  return std::strtod(text(column).c_str(), nullptr);
}

std::string Statement::text(int column) const {
  const Column& c = columns_[column];
  if (c.is_null) return std::string();
  // An unsigned value shares the signed field: 18446744073709551615 is held there as -1, and the
  // cast back to uint64_t restores it before printing.
  if (c.type == MYSQL_TYPE_LONGLONG) {
    return c.is_unsigned ? std::to_string(static_cast<uint64_t>(c.integer))
                         : std::to_string(c.integer);
  }
  if (c.type == MYSQL_TYPE_DOUBLE) {
    // The shortest text that reads back as the same double (to_string keeps six decimals).
    char buffer[32];
    // The result's error code is not looked at because the shortest form of a double takes at most
    // 24 characters, which fits the 32.
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, c.real).ptr);
  }
  // The buffer can be larger than the value, so the length decides where the text ends, and zero
  // bytes inside it are kept.
  return std::string(c.text.data(), c.length);
}

// NULL is tested first because integer() returns 0 for it, the same as for a stored 0.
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

// ---- Connection -----------------------------------------------------------------------------

Status Connection::open(const std::string& url, const std::string& defaults_file,
                        std::optional<Connection>* connection) {
  // Emptied before anything can fail, so each error return leaves no connection; one that was
  // already held there is closed now.
  connection->reset();
  Url parsed;
  if (Status status = parse_url(url, &parsed); !status.ok()) return status;
  // The connector ignores an option file it cannot read: a password that silently went missing
  // would fail later with a misleading "access denied".
  if (!defaults_file.empty() && !std::ifstream(defaults_file)) {
    return Status(errno ? errno : ENOENT, "cannot read the option file " + defaults_file + ": " +
                                              std::strerror(errno ? errno : ENOENT));
  }
  MYSQL* handle = mysql_init(nullptr);
  if (!handle) return Status(CR_OUT_OF_MEMORY, "no memory for a MariaDB connection");
  // From here the local object owns the handle, so a failed connect closes it on return.
  Connection db(handle);
  // Naming a group is what makes the connector read option files at all; without a file it
  // reads the same default files as MariaDB's clients.
  mysql_optionsv(handle, MYSQL_READ_DEFAULT_GROUP, "client");
  if (!defaults_file.empty())
    mysql_optionsv(handle, MYSQL_READ_DEFAULT_FILE, defaults_file.c_str());
  mysql_optionsv(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // A server whose own sql_mode is lax would cut a value that does not fit, and say so only in
  // a warning: strict mode makes it the statement's error.
  mysql_optionsv(handle, MYSQL_INIT_COMMAND,
                 "SET SESSION sql_mode = 'STRICT_ALL_TABLES,ERROR_FOR_DIVISION_BY_ZERO,"
                 "NO_ENGINE_SUBSTITUTION'");
  const char* socket = parsed.socket.empty() ? nullptr : parsed.socket.c_str();
  // The null password, port 0 and a null socket leave those values to the option files read during
  // this call, which is why the options are set before it. CLIENT_MULTI_STATEMENTS lets exec()
  // take several statements in one text, as begin_snapshot() and a savepoint's rollback need.
  if (!mysql_real_connect(handle, parsed.host.c_str(), parsed.user.c_str(), nullptr,
                          parsed.database.c_str(), parsed.port.value_or(0), socket,
                          CLIENT_MULTI_STATEMENTS)) {
    Status failed = status_of(handle);
    return Status(failed.code(), "cannot connect to " + url + ": " + failed.message());
  }
  // The move empties db's handle, so its destructor does not close the connection just handed
  // over.
  connection->emplace(std::move(db));
  return Status();
}

Connection::~Connection() {
  if (db_) mysql_close(db_);
}

Status Connection::exec(std::string_view sql) {
  if (mysql_real_query(db_, sql.data(), sql.size()) != 0) return status_of(db_);
  // Each statement's result is read and freed, or the connection refuses the next command.
  for (;;) {
    if (MYSQL_RES* result = mysql_store_result(db_)) mysql_free_result(result);
    // A null result means either a statement without rows or a failure to read them; only the
    // error number tells which.
    if (mysql_errno(db_) != 0) return status_of(db_);
    // 0 means another result follows, -1 that there is none, and above 0 that the next statement
    // failed. Two statements in one text thus take two rounds, the second ending with -1.
    const int next = mysql_next_result(db_);
    if (next == -1) return Status();
    if (next > 0) return status_of(db_);
  }
}

// ---- Transaction ----------------------------------------------------------------------------

Transaction::Transaction(Connection& db, std::string commit_sql, std::string rollback_sql,
                         const std::string& open)
    : db_(&db), commit_sql_(std::move(commit_sql)), rollback_sql_(std::move(rollback_sql)) {
  // When opening fails open_ stays false, so neither rollback() nor the destructor sends anything,
  // and commit() returns this same error.
  began_ = db.exec(open);
  open_ = began_.ok();
}

// Clearing the source's open_ leaves one object responsible for the rollback; otherwise the
// moved-from one would undo the work when destroyed.
Transaction::Transaction(Transaction&& other) noexcept
    : db_(other.db_),
      commit_sql_(std::move(other.commit_sql_)),
      rollback_sql_(std::move(other.rollback_sql_)),
      began_(std::move(other.began_)),
      open_(std::exchange(other.open_, false)) {}

Transaction Transaction::begin(Connection& db) {
  return Transaction(db, "COMMIT", "ROLLBACK", "START TRANSACTION");
}

Transaction Transaction::begin_snapshot(Connection& db) {
  // The isolation level set for the next transaction alone: a server whose default is READ
  // COMMITTED would otherwise give each statement a snapshot of its own.
  return Transaction(db, "COMMIT", "ROLLBACK",
                     "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ; "
                     "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
}

// The name goes into the SQL unquoted, so it must be a plain identifier. ROLLBACK TO undoes the
// changes but keeps the savepoint, hence the RELEASE after it.
Transaction Transaction::savepoint(Connection& db, const std::string& name) {
  return Transaction(db, "RELEASE SAVEPOINT " + name,
                     "ROLLBACK TO SAVEPOINT " + name + "; RELEASE SAVEPOINT " + name,
                     "SAVEPOINT " + name);
}

Status Transaction::commit() {
  if (!open_)
    return began_.ok() ? Status(CR_COMMANDS_OUT_OF_SYNC, "the transaction is over") : began_;
  Status committed = db_->exec(commit_sql_);
  // On failure open_ stays true, so the destructor still rolls back if the caller does nothing
  // more.
  if (committed.ok()) open_ = false;
  return committed;
}

void Transaction::rollback() {
  if (!open_) return;
  // Cleared before the call, so a rollback that fails is not sent again by the destructor.
  open_ = false;
  // A rollback that fails leaves nothing to do: the server ends the transaction with the
  // connection, and a deadlock has already rolled it back.
  (void)db_->exec(rollback_sql_);
}

}  // namespace collector::mariadb
