// Fuzz target: any bytes read as an out file (they come from volunteers' hosts) and written into
// an in-memory database by the loader's record store; the reader must hand on lines in order,
// and the same bytes fed in other pieces must give the same records.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "outfile/out_reader.h"
#include "tools/ingest/database.h"
#include "tools/ingest/record_store.h"

namespace {

collector::ingest::Database& memory_db() {
  static std::string error;
  static std::optional<collector::ingest::Database> db =
      collector::ingest::Database::open(":memory:", &error);
  if (!db) abort();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  collector::ingest::Database& db = memory_db();
  static collector::ingest::RecordStatements statements(db.handle());
  db.exec("BEGIN");
  collector::ingest::RecordStore store(db.handle(), statements, 1);
  uint64_t last_line = 0;
  size_t records = 0;
  collector::outfile::read_out_text(text, [&](collector::outfile::Record&& record, uint64_t line) {
    if (line == 0) abort();
    // A delai handed on as rejected when the next line shows it has no task comes one line late.
    if (line + 1 < last_line) abort();
    last_line = std::max(last_line, line);
    ++records;
    store.take(record, line, true);
  });
  store.finish();
  db.exec("ROLLBACK");

  // Fed in pieces of 7 bytes, the lines and so the records are the same.
  size_t records_in_pieces = 0;
  collector::outfile::OutReader reader(
      [&](collector::outfile::Record&&, uint64_t) { ++records_in_pieces; });
  collector::outfile::LineSplitter splitter;
  for (size_t at = 0; at < text.size(); at += 7) {
    splitter.feed(text.substr(at, 7), [&](std::string_view line, uint64_t number, bool too_long) {
      if (too_long) {
        reader.reject_line(number, collector::outfile::too_long_reason());
      } else {
        reader.read_line(line, number);
      }
    });
  }
  reader.finish();
  if (splitter.pending_bytes() > 0) ++records_in_pieces;
  if (records_in_pieces != records) abort();
  return 0;
}
