/*
 * Turns the parsed records of one out file into database rows for hosts, collector runs, projects,
 * tasks and their samples. Records go through take() in file order: follow() updates the current
 * run and host, and for a line new to the database write() then stores the record with the
 * prepared statements. Lines loaded before must be passed in too, because they tell which run and
 * host the new lines belong to. finish() comes last and writes what depends on the whole file, the
 * runs and the hosts' times. The first database error stays in status_, and take() ignores the
 * records after it.
 */
#include "tools/ingest/record_store.h"

#include <algorithm>
#include <type_traits>

namespace collector::ingest {

namespace {

using namespace outfile;

// A name the records leave empty (the platform of a task known only from its download record)
// is unknown, not an empty name; a plan class or resources text may truly be empty.
std::optional<std::string> known(const std::string& text) {
  // Null is what lets the COALESCE in the upserts fill the column from another record. An empty
  // string would count as a value and stay.
  if (text.empty()) return std::nullopt;
  return text;
}

// The host facts a collector run outside a client writes instead of its host's
// (fill_host_facts in src/run/host_survey.cc): host id 1, processor "cpu", 5 and 4 CPUs.
constexpr int64_t kStandaloneHostId = 1;

// A host with id 1 need not come from such a run, so the processor record has to show the other
// facts as well: "cpu" with 5 and 4 CPUs matches, "cpu" with 4 and 4 does not, and that host stays
// 1.
bool is_standalone_survey(const Processor& processor) {
  return processor.model == "cpu" && processor.client_cpus == 5 && processor.os_cpus == 4;
}

// The largest sample, with missing ones skipped: {none, 300, 120} gives 300. An empty list, or one
// of missing samples alone, gives no value, so the column becomes null rather than 0.
std::optional<double> peak(const std::vector<std::optional<double>>& samples) {
  std::optional<double> top;
  for (const std::optional<double>& sample : samples) {
    if (sample && (!top || *sample > *top)) top = sample;
  }
  return top;
}

// The names of an outcome or unseen record: host, project, task name, application, friendly
// name, platform, plan class, processor model. Of a task the collector knows from the client's
// history alone the platform and plan class are unknown, not empty.
Statement& bind_identity(Statement& s, int64_t host, const std::string& task, const Identity& i,
                         bool from_history) {
  s.bind(":host", host)
      .bind(":project", std::string_view(i.project))
      .bind(":name", std::string_view(task))
      .bind(":application", known(i.application))
      .bind(":friendly_name", known(i.friendly_name))
      .bind(":platform", known(i.platform));
  // kKeepIdentity keeps the first plan class that is not null. Bound as null, an unknown one
  // leaves the column open for a later record; bound as empty text, it would close it.
  if (from_history) {
    s.bind(":plan_class", known(i.plan_class));
  } else {
    s.bind(":plan_class", std::string_view(i.plan_class));
  }
  return s.bind(":p_model", known(i.p_model));
}

// The names of a task as its seen and running records give them, each as written.
Statement& bind_names(Statement& s, int64_t host, const std::string& task, const Identity& i) {
  // An empty name goes in as empty text here, not as null as in bind_identity, and kKeepIdentity
  // counts that as a value: once stored, a later record does not replace it.
  return s.bind(":host", host)
      .bind(":project", std::string_view(i.project))
      .bind(":name", std::string_view(task))
      .bind(":application", std::string_view(i.application))
      .bind(":friendly_name", std::string_view(i.friendly_name))
      .bind(":platform", std::string_view(i.platform))
      .bind(":plan_class", std::string_view(i.plan_class))
      .bind(":p_model", std::string_view(i.p_model));
}

// How the task ended: state, exit status, final CPU and elapsed times and their source.
Statement& bind_end(Statement& s, const TaskEndValues& end) {
  // The source is stored as a word because kTakeEnd compares it with 'none' inside the SQL. The
  // caller still has to bind the names and the time before it runs the statement.
  return s.bind(":outcome_state", end.state)
      .bind(":exit_status", end.exit_status)
      .bind(":outcome_cpu_time", end.cpu_time)
      .bind(":outcome_elapsed_time", end.elapsed_time)
      .bind(":outcome_source", std::string_view(outcome_source_word(end.source)));
}

// A task's identity is the same in all its records: the first known stays.
constexpr const char* kKeepIdentity = R"(
  application = COALESCE(task.application, excluded.application),
  friendly_name = COALESCE(task.friendly_name, excluded.friendly_name),
  platform = COALESCE(task.platform, excluded.platform),
  plan_class = COALESCE(task.plan_class, excluded.plan_class),
  p_model = COALESCE(task.p_model, excluded.p_model),)";

// The times a task was seen at widen to take in the record's.
constexpr const char* kWidenSeen = R"(
  first_seen = MIN(COALESCE(task.first_seen, excluded.first_seen), excluded.first_seen),
  last_seen = MAX(COALESCE(task.last_seen, excluded.last_seen), excluded.last_seen),)";

