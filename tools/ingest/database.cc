#include "tools/ingest/database.h"

#include <chrono>
#include <thread>

#include "tools/ingest/schema_sql.h"

namespace collector::ingest {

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
    {"task", "outcome_state", "INTEGER"},
    {"task", "exit_status", "INTEGER"},
    {"task", "outcome_cpu_time", "REAL"},
    {"task", "outcome_elapsed_time", "REAL"},
    {"task", "outcome_source", "TEXT"},
    // version 3: the hosts of runs outside a client
    {"host", "standalone", "INTEGER NOT NULL DEFAULT 0"},
};

Status add_missing_columns(Database& db) {
  Statement table(db.handle(),
                  "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :table");
  Statement has_column(db.handle(), "SELECT 1 FROM pragma_table_info(:table) WHERE name = :column");
  for (const AddedColumn& column : kAddedColumns) {
    bool table_there = table.bind(":table", std::string_view(column.table)).step() == SQLITE_ROW;
    table.reset();
    bool column_there = has_column.bind(":table", std::string_view(column.table))
                            .bind(":column", std::string_view(column.name))
                            .step() == SQLITE_ROW;
    has_column.reset();
    if (!table_there || column_there) continue;
    std::string sql = std::string("ALTER TABLE ") + column.table + " ADD COLUMN " + column.name +
                      " " + column.type;
    Status added = sqlite::status_of(db.handle(), db.exec(sql.c_str()));
    if (!added.ok()) return added;
  }
  return Status();
}

// The columns schema.sql gained, then its tables, inside the transaction that began; ok once
// they are committed.
Status make_schema(Database& db, Transaction& schema) {
  Status made = add_missing_columns(db);
  if (made.ok()) made = sqlite::status_of(db.handle(), db.exec(schema_sql()));
  if (made.ok()) made = schema.commit();
  return made;
}

}  // namespace

Status keep_savepoint_journals_in_memory() {
  int set = sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, kSavepointJournalInMemory);
  if (set == SQLITE_OK) return Status();
  return Status(set, std::string("SQLite's journal settings: ") + sqlite3_errstr(set));
}

std::optional<Database> Database::open(const std::string& path, std::string* error) {
  std::optional<sqlite::Connection> connection;
  Status opened = sqlite::Connection::open(
      path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &connection);
  if (!opened.ok()) {
    *error = opened.message();
    return std::nullopt;
  }
  Database db(std::move(*connection));
  db.wait_when_busy(kBusyTimeoutMs);
  // Switching to WAL takes a lock the busy handler does not wait for: another load opening the
  // same new database at the same moment answers "database is locked" for a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  // A batch of files is one transaction: a page cache of 16 MiB holds a batch of small files
  // without spilling pages into the log before the commit, and keeps a load well under 64 MB.
  while (true) {
    Status ready = sqlite::status_of(
        db.handle(),
        db.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-16384;"));
    if (ready.ok()) {
      Transaction schema = Transaction::begin(db, Transaction::Lock::kImmediate);
      ready = schema.began();
      // Once the write lock is held, a failure is no lock to wait for: it is final.
      if (ready.ok()) {
        Status made = make_schema(db, schema);
        if (!made.ok()) {
          *error = made.message();
          return std::nullopt;
        }
        return db;
      }
    }
    if ((ready.code() != SQLITE_BUSY && ready.code() != SQLITE_LOCKED) ||
        std::chrono::steady_clock::now() > deadline) {
      *error = ready.message();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace collector::ingest
