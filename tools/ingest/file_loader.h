// Loads one out file into the database in one transaction: a failed load leaves the database as
// it was. A file is known by its content: an identical copy, wherever it lies, adds nothing, and
// a longer copy of a file loaded before (the same bytes, then more) adds only its new lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ingest/database.h"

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
  std::string error;                  // why a file was not loaded at all
};

// now: the time of the load, seconds since 1970.
LoadReport load_file(Database& db, const std::string& path, int64_t now);

}  // namespace collector::ingest