// A closed task stays closed, and so does one the client had ended before the collector saw it
// (unseen); otherwise the newest record tells whether it runs.
std::string status_unless_closed(const char* status) {
  // The right-hand sides of an UPDATE read the row as it was before, so task.last_seen is the old
  // time here although kWidenSeen sets that column in the same statement. With a running task last
  // seen at 200, a seen record of time 150 leaves it running, and one of 200 or later makes it
  // seen.
  return std::string(R"(
  status = CASE WHEN task.status IN ('closed', 'unseen') THEN task.status
                WHEN excluded.last_seen >= COALESCE(task.last_seen, excluded.last_seen)
                THEN ')") +
         status + "' ELSE task.status END";
}

// A later record knows at least as much as an earlier one: its values win where it has them.
const std::string kUpsertTaskSeen = std::string(R"(
INSERT INTO task (host_id, project, name, application, friendly_name, platform, plan_class,
                  p_model, resources, received, deadline, first_seen, last_seen, status)
VALUES (:host, :project, :name, :application, :friendly_name, :platform, :plan_class, :p_model,
        :resources, :received, :deadline, :time, :time, 'seen')
ON CONFLICT (host_id, project, name) DO UPDATE SET)") +
                                    kKeepIdentity + R"(
  resources = CASE WHEN excluded.last_seen >= COALESCE(task.last_seen, excluded.last_seen)
                   THEN excluded.resources ELSE task.resources END,
  received = COALESCE(excluded.received, task.received),
  deadline = COALESCE(excluded.deadline, task.deadline),)" +
                                    kWidenSeen + status_unless_closed("seen");

// Closing a task overrides any earlier status, 'unseen' too. SQLite's MAX of two values is null
// when either is null, so each side of a peak falls back to the other: 300 and null give 300, and
// just two nulls give null. closing_records goes up with every run of the statement, so a line
// must not be written twice. RETURNING hands back the task's id, for a new row as for an updated
// one, and the samples are stored under it.
const std::string kUpsertTaskClosed = std::string(R"(
INSERT INTO task (host_id, project, name, workunit, application, friendly_name, platform,
                  plan_class, p_model, resources, input_bytes, output_bytes, cpu_time,
                  elapsed_time, peak_working_set, peak_slot_disk_kib, cycles_run, first_seen,
                  last_seen, status, closing_records)
VALUES (:host, :project, :name, :workunit, :application, :friendly_name, :platform, :plan_class,
        :p_model, :resources, :input_bytes, :output_bytes, :cpu_time, :elapsed_time,
        :peak_working_set, :peak_slot_disk_kib, :cycles_run, :time, :time, 'closed', 1)
ON CONFLICT (host_id, project, name) DO UPDATE SET
  workunit = COALESCE(excluded.workunit, task.workunit),)") +
                                      kKeepIdentity + R"(
  resources = COALESCE(excluded.resources, task.resources),
  input_bytes = COALESCE(excluded.input_bytes, task.input_bytes),
  output_bytes = COALESCE(excluded.output_bytes, task.output_bytes),
  cpu_time = COALESCE(excluded.cpu_time, task.cpu_time),
  elapsed_time = COALESCE(excluded.elapsed_time, task.elapsed_time),
  peak_working_set = MAX(COALESCE(task.peak_working_set, excluded.peak_working_set),
                         COALESCE(excluded.peak_working_set, task.peak_working_set)),
  peak_slot_disk_kib = MAX(COALESCE(task.peak_slot_disk_kib, excluded.peak_slot_disk_kib),
                           COALESCE(excluded.peak_slot_disk_kib, task.peak_slot_disk_kib)),
  cycles_run = COALESCE(excluded.cycles_run, task.cycles_run),)" +
                                      kWidenSeen + R"(
  status = 'closed',
  closing_records = task.closing_records + 1
RETURNING task_id)";

