#include "tools/report/report_data.h"

#include <sqlite3.h>

#include <map>
#include <string>

namespace collector::report {

namespace {

// The connection and statements as owned handles, so that every early return closes them.
struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

std::optional<std::string> text_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  const unsigned char* text = sqlite3_column_text(stmt, column);
  int bytes = sqlite3_column_bytes(stmt, column);
  if (!text) return std::string();  // SQLite out of memory: the row still counts
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(bytes));
}

std::string text_or_empty(sqlite3_stmt* stmt, int column) {
  return text_column(stmt, column).value_or("");
}

std::optional<int64_t> int_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt, column);
}

std::optional<double> real_column(sqlite3_stmt* stmt, int column) {
  if (sqlite3_column_type(stmt, column) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt, column);
}

// Runs sql and hands each row to on_row; false with the database's message otherwise.
template <typename OnRow>
bool each_row(sqlite3* db, const char* sql, std::string* error, OnRow on_row) {
  Statement s;
  if (sqlite3_prepare_v2(db, sql, -1, &s.stmt, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(s.stmt)) == SQLITE_ROW) on_row(s.stmt);
  if (rc != SQLITE_DONE) {
    *error = sqlite3_errmsg(db);
    return false;
  }
  return true;
}

// The outcome columns came with the schema's version 2: a database collector_ingest has not
// opened since has none, and reads as one whose tasks told no outcome.
std::string task_query(bool with_outcomes) {
  return std::string(
             "SELECT task_id, host_id, project, name, application, friendly_name, resources, "
             "received, deadline, first_seen, last_seen, input_bytes, output_bytes, cpu_time, "
             "elapsed_time, peak_working_set, status, ") +
         (with_outcomes ? "outcome_state, exit_status, outcome_source" : "NULL, NULL, NULL") +
         " FROM task ORDER BY project, application, friendly_name, host_id, name, task_id";
}

const char* const kHostQuery =
    "SELECT h.host_id, host.p_model, host.client_cpus, host.os_cpus, host.measured_mhz, "
    "host.first_seen, host.last_seen, coalesce(counted.tasks, 0) "
    "FROM (SELECT host_id FROM host UNION SELECT host_id FROM task) AS h "
    "LEFT JOIN host ON host.host_id = h.host_id "
    "LEFT JOIN (SELECT host_id, count(*) AS tasks FROM task GROUP BY host_id) AS counted "
    "ON counted.host_id = h.host_id ORDER BY h.host_id";

const char* const kDisplayQuery =
    "SELECT host_id, device_id, name FROM display_device ORDER BY host_id, device_id, name";

const char* const kGpuQuery =
    "SELECT host_id, vendor, device_index, name, compute_units, clock_mhz FROM gpu "
    "ORDER BY host_id, vendor, device_index";

}  // namespace

bool load_report_data(const std::string& db_path, ReportData* data, std::string* error) {
  Connection c;
  // Read-only: the report may run while collector_ingest writes the same file.
  if (sqlite3_open_v2(db_path.c_str(), &c.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    *error =
        "cannot open " + db_path + " read-only: " + (c.db ? sqlite3_errmsg(c.db) : "out of memory");
    return false;
  }
  sqlite3_busy_timeout(c.db, 5000);
  std::string why;
  auto fail = [&](const char* what) {
    *error = db_path + ": cannot read the " + what + " (" + why + ")";
    return false;
  };
  // One read transaction, so that tasks and hosts come from the same state of the database.
  if (sqlite3_exec(c.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
    why = sqlite3_errmsg(c.db);
    return fail("database");
  }
  ReportData read;
  bool with_outcomes = false;
  if (!each_row(c.db, "SELECT 1 FROM pragma_table_info('task') WHERE name = 'outcome_source'", &why,
                [&](sqlite3_stmt*) { with_outcomes = true; })) {
    return fail("tasks");
  }
  if (!each_row(c.db, task_query(with_outcomes).c_str(), &why, [&](sqlite3_stmt* s) {
        TaskRow t;
        t.task_id = sqlite3_column_int64(s, 0);
        t.host_id = sqlite3_column_int64(s, 1);
        t.project = text_or_empty(s, 2);
        t.name = text_or_empty(s, 3);
        t.application = text_column(s, 4);
        t.friendly_name = text_column(s, 5);
        t.resources = text_column(s, 6);
        t.received = int_column(s, 7);
        t.deadline = int_column(s, 8);
        t.first_seen = int_column(s, 9);
        t.last_seen = int_column(s, 10);
        t.input_bytes = real_column(s, 11);
        t.output_bytes = real_column(s, 12);
        t.cpu_time = real_column(s, 13);
        t.elapsed_time = real_column(s, 14);
        t.peak_working_set = real_column(s, 15);
        t.status = text_or_empty(s, 16);
        t.outcome_state = int_column(s, 17);
        t.exit_status = int_column(s, 18);
        t.outcome_source = text_column(s, 19);
        read.tasks.push_back(std::move(t));
      })) {
    return fail("tasks");
  }
  std::map<int64_t, size_t> host_index;
  if (!each_row(c.db, kHostQuery, &why, [&](sqlite3_stmt* s) {
        HostRow h;
        h.host_id = sqlite3_column_int64(s, 0);
        h.p_model = text_column(s, 1);
        h.client_cpus = int_column(s, 2);
        h.os_cpus = int_column(s, 3);
        h.measured_mhz = int_column(s, 4);
        h.first_seen = int_column(s, 5);
        h.last_seen = int_column(s, 6);
        h.tasks_observed = sqlite3_column_int64(s, 7);
        host_index[h.host_id] = read.hosts.size();
        read.hosts.push_back(std::move(h));
      })) {
    return fail("hosts");
  }
  // A device or GPU of a host that has no host row is left out: the host table lists every
  // host the page describes.
  if (!each_row(c.db, kDisplayQuery, &why, [&](sqlite3_stmt* s) {
        auto found = host_index.find(sqlite3_column_int64(s, 0));
        if (found == host_index.end()) return;
        read.hosts[found->second].display_devices.push_back(
            {text_or_empty(s, 1), text_or_empty(s, 2)});
      })) {
    return fail("display devices");
  }
  if (!each_row(c.db, kGpuQuery, &why, [&](sqlite3_stmt* s) {
        auto found = host_index.find(sqlite3_column_int64(s, 0));
        if (found == host_index.end()) return;
        GpuRow g;
        g.vendor = text_or_empty(s, 1);
        g.device_index = sqlite3_column_int64(s, 2);
        g.name = text_column(s, 3);
        g.compute_units = int_column(s, 4);
        g.clock_mhz = int_column(s, 5);
        read.hosts[found->second].gpus.push_back(std::move(g));
      })) {
    return fail("GPUs");
  }
  sqlite3_exec(c.db, "COMMIT", nullptr, nullptr, nullptr);
  *data = std::move(read);
  return true;
}

}  // namespace collector::report
