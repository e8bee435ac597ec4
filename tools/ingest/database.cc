#include "tools/ingest/database.h"

#include <chrono>
#include <thread>

#include "tools/ingest/schema_sql.h"

namespace collector::ingest {

Statement::Statement(sqlite3* db, const char* sql) {
  prepare_status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  if (prepare_status_ != SQLITE_OK) prepare_error_ = std::string(sqlite3_errmsg(db)) + ": " + sql;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
  return *this;
}
Statement& Statement::bind(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
  return *this;
}
Statement& Statement::bind(int index, std::string_view value) {
  sqlite3_bind_text(statement_, index, value.data(), static_cast<int>(value.size()),
                    SQLITE_TRANSIENT);
  return *this;
}
Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}
Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind_null(index);
}
Statement& Statement::bind_null(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

int Statement::step() { return statement_ ? sqlite3_step(statement_) : prepare_status_; }

int Statement::run() {
  int status = step();
  while (status == SQLITE_ROW) status = step();
  reset();
  return status;
}

void Statement::reset() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

std::string Statement::text(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            sqlite3_column_bytes(statement_, column))
              : std::string();
}

Database::~Database() { sqlite3_close(db_); }

int Database::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

const char* schema_sql() { return generated::kSchemaSql; }

namespace {

// Columns schema.sql gained after databases were made with it, at the end of their tables: a
// database made before gets them (NULL in its rows) before the schema runs on it. Whether a
// column is there is looked up, not taken from user_version: an older collector_ingest that
// opens a newer database sets its own version back.
struct AddedColumn {
  const char* table;
  const char* name;
  const char* type;
};
constexpr AddedColumn kAddedColumns[] = {
    // version 2: how a task ended, from the outcome and unseen records ("-a")
    {"task", "outcome_state", "INTEGER"}, {"task", "exit_status", "INTEGER"},
    {"task", "outcome_cpu_time", "REAL"}, {"task", "outcome_elapsed_time", "REAL"},
    {"task", "outcome_source", "TEXT"},
};

bool has_row(sqlite3* db, const char* sql, const char* first, const char* second) {
  Statement query(db, sql);
  query.bind(1, std::string_view(first));
  if (second) query.bind(2, std::string_view(second));
  return query.step() == SQLITE_ROW;
}

int add_missing_columns(Database& db) {
  for (const AddedColumn& column : kAddedColumns) {
    if (!has_row(db.handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1",
                 column.table, nullptr) ||
        has_row(db.handle(), "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", column.table,
                column.name)) {
      continue;
    }
    std::string sql = std::string("ALTER TABLE ") + column.table + " ADD COLUMN " + column.name +
                      " " + column.type;
    int status = db.exec(sql.c_str());
    if (status != SQLITE_OK) return status;
  }
  return SQLITE_OK;
}

}  // namespace

std::optional<Database> Database::open(const std::string& path, std::string* error) {
  sqlite3* handle = nullptr;
  int status =
      sqlite3_open_v2(path.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Database db(handle);
  if (status != SQLITE_OK) {
    *error = handle ? db.message() : sqlite3_errstr(status);
    return std::nullopt;
  }
  sqlite3_busy_timeout(handle, kBusyTimeoutMs);
  // Switching to WAL takes a lock the busy handler does not wait for: another load opening the
  // same new database at the same moment answers "database is locked" for a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  // A batch of files is one transaction: a page cache of 16 MiB holds a batch of small files
  // without spilling pages into the log before the commit, and keeps a load well under 64 MB.
  while (true) {
    status =
        db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;");
    if (status == SQLITE_OK) status = db.exec("BEGIN IMMEDIATE");
    if (status == SQLITE_OK) {
      status = add_missing_columns(db);
      if (status == SQLITE_OK) status = db.exec(schema_sql());
      if (status == SQLITE_OK) status = db.exec("COMMIT");
      if (status != SQLITE_OK) {
        *error = db.message();
        db.exec("ROLLBACK");
        return std::nullopt;
      }
      return db;
    }
    if ((status != SQLITE_BUSY && status != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() > deadline) {
      *error = db.message();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace collector::ingest