// Resources and cycles win over the stored ones wherever this record has them, whatever its time;
// the status alone depends on which record is newer. A task already closed or unseen keeps that
// status.
const std::string kUpsertTaskRunning = std::string(R"(
INSERT INTO task (host_id, project, name, application, friendly_name, platform, plan_class,
                  p_model, resources, cycles_run, first_seen, last_seen, status)
VALUES (:host, :project, :name, :application, :friendly_name, :platform, :plan_class, :p_model,
        :resources, :cycles_run, :time, :time, 'running')
ON CONFLICT (host_id, project, name) DO UPDATE SET)") +
                                       kKeepIdentity + R"(
  resources = COALESCE(excluded.resources, task.resources),
  cycles_run = COALESCE(excluded.cycles_run, task.cycles_run),)" +
                                       kWidenSeen + status_unless_closed("running");

// How the task ended, from an outcome or unseen record: taken whole from one record, the first
// read, unless that one found the task nowhere and a later one knows more.
constexpr const char* kTakeEnd = R"(
  outcome_state = CASE WHEN task.outcome_source IS NULL OR
                            (task.outcome_source = 'none' AND excluded.outcome_source <> 'none')
                       THEN excluded.outcome_state ELSE task.outcome_state END,
  exit_status = CASE WHEN task.outcome_source IS NULL OR
                          (task.outcome_source = 'none' AND excluded.outcome_source <> 'none')
                     THEN excluded.exit_status ELSE task.exit_status END,
  outcome_cpu_time = CASE WHEN task.outcome_source IS NULL OR
                               (task.outcome_source = 'none' AND excluded.outcome_source <> 'none')
                          THEN excluded.outcome_cpu_time ELSE task.outcome_cpu_time END,
  outcome_elapsed_time =
      CASE WHEN task.outcome_source IS NULL OR
                (task.outcome_source = 'none' AND excluded.outcome_source <> 'none')
           THEN excluded.outcome_elapsed_time ELSE task.outcome_elapsed_time END,
  outcome_source = CASE WHEN task.outcome_source IS NULL OR
                             (task.outcome_source = 'none' AND excluded.outcome_source <> 'none')
                        THEN excluded.outcome_source ELSE task.outcome_source END,)";

// A tracked task's outcome, written in the cycle that closed the task: it adds how the task
// ended. Without closing records read (they were damaged, say) the task is only seen.
const std::string kUpsertTaskOutcome = std::string(R"(
INSERT INTO task (host_id, project, name, application, friendly_name, platform, plan_class,
                  p_model, first_seen, last_seen, status, outcome_state, exit_status,
                  outcome_cpu_time, outcome_elapsed_time, outcome_source)
VALUES (:host, :project, :name, :application, :friendly_name, :platform, :plan_class, :p_model,
        :time, :time, 'seen', :outcome_state, :exit_status, :outcome_cpu_time,
        :outcome_elapsed_time, :outcome_source)
ON CONFLICT (host_id, project, name) DO UPDATE SET)") +
                                       kKeepIdentity + kTakeEnd + kWidenSeen + R"(
  status = task.status)";

// A task the collector never tracked: the client's names, times and sizes where the task's own
// records left them unknown. It ended: only closing records of it say more.
const std::string kUpsertTaskUnseen = std::string(R"(
INSERT INTO task (host_id, project, name, application, friendly_name, platform, plan_class,
                  p_model, received, deadline, input_bytes, output_bytes, first_seen, last_seen,
                  status, outcome_state, exit_status, outcome_cpu_time, outcome_elapsed_time,
                  outcome_source)
VALUES (:host, :project, :name, :application, :friendly_name, :platform, :plan_class, :p_model,
        :received, :deadline, :input_bytes, :output_bytes, :time, :time, 'unseen', :outcome_state,
        :exit_status, :outcome_cpu_time, :outcome_elapsed_time, :outcome_source)
ON CONFLICT (host_id, project, name) DO UPDATE SET)") +
                                      kKeepIdentity + R"(
  received = COALESCE(task.received, excluded.received),
  deadline = COALESCE(task.deadline, excluded.deadline),
  input_bytes = COALESCE(task.input_bytes, excluded.input_bytes),
  output_bytes = COALESCE(task.output_bytes, excluded.output_bytes),)" +
                                      kTakeEnd + kWidenSeen + R"(
  status = CASE WHEN task.status = 'closed' THEN 'closed' ELSE 'unseen' END)";

}  // namespace

