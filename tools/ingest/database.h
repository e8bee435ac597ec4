// The SQLite database of a project's out files: opened in WAL mode with a busy timeout, so that
// several loads and readers share it, with the schema of schema.sql. It speaks through the
// tools' shared SQLite wrapper; errors are SQLite result codes with SQLite's own message.
#pragma once

#include <optional>
#include <string>

#include "tools/common/sqlite_db.h"

namespace collector::ingest {

using sqlite::Statement;
using sqlite::Transaction;

// How long a load waits for another that holds the database, in milliseconds.
constexpr int kBusyTimeoutMs = 600000;

// How many bytes of a file's savepoint journal SQLite keeps in memory before it writes them to a
// temporary file. Each file loads in a savepoint inside its batch's transaction, and the savepoint
// keeps the original of every page the file changes until the file is loaded: a small file's
// fits (some 150 KB for one of 10 KB), and a large one's stays bounded. SQLite's own 64 KiB had
// a temporary file in /var/tmp, written page by page, for nearly every file.
constexpr int kSavepointJournalInMemory = 4 << 20;

// Sets kSavepointJournalInMemory for the whole process: before anything else calls SQLite, as
// SQLite reads it once, when it starts. Without it the loads are the same, only slower.
Status keep_savepoint_journals_in_memory();

class Database : public sqlite::Connection {
 public:
  // Opens or creates the database at path and makes its tables; on failure *error says why.
  static std::optional<Database> open(const std::string& path, std::string* error);

 private:
  explicit Database(sqlite::Connection&& connection) : sqlite::Connection(std::move(connection)) {}
};

// The schema text, as schema.sql holds it.
const char* schema_sql();

}  // namespace collector::ingest
