// Loads one out file into the database in one transaction: a failed load leaves the database as
// it was. A file is known by its content: an identical copy, wherever it lies, adds nothing, and
// a longer copy of a file loaded before (the same bytes, then more) adds only its new lines.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/ingest/database.h"
#include "tools/ingest/record_store.h"

namespace collector::ingest {

// Damaged lines reported per file; the count covers them all.
constexpr size_t kProblemsShown = 20;

struct LoadReport {
  enum class Outcome { kLoaded, kUnchanged, kNotOutFile, kFailed };
  Outcome outcome = Outcome::kFailed;
  uint64_t first_line = 0;  // the new lines loaded, from first_line to last_line
  uint64_t last_line = 0;
  uint64_t rejected = 0;              // new lines that are no record, and a last line cut short
  std::vector<std::string> problems;  // "LINE: reason", the first kProblemsShown of them
  // The records of a task cut short at the very end of the file (a copy taken while the
  // collector wrote them), from deferred_first to deferred_last: not loaded, and no damage, they
  // load with the rest of them from a longer copy. Both 0 when there were none.
  uint64_t deferred_first = 0;
  uint64_t deferred_last = 0;
  std::string error;  // why a file was not loaded at all
};

struct Loaded {
  std::string path;
  LoadReport report;
};

// The statements a load keeps the table of loaded files with, prepared once for all its files.
struct SourceStatements {
  explicit SourceStatements(sqlite3* db);
  Statement loads_with_first_line;
  Statement copy_loaded;
  Statement insert_file;
  Statement update_file;
  Statement insert_copy;
};

// All a load writes with: the records' statements and those of the loaded files.
struct LoadStatements {
  RecordStatements records;
  SourceStatements source;
};

// Loads files in batches: each file in a savepoint of its own, inside a transaction committed
// every kBatchFiles files or kBatchTime. A file's load stays all or nothing, small files share
// the cost of a commit, and another load into the same database waits for one batch at most.
class BatchLoader {
 public:
  static constexpr size_t kBatchFiles = 1000;
  static constexpr std::chrono::milliseconds kBatchTime{1000};

  explicit BatchLoader(Database& db);
  BatchLoader(const BatchLoader&) = delete;

  // Loads the file (now: the time of the load, seconds since 1970). A load is final only once
  // its batch is committed: returns the files of the batch this call committed, if it did.
  std::vector<Loaded> add(const std::string& path, int64_t now);
  // Commits the batch; returns its files. A failed commit leaves none of them loaded, and says
  // so in their reports. A batch never finished is rolled back with the loader.
  std::vector<Loaded> finish();

 private:
  Database& db_;
  LoadStatements statements_;
  std::optional<Transaction> batch_;
  std::chrono::steady_clock::time_point opened_;
  std::string chunk_;  // the bytes of a file as they are read, for every file of the load
  std::vector<Loaded> pending_;
};

// One file, in a batch of its own.
LoadReport load_file(Database& db, const std::string& path, int64_t now);

}  // namespace collector::ingest