// In the upserts, excluded is the new row and a bare column name the stored one. A plain UPDATE of
// a host that has no row changes nothing and reports no error, which is why insert_host() goes
// ahead of the host updates. An app download keeps the size seen last: with 100 stored as the time
// seen, a record of time 90 changes neither the bytes nor the time.
RecordStatements::RecordStatements(sqlite3* db)
    : insert_run(db,
                 "INSERT OR IGNORE INTO collector_run (file_id, start_line) "
                 "VALUES (:file_id, :start_line)"),
      update_run(db,
                 "UPDATE collector_run SET host_id = :host, pid = :pid, start_clock = :clock, "
                 "measured_mhz = :mhz, planned_seconds = :planned_seconds, "
                 "credit_per_cycle = :credit_per_cycle, planned_cycles = :planned_cycles, "
                 "first_cycle = :first_cycle, last_cycle = :last_cycle, cycles = :cycles, "
                 "first_time = :first_time, last_time = :last_time, ended = :ended "
                 "WHERE file_id = :file_id AND start_line = :start_line"),
      insert_host(db,
                  "INSERT OR IGNORE INTO host (host_id, standalone) VALUES (:host, :standalone)"),
      update_processor(db,
                       "UPDATE host SET p_model = :p_model, client_cpus = :client_cpus, "
                       "os_cpus = :os_cpus WHERE host_id = :host"),
      update_host_mhz(db, "UPDATE host SET measured_mhz = :mhz WHERE host_id = :host"),
      update_host_times(db,
                        "UPDATE host SET first_seen = MIN(COALESCE(first_seen, :first), :first), "
                        "last_seen = MAX(COALESCE(last_seen, :last), :last) WHERE host_id = :host"),
      insert_display_device(db,
                            "INSERT OR IGNORE INTO display_device (host_id, device_id, name) "
                            "VALUES (:host, :device_id, :name)"),
      insert_gpu(
          db,
          "INSERT OR REPLACE INTO gpu (host_id, vendor, device_index, name, target, "
          "compute_units, clock_mhz) "
          "VALUES (:host, :vendor, :device_index, :name, :target, :compute_units, :clock_mhz)"),
      upsert_project_active(
          db,
          "INSERT INTO project_host (host_id, project, project_host_id, measured_mhz, "
          "first_seen, last_seen) VALUES (:host, :project, :project_host_id, :mhz, :time, :time) "
          "ON CONFLICT (host_id, project) DO UPDATE SET "
          "project_host_id = excluded.project_host_id, measured_mhz = excluded.measured_mhz, "
          "first_seen = MIN(COALESCE(first_seen, excluded.first_seen), excluded.first_seen), "
          "last_seen = MAX(COALESCE(last_seen, excluded.last_seen), excluded.last_seen)"),
      upsert_project_url(
          db,
          "INSERT INTO project_host (host_id, project, url) VALUES (:host, :project, :url) "
          "ON CONFLICT (host_id, project) DO UPDATE SET url = excluded.url"),
      upsert_task_seen(db, kUpsertTaskSeen.c_str()),
      upsert_task_closed(db, kUpsertTaskClosed.c_str()),
      upsert_task_running(db, kUpsertTaskRunning.c_str()),
      upsert_task_outcome(db, kUpsertTaskOutcome.c_str()),
      upsert_task_unseen(db, kUpsertTaskUnseen.c_str()),
      insert_sample(db,
                    "INSERT OR REPLACE INTO task_sample (task_id, seq, working_set, cpu_time, "
                    "checkpoint_cpu_time, slot_disk_kib) "
                    "VALUES (:task_id, :seq, :working_set, :cpu_time, :checkpoint_cpu_time, "
                    ":slot_disk_kib)"),
      insert_new_tasks(db,
                       "INSERT OR REPLACE INTO new_tasks (host_id, project, application, "
                       "friendly_name, reported, count) "
                       "VALUES (:host, :project, :application, :friendly_name, :time, :count)"),
      upsert_app_download(
          db,
          "INSERT INTO app_download (host_id, project, application, friendly_name, bytes, seen) "
          "VALUES (:host, :project, :application, :friendly_name, :bytes, :time) "
          "ON CONFLICT (host_id, project, application, friendly_name) DO UPDATE SET "
          "bytes = CASE WHEN excluded.seen >= seen THEN excluded.bytes ELSE bytes END, "
          "seen = MAX(seen, excluded.seen)") {
  // A constructor has no result to return, so the first failure to prepare is kept in prepared,
  // where RecordStore picks it up. A statement added to the class belongs in this list too, or its
  // failure would not show there.
  for (const Statement* s :
       {&insert_run, &update_run, &insert_host, &update_processor, &update_host_mhz,
        &update_host_times, &insert_display_device, &insert_gpu, &upsert_project_active,
        &upsert_project_url, &upsert_task_seen, &upsert_task_closed, &upsert_task_running,
        &upsert_task_outcome, &upsert_task_unseen, &insert_sample, &insert_new_tasks,
        &upsert_app_download}) {
    if (!s->prepared().ok() && prepared.ok()) prepared = s->prepared();
  }
}

