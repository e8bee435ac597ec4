#include "tools/report/report_data.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "tools/common/sqlite_db.h"
#include "tools/report/task_figures.h"

namespace collector::report {

namespace {

using sqlite::Statement;

// Hands each row of s to on_row: ok, or the code and the database's message.
template <typename OnRow>
Status each_row(sqlite::Connection& db, Statement& s, OnRow on_row) {
  // The database's message alone, without the SQL: the reason reads as one short line.
  if (!s.prepared().ok()) return sqlite::status_of(db.handle(), s.prepared().code());
  int rc;
  while ((rc = s.step()) == SQLITE_ROW) on_row(s);
  if (rc != SQLITE_DONE) return Status(rc, db.message());
  return Status();
}

template <typename OnRow>
Status each_row(sqlite::Connection& db, const std::string& sql, OnRow on_row) {
  Statement s(db.handle(), sql);
  return each_row(db, s, on_row);
}

// Whether the table has the column: collector_ingest adds the columns of a newer schema to a
// database when it opens it, and a database it has not opened since lacks them.
Status has_column(sqlite::Connection& db, const char* table, const char* column, bool* found) {
  *found = false;
  Statement s(db.handle(), "SELECT 1 FROM pragma_table_info(:table) WHERE name = :column");
  s.bind(":table", std::string_view(table)).bind(":column", std::string_view(column));
  return each_row(db, s, [&](Statement&) { *found = true; });
}

// The outcome columns came with the schema's version 2, the host's standalone column with
// version 3: without them, tasks told no outcome and no host is a run outside a client.
std::string task_query(bool with_outcomes, bool with_standalone) {
  return std::string(
             "SELECT task_id, host_id, project, name, application, friendly_name, resources, "
             "received, deadline, first_seen, last_seen, input_bytes, output_bytes, cpu_time, "
             "elapsed_time, peak_working_set, status, ") +
         (with_outcomes ? "outcome_state, exit_status, outcome_source, " : "NULL, NULL, NULL, ") +
         (with_standalone ? "coalesce((SELECT standalone FROM host "
                            "WHERE host.host_id = task.host_id), 0)"
                          : "0") +
         " FROM task ORDER BY project, application, friendly_name, host_id, name, task_id";
}

TaskRow task_of(const Statement& s) {
  TaskRow t;
  t.task_id = s.integer(0);
  t.host_id = s.integer(1);
  t.project = s.text(2);
  t.name = s.text(3);
  t.application = s.optional_text(4);
  t.friendly_name = s.optional_text(5);
  t.resources = s.optional_text(6);
  t.received = s.optional_integer(7);
  t.deadline = s.optional_integer(8);
  t.first_seen = s.optional_integer(9);
  t.last_seen = s.optional_integer(10);
  t.input_bytes = s.optional_real(11);
  t.output_bytes = s.optional_real(12);
  t.cpu_time = s.optional_real(13);
  t.elapsed_time = s.optional_real(14);
  t.peak_working_set = s.optional_real(15);
  t.status = s.text(16);
  t.outcome_state = s.optional_integer(17);
  t.exit_status = s.optional_integer(18);
  t.outcome_source = s.optional_text(19);
  t.on_standalone_host = s.integer(20) != 0;
  return t;
}

bool is_collector_task(const TaskRow& t) { return t.application == kCollectorApplication; }

Status read_tasks(sqlite::Connection& db, bool with_outcomes, bool with_standalone,
                  ReportData* read) {
  Status status = each_row(db, task_query(with_outcomes, with_standalone), [&](Statement& s) {
    TaskRow t = task_of(s);
    (is_collector_task(t) ? read->collector_tasks : read->tasks).push_back(std::move(t));
  });
  // Each run of the collector is one task: listed host by host, in the order they ran.
  std::stable_sort(read->collector_tasks.begin(), read->collector_tasks.end(),
                   [](const TaskRow& a, const TaskRow& b) {
                     return std::tie(a.host_id, a.first_seen, a.name) <
                            std::tie(b.host_id, b.first_seen, b.name);
                   });
  return status;
}

// The samples in the order of the table's key, one task after the other: each task's are
// folded into its application's bins as soon as the next task's begin, so that no more than
// one task's samples are held at once.
Status read_samples(sqlite::Connection& db, ReportData* read) {
  std::unordered_map<int64_t, const TaskRow*> observed;
  for (const TaskRow& t : read->tasks) observed[t.task_id] = &t;
  const TaskRow* task = nullptr;
  std::optional<int64_t> task_id;
  std::vector<TaskSample> samples;
  auto fold = [&] {
    if (task) {
      add_task_life(
          samples, kLifeBins,
          &read->lives[application_label(task->project, task->application, task->friendly_name)]);
    }
    samples.clear();
  };
  Status status =
      each_row(db,
               "SELECT task_id, working_set, cpu_time, slot_disk_kib FROM task_sample "
               "ORDER BY task_id, seq",
               [&](Statement& s) {
                 if (s.integer(0) != task_id) {
                   fold();
                   task_id = s.integer(0);
                   auto found = observed.find(*task_id);
                   // The collector's own tasks have samples too: they are no task observed.
                   task = found == observed.end() ? nullptr : found->second;
                 }
                 samples.push_back({s.optional_real(1), s.optional_real(2), s.optional_real(3)});
               });
  fold();
  return status;
}

Status read_hosts(sqlite::Connection& db, bool with_standalone, ReportData* read) {
  Statement s(db.handle(),
              std::string("SELECT h.host_id, host.p_model, host.client_cpus, host.os_cpus, "
                          "host.measured_mhz, host.first_seen, host.last_seen, ") +
                  (with_standalone ? "coalesce(host.standalone, 0)" : "0") +
                  ", coalesce(counted.tasks, 0) "
                  "FROM (SELECT host_id FROM host UNION SELECT host_id FROM task) AS h "
                  "LEFT JOIN host ON host.host_id = h.host_id "
                  "LEFT JOIN (SELECT host_id, count(*) AS tasks FROM task "
                  "WHERE application IS NOT :collector GROUP BY host_id) AS counted "
                  "ON counted.host_id = h.host_id ORDER BY h.host_id");
  s.bind(":collector", std::string_view(kCollectorApplication));
  return each_row(db, s, [&](Statement& row) {
    HostRow h;
    h.host_id = row.integer(0);
    h.p_model = row.optional_text(1);
    h.client_cpus = row.optional_integer(2);
    h.os_cpus = row.optional_integer(3);
    h.measured_mhz = row.optional_integer(4);
    h.first_seen = row.optional_integer(5);
    h.last_seen = row.optional_integer(6);
    h.standalone = row.integer(7) != 0;
    h.tasks_observed = row.integer(8);
    read->hosts.push_back(std::move(h));
  });
}

const char* const kDisplayQuery =
    "SELECT host_id, device_id, name FROM display_device ORDER BY host_id, device_id, name";

const char* const kGpuQuery =
    "SELECT host_id, vendor, device_index, name, compute_units, clock_mhz FROM gpu "
    "ORDER BY host_id, vendor, device_index";

// The path as a SQLite URI of a file that no one changes while it is read: the characters a URI
// gives a meaning of its own are escaped.
std::string immutable_uri(const std::string& path) {
  std::string uri = "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      uri += '%';
      uri += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
      uri += kHex[static_cast<unsigned char>(c) & 0xF];
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// Opens the database read-only. A database in WAL mode needs its shared-memory file beside it,
// which a reader makes when the writer has left none: in a folder the reader cannot write (a
// project's database read by another account), SQLite refuses every read. No writer can be at
// work in a folder where none could make that file: the database is then read as immutable.
Status open_for_reading(const std::string& db_path, std::optional<sqlite::Connection>* db) {
  if (Status opened = sqlite::Connection::open(db_path, SQLITE_OPEN_READONLY, db); !opened.ok()) {
    return opened;
  }
  int code;
  {
    // Finalized before the connection may be replaced.
    Statement probe((*db)->handle(), "SELECT count(*) FROM sqlite_master");
    code = probe.prepared().ok() ? probe.step() : probe.prepared().code();
  }
  if (code == SQLITE_ROW) return Status();
  if ((code & 0xFF) != SQLITE_READONLY && (code & 0xFF) != SQLITE_CANTOPEN) return Status();
  return sqlite::Connection::open(immutable_uri(db_path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                                  db);
}

}  // namespace

bool load_report_data(const std::string& db_path, ReportData* data, std::string* error) {
  // Read-only: the report may run while collector_ingest writes the same file.
  std::optional<sqlite::Connection> db;
  if (Status opened = open_for_reading(db_path, &db); !opened.ok()) {
    *error = "cannot open " + db_path + " read-only: " + opened.message();
    return false;
  }
  db->wait_when_busy(5000);
  auto fail = [&](const char* what, const Status& why) {
    *error = db_path + ": cannot read the " + what + " (" + why.message() + ")";
    return false;
  };
  // One read transaction, so that tasks and hosts come from the same state of the database.
  sqlite::Transaction reading = sqlite::Transaction::begin(*db);
  if (!reading.began().ok()) return fail("database", reading.began());
  ReportData read;
  bool with_outcomes = false, with_standalone = false;
  if (Status s = has_column(*db, "task", "outcome_source", &with_outcomes); !s.ok()) {
    return fail("tasks", s);
  }
  if (Status s = has_column(*db, "host", "standalone", &with_standalone); !s.ok()) {
    return fail("hosts", s);
  }
  if (Status s = read_tasks(*db, with_outcomes, with_standalone, &read); !s.ok()) {
    return fail("tasks", s);
  }
  if (Status s = read_samples(*db, &read); !s.ok()) return fail("samples", s);
  if (Status s = read_hosts(*db, with_standalone, &read); !s.ok()) return fail("hosts", s);
  std::map<int64_t, size_t> host_index;
  for (size_t i = 0; i < read.hosts.size(); ++i) host_index[read.hosts[i].host_id] = i;
  // A device or GPU of a host that has no host row is left out: the host table lists every
  // host the page describes.
  Status devices = each_row(*db, kDisplayQuery, [&](Statement& s) {
    auto found = host_index.find(s.integer(0));
    if (found == host_index.end()) return;
    read.hosts[found->second].display_devices.push_back({s.text(1), s.text(2)});
  });
  if (!devices.ok()) return fail("display devices", devices);
  Status gpus = each_row(*db, kGpuQuery, [&](Statement& s) {
    auto found = host_index.find(s.integer(0));
    if (found == host_index.end()) return;
    GpuRow g;
    g.vendor = s.text(1);
    g.device_index = s.integer(2);
    g.name = s.optional_text(3);
    g.compute_units = s.optional_integer(4);
    g.clock_mhz = s.optional_integer(5);
    read.hosts[found->second].gpus.push_back(std::move(g));
  });
  if (!gpus.ok()) return fail("GPUs", gpus);
  // A read transaction writes nothing: its end only lets go of the snapshot the rows came from.
  reading.rollback();
  *data = std::move(read);
  return true;
}

}  // namespace collector::report
