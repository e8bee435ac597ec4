#include "tools/ingest/csv_export.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <vector>

#include "tools/common/replaced_file.h"
#include "tools/ingest/csv_columns.h"

namespace collector::ingest {

namespace {

struct Table {
  const char* name;
  const char* order;  // rows in the order of their key, so that two exports compare line by line
};

// Every table of schema.sql.
constexpr Table kTables[] = {
    {"source_file", "file_id"},
    {"source_copy", "file_id, size, sha256"},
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

std::string number_text(double value) {
  char text[32];
  snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// The value of column i of the row, written as its kind says. The loader stores times as
// integers and sizes as reals (bytes read from "%f") or integers.
void put_value(std::string& line, const Statement& row, int i, ColumnKind kind) {
  if (row.is_null(i)) {
    if (kind == ColumnKind::kResources) line += std::string(std::size(kResourceColumns), ',');
    return;
  }
  switch (kind) {
    case ColumnKind::kTime:
      line += utc_time_text(row.integer(i)).value_or("");
      return;
    case ColumnKind::kBytes:
      line += whole_bytes_text(row.real(i));
      return;
    case ColumnKind::kResources: {
      std::string text = row.text(i);
      put_field(line, text);
      TaskResources resources = read_resources(text);
      line += ',';
      if (resources.cpus) line += number_text(*resources.cpus);
      line += ',';
      if (resources.gpus) line += number_text(*resources.gpus);
      line += ',';
      put_field(line, resources.gpu_kind);
      return;
    }
    case ColumnKind::kAsStored:
      put_field(line, row.text(i));
      return;
  }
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
  std::vector<ColumnKind> kinds;
  std::string line;
  for (int i = 0; i < columns; ++i) {
    if (i) line += ',';
    std::string name = query.column_name(i);
    put_field(line, name);
    kinds.push_back(kind_of(table.name, name));
    if (kinds.back() != ColumnKind::kResources) continue;
    for (const char* added : kResourceColumns) line += std::string(",") + added;
  }
  line += "\n";
  int step = SQLITE_DONE;
  bool written = out.write(line);
  while (written && (step = query.step()) == SQLITE_ROW) {
    line.clear();
    for (int i = 0; i < columns; ++i) {
      if (i) line += ',';
      put_value(line, query, i, kinds[i]);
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