// Starts with the outcome of preparing the statements, so that after a failure there take()
// returns at once and no record reaches a statement that could not be prepared. The file id
// becomes part of the key of the runs and of the names made up for standalone hosts and nameless
// tasks.
RecordStore::RecordStore(sqlite3* db, RecordStatements& statements, int64_t file_id)
    : db_(db), file_id_(file_id), status_(statements.prepared), sql_(statements) {}

void RecordStore::check(int step) {
  // A finished statement ends with SQLITE_DONE and one that returned a row gives SQLITE_ROW;
  // neither is a failure.
  if (step == SQLITE_OK || step == SQLITE_DONE || step == SQLITE_ROW) return;
  // Later errors may merely follow from the first, so the first is the one kept.
  if (status_.ok()) status_ = sqlite::status_of(db_, step);
}

// Widens the times of the current run and of the current host. It runs for old lines as well as
// new ones, so that finish() can write times that cover the whole file.
void RecordStore::note_time(int64_t time) {
  if (run_) {
    // The run's first time is that of its first timed record, while its last time is the largest.
    // Times of 100, 90 and 120 give the run 100 to 120, but the host 90 to 120.
    if (!run_->first_time) run_->first_time = time;
    run_->last_time = std::max(run_->last_time.value_or(time), time);
  }
  // Kept by host, since the host can change within a file. A host met for the first time starts
  // with this time as both its first and its last.
  auto [entry, added] = host_times_.try_emplace(host(), SeenTimes{time, time});
  if (!added) {
    entry->second.first = std::min(entry->second.first, time);
    entry->second.last = std::max(entry->second.last, time);
  }
}

// A process start closes the run before it, which goes to runs_ whether or not it reached its end
// records, and opens a new one.
void RecordStore::follow(const ProcessStart& start, uint64_t line, bool fresh) {
  if (run_) runs_.push_back(*run_);
  run_.emplace();
  run_->start_line = line;
  run_->clock = start.clock;
  run_->pid = start.pid;
  run_->mhz = start.mhz;
  // The host of the run before carries over until a hostid record of this run replaces it.
  run_->host_id = host_id_;
  // Only the key is inserted now; write_run() fills in the rest at finish(). For a line loaded
  // before, the row is there already.
  if (fresh) {
    check(sql_.insert_run.bind(":file_id", file_id_)
              .bind(":start_line", static_cast<int64_t>(line))
              .run());
  }
}

// Without a current run the id is still remembered, and the next process start takes it over.
void RecordStore::follow(const HostId& id, uint64_t, bool) {
  host_id_ = id.host_id;
  if (run_) run_->host_id = host_id_;
}

void RecordStore::follow(const RunLength& length, uint64_t, bool) {
  if (run_) run_->planned_seconds = length.seconds;
}

// Records ahead of the first process start belong to no run, so their figures are dropped. The
// same holds for the run length and the cycles.
void RecordStore::follow(const CreditPerCycle& credit, uint64_t, bool) {
  if (!run_) return;
  run_->credit_per_cycle = credit.credit;
  run_->planned_cycles = credit.planned_cycles;
}

// Cycles are counted as well as numbered, so the count need not match the range: cycles 5, 6 and 9
// give first 5, last 9 and a count of 3.
void RecordStore::follow(const CycleStart& cycle, uint64_t, bool) {
  if (!run_) return;
  if (!run_->first_cycle) run_->first_cycle = cycle.number;
  run_->last_cycle = cycle.number;
  ++run_->cycles;
}

