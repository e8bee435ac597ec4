// Each table of the database as a CSV file with a header line (fields quoted as RFC 4180 says,
// lines ended by a line feed; NULL is an empty field), for pandas, R, DuckDB or Spark:
// DIR/<table>.csv. Times are written as UTC dates, byte counts as whole numbers, and the task
// table has the numbers of its resources text beside it (csv_columns.h).
#pragma once

#include <string>

#include "tools/ingest/database.h"

namespace collector::ingest {

// Makes dir when missing. Each file is replaced whole or left as it was. Returns false with
// *error set when a file cannot be written or the database cannot be read.
bool write_csv(Database& db, const std::string& dir, std::string* error);

}  // namespace collector::ingest
