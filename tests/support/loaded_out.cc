/*
 * Puts the text through the ingest code: it is written to a file in a temporary folder, loaded
 * into a new SQLite database, and the task table is read back into a map keyed by task name.
 */
#include "support/loaded_out.h"

#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace collector {

std::map<std::string, LoadedTask> load_out_tasks(const std::string& out_text,
                                                 std::vector<std::string>* problems) {
  TempDir dir(false);
  write_file(dir.file("out"), out_text);
  std::string error;
  std::optional<ingest::Database> db = ingest::Database::open(dir.file("db.sqlite"), &error);
  std::map<std::string, LoadedTask> tasks;
  if (!db) {
    problems->push_back(error);
    return tasks;
  }
  ingest::LoadReport report = ingest::load_file(*db, dir.file("out"), 0);
  *problems = report.problems;
  // The assignment above replaces whatever problems held, so the reason for the failed load is
  // appended after it.
  if (report.outcome != ingest::LoadReport::Outcome::kLoaded) {
    problems->push_back(report.error);
    return tasks;
  }
  ingest::Statement query(db->handle(),
                          "SELECT name, status, closing_records, cpu_time, elapsed_time "
                          "FROM task ORDER BY name");
  while (query.step() == SQLITE_ROW) {
    // NULL becomes "-", which keeps a time that is absent apart from one stored as empty text.
    tasks[query.text(0)] =
        LoadedTask{query.text(1), static_cast<int>(query.integer(2)),
                   query.is_null(3) ? "-" : query.text(3), query.is_null(4) ? "-" : query.text(4)};
  }
  return tasks;
}

}  // namespace collector