// Takes the kinds that have no overload of their own, as a plain function wins over a template
// that matches equally well. The four kinds named here mark the run as ended; the others change
// nothing in it.
template <typename Kind>
void RecordStore::follow(const Kind&, uint64_t, bool) {
  constexpr bool ends_run =
      std::is_same_v<Kind, NewTasks> || std::is_same_v<Kind, ApplicationDownload> ||
      std::is_same_v<Kind, TaskRunningAtEnd> || std::is_same_v<Kind, ActiveAtEnd>;
  if (ends_run && run_) run_->ended = true;
}

// Call it for every record in file order, with fresh false for the lines an earlier load has
// stored. A hostid of 1 is not acted on at once: its line is held until the next record shows
// whether it is a standalone run.
void RecordStore::take(const Record& record, uint64_t line, bool fresh) {
  if (!status_.ok()) return;
  if (held_survey_) take_held_survey(record, fresh);
  if (const auto* id = std::get_if<HostId>(&record); id && id->host_id == kStandaloneHostId) {
    held_survey_ = line;
    return;
  }
  take_now(record, line, fresh);
}

// Settles the held hostid line by the record after it, which take() itself handles afterwards. In
// file 7 a standalone processor record makes the host -7; any other record leaves it 1. A longer
// copy read under the same file id gets the same host again.
void RecordStore::take_held_survey(const Record& next, bool fresh) {
  const auto* processor = std::get_if<Processor>(&next);
  int64_t host = kStandaloneHostId;
  if (processor && is_standalone_survey(*processor)) {
    // Each out file of such runs is a host of its own: test runs on many machines would
    // otherwise all be host 1.
    standalone_host_ = -file_id_;
    host = *standalone_host_;
  }
  uint64_t line = *held_survey_;
  held_survey_.reset();
  // Written with the record after it: a load that ended on the hostid line wrote nothing of it.
  take_now(HostId{host}, line, fresh);
}

// follow() has to come before store(): the writes read run_ and host() as this record leaves them.
// A hostid record, for one, must be followed first so that the records after it, and its own time
// if it had one, count for the new host.
void RecordStore::take_now(const Record& record, uint64_t line, bool fresh) {
  std::visit(
      [&](const auto& kind) {
        follow(kind, line, fresh);
        // Decided at compile time for each kind of record: those without a time member skip the
        // call.
        if constexpr (requires { kind.time; }) note_time(kind.time);
      },
      record);
  // Old lines stop here, having rebuilt the state. Written again, a closing record would raise
  // closing_records a second time.
  if (fresh) store(record, line);
}

void RecordStore::store(const Record& record, uint64_t line) {
  std::visit([&](const auto& kind) { write(kind, line); }, record);
}

// Leaves a host that is already stored as it is, so callers need not ask first. The flag is 1 just
// for the standalone host of this file; while there is none, the comparison is false and the flag
// 0.
void RecordStore::insert_host(int64_t id) {
  check(sql_.insert_host.bind(":host", id)
            .bind(":standalone", static_cast<int64_t>(standalone_host_ == id))
            .run());
}

// The speed comes from the process start of the current run, as the hostid record has none.
// Without a run the host gets its row but no speed.
void RecordStore::write(const HostId& id, uint64_t) {
  insert_host(id.host_id);
  if (run_) check(sql_.update_host_mhz.bind(":host", id.host_id).bind(":mhz", run_->mhz).run());
}

void RecordStore::write(const Processor& processor, uint64_t) {
  // The row may not exist yet when the new lines begin after the hostid line or the file has none,
  // and the update below needs it.
  insert_host(host());
  check(sql_.update_processor.bind(":host", host())
            .bind(":p_model", std::string_view(processor.model))
            .bind(":client_cpus", processor.client_cpus)
            .bind(":os_cpus", processor.os_cpus)
            .run());
}

// On a key conflict the stored device stays and the new name is dropped, unlike a GPU, whose row
// is replaced.
void RecordStore::write(const DisplayDevice& device, uint64_t) {
  check(sql_.insert_display_device.bind(":host", host())
            .bind(":device_id", std::string_view(device.device_id))
            .bind(":name", std::string_view(device.name))
            .run());
}

// On a key conflict the whole row is replaced, so the clock and the compute units follow the
// record read last.
void RecordStore::write(const Gpu& gpu, uint64_t) {
  check(sql_.insert_gpu.bind(":host", host())
            .bind(":vendor", std::string_view(gpu.vendor))
            .bind(":device_index", gpu.index)
            .bind(":name", std::string_view(gpu.name))
            .bind(":target", gpu.target)
            .bind(":compute_units", gpu.compute_units)
            .bind(":clock_mhz", gpu.clock_mhz)
            .run());
}

