#include "tools/report/report_data.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "tools/common/sql_db.h"
#include "tools/report/task_figures.h"

namespace collector::report {

namespace {

using sql::Statement;

// Hands each row of s to on_row: ok, or the database's code and message.
template <typename OnRow>
Status each_row(Statement& s, OnRow on_row) {
  Statement::Step step;
  while ((step = s.step()) == Statement::Step::kRow) on_row(s);
  return step == Statement::Step::kDone ? Status() : s.error();
}

template <typename OnRow>
Status each_row(sql::Connection& db, const std::string& sql, OnRow on_row) {
  std::unique_ptr<Statement> s = db.prepare(sql);
  return each_row(*s, on_row);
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

Status read_tasks(sql::Connection& db, bool with_outcomes, bool with_standalone, ReportData* read) {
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
Status read_samples(sql::Connection& db, ReportData* read) {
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

Status read_hosts(sql::Connection& db, bool with_standalone, ReportData* read) {
  // "IS NULL OR <>" rather than SQLite's "IS NOT :collector": MariaDB's IS compares only with
  // NULL, TRUE, FALSE and UNKNOWN.
  std::unique_ptr<Statement> s =
      db.prepare(std::string("SELECT h.host_id, host.p_model, host.client_cpus, host.os_cpus, "
                             "host.measured_mhz, host.first_seen, host.last_seen, ") +
                 (with_standalone ? "coalesce(host.standalone, 0)" : "0") +
                 ", coalesce(counted.tasks, 0) "
                 "FROM (SELECT host_id FROM host UNION SELECT host_id FROM task) AS h "
                 "LEFT JOIN host ON host.host_id = h.host_id "
                 "LEFT JOIN (SELECT host_id, count(*) AS tasks FROM task "
                 "WHERE application IS NULL OR application <> :collector GROUP BY host_id) "
                 "AS counted ON counted.host_id = h.host_id ORDER BY h.host_id");
  s->bind(":collector", kCollectorApplication);
  return each_row(*s, [&](Statement& row) {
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

}  // namespace

bool read_report_data(sql::Connection& db, const std::string& db_name, ReportData* data,
                      std::string* error) {
  auto fail = [&](const char* what, const Status& why) {
    *error = db_name + ": cannot read the " + what + " (" + why.message() + ")";
    return false;
  };
  // One read transaction, so that tasks and hosts come from the same state of the database.
  std::unique_ptr<sql::Transaction> reading = db.begin_reading();
  if (!reading->began().ok()) return fail("database", reading->began());
  ReportData read;
  bool with_outcomes = false, with_standalone = false;
  if (Status s = db.has_column("task", "outcome_source", &with_outcomes); !s.ok()) {
    return fail("tasks", s);
  }
  if (Status s = db.has_column("host", "standalone", &with_standalone); !s.ok()) {
    return fail("hosts", s);
  }
  if (Status s = read_tasks(db, with_outcomes, with_standalone, &read); !s.ok()) {
    return fail("tasks", s);
  }
  if (Status s = read_samples(db, &read); !s.ok()) return fail("samples", s);
  if (Status s = read_hosts(db, with_standalone, &read); !s.ok()) return fail("hosts", s);
  std::map<int64_t, size_t> host_index;
  for (size_t i = 0; i < read.hosts.size(); ++i) host_index[read.hosts[i].host_id] = i;
  // A device or GPU of a host that has no host row is left out: the host table lists every
  // host the page describes.
  Status devices = each_row(db, kDisplayQuery, [&](Statement& s) {
    auto found = host_index.find(s.integer(0));
    if (found == host_index.end()) return;
    read.hosts[found->second].display_devices.push_back({s.text(1), s.text(2)});
  });
  if (!devices.ok()) return fail("display devices", devices);
  Status gpus = each_row(db, kGpuQuery, [&](Statement& s) {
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
  reading->rollback();
  *data = std::move(read);
  return true;
}

bool load_report_data(const std::string& db_argument, const std::string& defaults_file,
                      ReportData* data, std::string* error) {
  // Read-only: the report may run while collector_ingest writes the same database.
  std::unique_ptr<sql::Connection> db;
  if (Status opened = sql::open_database(db_argument, defaults_file, true, &db); !opened.ok()) {
    *error = opened.message();
    return false;
  }
  return read_report_data(*db, db_argument, data, error);
}

}  // namespace collector::report
