#include "tools/ingest/csv_export.h"

#include <filesystem>

#include "tools/common/replaced_file.h"

namespace collector::ingest {

namespace {

struct Table {
  const char* name;
  const char* order;  // rows in the order of their key, so that two exports compare line by line
};

constexpr Table kTables[] = {
    {"source_file", "file_id"},
    {"host", "host_id"},
    {"display_device", "host_id, device_id, name"},
    {"gpu", "host_id, vendor, device_index"},
    {"collector_run", "run_id"},
    {"project_host", "host_id, project"},
    {"task", "task_id"},
    {"task_sample", "task_id, seq"},
    {"new_tasks", "host_id, project, application, friendly_name, reported"},
    {"app_download", "host_id, project, application, friendly_name"},
};

void put_field(std::string& line, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    line += value;
    return;
  }
  line += '"';
  for (char c : value) {
    if (c == '"') line += '"';
    line += c;
  }
  line += '"';
}

// The table's rows as the header line, then one line each.
bool write_table(Database& db, const Table& table, const std::string& path, std::string* error) {
  std::string sql = std::string("SELECT * FROM ") + table.name + " ORDER BY " + table.order;
  Statement query(db.handle(), sql);
  if (!query.prepared().ok()) {
    *error = db.message();
    return false;
  }
  tools::ReplacedFile out(path);
  if (!out.opened().ok()) {
    *error = path + ": " + out.opened().message();
    return false;
  }
  int columns = query.columns();
  std::string line;
  for (int i = 0; i < columns; ++i) {
    if (i) line += ',';
    put_field(line, query.column_name(i));
  }
  line += "\n";
  int step = SQLITE_DONE;
  bool written = out.write(line);
  while (written && (step = query.step()) == SQLITE_ROW) {
    line.clear();
    for (int i = 0; i < columns; ++i) {
      if (i) line += ',';
      if (!query.is_null(i)) put_field(line, query.text(i));
    }
    line += "\n";
    written = out.write(line);
  }
  // A table read short is no table: the older file stays, as for a failed write.
  if (written && step != SQLITE_DONE) {
    *error = db.message();
    return false;
  }
  if (Status committed = out.commit(); !committed.ok()) {
    *error = path + ": " + committed.message();
    return false;
  }
  return true;
}

}  // namespace

bool write_csv(Database& db, const std::string& dir, std::string* error) {
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    *error = dir + ": " + made.message();
    return false;
  }
  // One read transaction: the tables agree with each other even while a load goes on.
  Transaction read = Transaction::begin(db);
  if (!read.began().ok()) {
    *error = read.began().message();
    return false;
  }
  for (const Table& table : kTables) {
    if (!write_table(db, table, dir + "/" + table.name + ".csv", error)) return false;
  }
  if (Status committed = read.commit(); !committed.ok()) {
    *error = committed.message();
    return false;
  }
  return true;
}

}  // namespace collector::ingest