// Shares its row with write(ProjectUrl), and either may come first. A row made by the URL has been
// given no times, hence the COALESCE in the upsert. The project's host id and the speed follow the
// record written last, while the times only widen.
void RecordStore::write(const ProjectActive& active, uint64_t) {
  check(sql_.upsert_project_active.bind(":host", host())
            .bind(":project", std::string_view(active.project))
            .bind(":project_host_id", std::string_view(active.project_host_id))
            .bind(":mhz", active.mhz)
            .bind(":time", active.time)
            .run());
}

void RecordStore::write(const ProjectUrl& url, uint64_t) {
  check(sql_.upsert_project_url.bind(":host", host())
            .bind(":project", std::string_view(url.project))
            .bind(":url", std::string_view(url.url))
            .run());
}

// The resources go in as written, even when empty: in a record at least as new as the stored
// times, an empty text replaces the old one.
void RecordStore::write(const TaskSeen& seen, uint64_t) {
  check(bind_names(sql_.upsert_task_seen, host(), seen.task, seen.identity)
            .bind(":resources", std::string_view(seen.resources))
            .bind(":received", seen.received)
            .bind(":deadline", seen.deadline)
            .bind(":time", seen.time)
            .run());
}

void RecordStore::write(const TaskRunningAtEnd& running, uint64_t) {
  // Empty resources are bound as null here, so they leave the stored text alone.
  check(bind_names(sql_.upsert_task_running, host(), running.task, running.identity)
            .bind(":resources", known(running.resources))
            .bind(":cycles_run", running.cycles_run)
            .bind(":time", running.time)
            .run());
}

void RecordStore::write(const TaskOutcome& outcome, uint64_t) {
  Statement& s = sql_.upsert_task_outcome;
  // Passing false keeps an empty plan class as a real value, since the outcome is that of a task
  // the collector tracked.
  bind_identity(s, host(), outcome.task, outcome.identity, false).bind(":time", outcome.time);
  check(bind_end(s, outcome.end).run());
}

void RecordStore::write(const TaskUnseen& unseen, uint64_t) {
  Statement& s = sql_.upsert_task_unseen;
  // The platform is null whenever it is empty, but the plan class only when the end came from the
  // client's history; from another source an empty plan class is taken at its word.
  bind_identity(s, host(), unseen.task, unseen.identity,
                unseen.end.source == OutcomeSource::kHistory)
      .bind(":received", unseen.received)
      .bind(":deadline", unseen.deadline)
      .bind(":input_bytes", unseen.input_bytes)
      .bind(":output_bytes", unseen.output_bytes)
      .bind(":time", unseen.time);
  check(bind_end(s, unseen.end).run());
}

void RecordStore::write(const NewTasks& news, uint64_t) {
  check(sql_.insert_new_tasks.bind(":host", host())
            .bind(":project", std::string_view(news.project))
            .bind(":application", std::string_view(news.application))
            .bind(":friendly_name", std::string_view(news.friendly_name))
            .bind(":time", news.time)
            .bind(":count", news.count)
            .run());
}

void RecordStore::write(const ApplicationDownload& download, uint64_t) {
  check(sql_.upsert_app_download.bind(":host", host())
            .bind(":project", std::string_view(download.project))
            .bind(":application", std::string_view(download.application))
            .bind(":friendly_name", std::string_view(download.friendly_name))
            .bind(":bytes", download.bytes)
            .bind(":time", download.time)
            .run());
}

// Stores the closed task first and then its samples, which need the id the upsert returns.
void RecordStore::write(const TaskClosed& closed, uint64_t line) {
  const Identity& i = closed.identity;
  // Closing records without their run record name no task: the workunit is the best name
  // left, and without one the place in the file keeps such tasks apart.
  std::string name = closed.task;
  if (name.empty()) {
    name = closed.workunit.empty() ? "?" + std::to_string(file_id_) + ":" + std::to_string(line)
                                   : closed.workunit + "_?";
  }
  Statement& s = sql_.upsert_task_closed;
  s.bind(":host", host())
      .bind(":project", std::string_view(i.project))
      .bind(":name", std::string_view(name))
      .bind(":workunit", known(closed.workunit))
      .bind(":application", known(i.application))
      .bind(":friendly_name", known(i.friendly_name))
      .bind(":platform", known(i.platform))
      // Every closing record carries the plan class, empty for most tasks.
      .bind(":plan_class", std::string_view(i.plan_class))
      .bind(":p_model", known(i.p_model))
      .bind(":resources", known(closed.resources))
      .bind(":input_bytes", closed.input_bytes)
      .bind(":output_bytes", closed.output_bytes)
      .bind(":cpu_time", closed.cpu_time)
      .bind(":elapsed_time", closed.elapsed_time)
      .bind(":peak_working_set", peak(closed.working_set))
      .bind(":peak_slot_disk_kib", peak(closed.slot_disk_kib))
      .bind(":cycles_run", closed.cycles_run)
      .bind(":time", closed.time);
  // Stepped by hand because the statement returns a row: the first step gives the task's id, and
  // the second should end in SQLITE_DONE. The id must be read before the second step, and the
  // reset leaves the statement ready for the next task.
  int status = s.step();
  int64_t task_id = status == SQLITE_ROW ? s.integer(0) : 0;
  if (status == SQLITE_ROW) status = s.step();
  s.reset();
  check(status);
  // After a failed upsert there is no task to hang the samples on; check() has already noted the
  // error.
  if (status != SQLITE_DONE) return;
  write_samples(closed, task_id);
}

void RecordStore::write_samples(const TaskClosed& closed, int64_t task_id) {
  // The three lists are matched by position and may differ in length, so the longest sets the
  // number of rows. With 3 working sets, 2 CPU samples and 3 slot sizes, rows 0 to 2 are written
  // and row 2 has null CPU times. With no samples at all, nothing is written.
  size_t samples =
      std::max({closed.working_set.size(), closed.cpu.size(), closed.slot_disk_kib.size()});
  Statement& sample = sql_.insert_sample;
  for (size_t seq = 0; seq < samples; ++seq) {
    sample.bind(":task_id", task_id).bind(":seq", static_cast<int64_t>(seq));
    sample.bind(":working_set",
                seq < closed.working_set.size() ? closed.working_set[seq] : std::nullopt);
    if (seq < closed.cpu.size()) {
      sample.bind(":cpu_time", closed.cpu[seq].cpu_time)
          .bind(":checkpoint_cpu_time", closed.cpu[seq].checkpoint_cpu_time);
    } else {
      sample.bind_null(":cpu_time").bind_null(":checkpoint_cpu_time");
    }
    sample.bind(":slot_disk_kib",
                seq < closed.slot_disk_kib.size() ? closed.slot_disk_kib[seq] : std::nullopt);
    check(sample.run());
  }
}

// Fills the row that follow() inserted at the process start, found by file and start line. A run
// cut off in a shorter copy is stored with ended 0, and a longer copy that holds its end records
// turns it to 1.
void RecordStore::write_run(const CollectorRun& run) {
  check(sql_.update_run.bind(":file_id", file_id_)
            .bind(":start_line", static_cast<int64_t>(run.start_line))
            .bind(":host", run.host_id)
            .bind(":pid", run.pid)
            .bind(":clock", std::string_view(run.clock))
            .bind(":mhz", run.mhz)
            .bind(":planned_seconds", run.planned_seconds)
            .bind(":credit_per_cycle", run.credit_per_cycle)
            .bind(":planned_cycles", run.planned_cycles)
            .bind(":first_cycle", run.first_cycle)
            .bind(":last_cycle", run.last_cycle)
            .bind(":cycles", run.cycles)
            .bind(":first_time", run.first_time)
            .bind(":last_time", run.last_time)
            .bind(":ended", static_cast<int64_t>(run.ended))
            .run());
}

// Call it once, after the last record. The last run has no process start after it to move it to
// runs_, so that is done here.
void RecordStore::finish() {
  // A "hostid;1" on the last line read leaves the host unknown: a longer copy tells which it is.
  held_survey_.reset();
  if (run_) runs_.push_back(*run_);
  run_.reset();
  // Written whole from the reading of the whole file: loading it again writes the same values.
  for (const CollectorRun& run : runs_) write_run(run);
  for (const auto& [host_id, seen] : host_times_) {
    // Times can be noted for a host that no record has given a row, and the update would then
    // change nothing.
    insert_host(host_id);
    check(sql_.update_host_times.bind(":host", host_id)
              .bind(":first", seen.first)
              .bind(":last", seen.last)
              .run());
  }
}

}  // namespace collector::ingest
