#include "tools/ingest/record_store.h"

#include <algorithm>

namespace collector::ingest {

namespace {

using namespace outfile;

// A name the records leave empty (the platform of a task known only from its download record)
// is unknown, not an empty name; a plan class or resources text may truly be empty.
std::optional<std::string> known(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

Statement& bind_text(Statement& s, int index, const std::optional<std::string>& text) {
  return text ? s.bind(index, std::string_view(*text)) : s.bind_null(index);
}

std::optional<double> peak(const std::vector<std::optional<double>>& samples) {
  std::optional<double> top;
  for (const std::optional<double>& sample : samples) {
    if (sample && (!top || *sample > *top)) top = sample;
  }
  return top;
}

// The names of an outcome or unseen record, parameters 1 to 8: host, project, task name,
// application, friendly name, platform, plan class, processor model. Of a task the collector
// knows from the client's history alone the platform and plan class are unknown, not empty.
Statement& bind_identity(Statement& s, int64_t host, const std::string& task, const Identity& i,
                         bool from_history) {
  s.bind(1, host).bind(2, std::string_view(i.project)).bind(3, std::string_view(task));
  bind_text(s, 4, known(i.application));
  bind_text(s, 5, known(i.friendly_name));
  bind_text(s, 6, known(i.platform));
  if (from_history) {
    bind_text(s, 7, known(i.plan_class));
  } else {
    s.bind(7, std::string_view(i.plan_class));
  }
  return bind_text(s, 8, known(i.p_model));
}

// State, exit status, final CPU and elapsed times and source, from parameter first on.
Statement& bind_end(Statement& s, int first, const TaskEndValues& end) {
  return s.bind(first, end.state)
      .bind(first + 1, end.exit_status)
      .bind(first + 2, end.cpu_time)
      .bind(first + 3, end.elapsed_time)
      .bind(first + 4, std::string_view(outcome_source_word(end.source)));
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
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, 'seen')
ON CONFLICT (host_id, project, name) DO UPDATE SET)") +
                                    kKeepIdentity + R"(
  resources = CASE WHEN excluded.last_seen >= COALESCE(task.last_seen, excluded.last_seen)
                   THEN excluded.resources ELSE task.resources END,
  received = COALESCE(excluded.received, task.received),
  deadline = COALESCE(excluded.deadline, task.deadline),)" +
                                    kWidenSeen + status_unless_closed("seen");

const std::string kUpsertTaskClosed = std::string(R"(
INSERT INTO task (host_id, project, name, workunit, application, friendly_name, platform,
                  plan_class, p_model, resources, input_bytes, output_bytes, cpu_time,
                  elapsed_time, peak_working_set, peak_slot_disk_kib, cycles_run, first_seen,
                  last_seen, status, closing_records)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?18,
        'closed', 1)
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

const std::string kUpsertTaskRunning = std::string(R"(
INSERT INTO task (host_id, project, name, application, friendly_name, platform, plan_class,
                  p_model, resources, cycles_run, first_seen, last_seen, status)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?11, 'running')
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

// A tracked task's outcome, right after its closing records: it adds how the task ended. Without
// closing records read (they were damaged, say) the task is only seen.
const std::string kUpsertTaskOutcome = std::string(R"(
INSERT INTO task (host_id, project, name, application, friendly_name, platform, plan_class,
                  p_model, first_seen, last_seen, status, outcome_state, exit_status,
                  outcome_cpu_time, outcome_elapsed_time, outcome_source)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9, 'seen', ?10, ?11, ?12, ?13, ?14)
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
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, 'unseen', ?14, ?15, ?16,
        ?17, ?18)
ON CONFLICT (host_id, project, name) DO UPDATE SET)") +
                                      kKeepIdentity + R"(
  received = COALESCE(task.received, excluded.received),
  deadline = COALESCE(task.deadline, excluded.deadline),
  input_bytes = COALESCE(task.input_bytes, excluded.input_bytes),
  output_bytes = COALESCE(task.output_bytes, excluded.output_bytes),)" +
                                      kTakeEnd + kWidenSeen + R"(
  status = CASE WHEN task.status = 'closed' THEN 'closed' ELSE 'unseen' END)";

}  // namespace

RecordStatements::RecordStatements(sqlite3* db)
    : insert_run(db, "INSERT OR IGNORE INTO collector_run (file_id, start_line) VALUES (?1, ?2)"),
      update_run(db,
                 "UPDATE collector_run SET host_id = ?3, pid = ?4, start_clock = ?5, "
                 "measured_mhz = ?6, planned_seconds = ?7, credit_per_cycle = ?8, "
                 "planned_cycles = ?9, first_cycle = ?10, last_cycle = ?11, cycles = ?12, "
                 "first_time = ?13, last_time = ?14, ended = ?15 "
                 "WHERE file_id = ?1 AND start_line = ?2"),
      insert_host(db, "INSERT OR IGNORE INTO host (host_id) VALUES (?1)"),
      update_processor(db,
                       "UPDATE host SET p_model = ?2, client_cpus = ?3, os_cpus = ?4 "
                       "WHERE host_id = ?1"),
      update_host_mhz(db, "UPDATE host SET measured_mhz = ?2 WHERE host_id = ?1"),
      update_host_times(db,
                        "UPDATE host SET first_seen = MIN(COALESCE(first_seen, ?2), ?2), "
                        "last_seen = MAX(COALESCE(last_seen, ?3), ?3) WHERE host_id = ?1"),
      insert_display_device(db,
                            "INSERT OR IGNORE INTO display_device (host_id, device_id, name) "
                            "VALUES (?1, ?2, ?3)"),
      insert_gpu(db,
                 "INSERT OR REPLACE INTO gpu (host_id, vendor, device_index, name, target, "
                 "compute_units, clock_mhz) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"),
      upsert_project_active(
          db,
          "INSERT INTO project_host (host_id, project, project_host_id, measured_mhz, "
          "first_seen, last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?5) "
          "ON CONFLICT (host_id, project) DO UPDATE SET "
          "project_host_id = excluded.project_host_id, measured_mhz = excluded.measured_mhz, "
          "first_seen = MIN(COALESCE(first_seen, excluded.first_seen), excluded.first_seen), "
          "last_seen = MAX(COALESCE(last_seen, excluded.last_seen), excluded.last_seen)"),
      upsert_project_url(db,
                         "INSERT INTO project_host (host_id, project, url) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (host_id, project) DO UPDATE SET url = excluded.url"),
      upsert_task_seen(db, kUpsertTaskSeen.c_str()),
      upsert_task_closed(db, kUpsertTaskClosed.c_str()),
      upsert_task_running(db, kUpsertTaskRunning.c_str()),
      upsert_task_outcome(db, kUpsertTaskOutcome.c_str()),
      upsert_task_unseen(db, kUpsertTaskUnseen.c_str()),
      insert_sample(db,
                    "INSERT OR REPLACE INTO task_sample (task_id, seq, working_set, cpu_time, "
                    "checkpoint_cpu_time, slot_disk_kib) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
      insert_new_tasks(db,
                       "INSERT OR REPLACE INTO new_tasks (host_id, project, application, "
                       "friendly_name, reported, count) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
      upsert_app_download(
          db,
          "INSERT INTO app_download (host_id, project, application, friendly_name, bytes, seen) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
          "ON CONFLICT (host_id, project, application, friendly_name) DO UPDATE SET "
          "bytes = CASE WHEN excluded.seen >= seen THEN excluded.bytes ELSE bytes END, "
          "seen = MAX(seen, excluded.seen)") {
  for (const Statement* s :
       {&insert_run, &update_run, &insert_host, &update_processor, &update_host_mhz,
        &update_host_times, &insert_display_device, &insert_gpu, &upsert_project_active,
        &upsert_project_url, &upsert_task_seen, &upsert_task_closed, &upsert_task_running,
        &upsert_task_outcome, &upsert_task_unseen, &insert_sample, &insert_new_tasks,
        &upsert_app_download}) {
    if (s->prepared() != SQLITE_OK && status == SQLITE_OK) {
      status = s->prepared();
      error = s->prepare_error();
    }
  }
}

RecordStore::RecordStore(sqlite3* db, RecordStatements& statements, int64_t file_id)
    : db_(db), file_id_(file_id), sql_(statements) {
  if (statements.status != SQLITE_OK) {
    status_ = statements.status;
    error_ = statements.error;
  }
}

void RecordStore::check(int status) {
  if (status == SQLITE_OK || status == SQLITE_DONE || status == SQLITE_ROW) return;
  if (status_ != SQLITE_OK) return;
  status_ = status;
  error_ = sqlite3_errmsg(db_);
}

void RecordStore::note_time(int64_t time) {
  if (run_) {
    if (!run_->first_time) run_->first_time = time;
    run_->last_time = std::max(run_->last_time.value_or(time), time);
  }
  auto [entry, added] = host_times_.try_emplace(host(), SeenTimes{time, time});
  if (!added) {
    entry->second.first = std::min(entry->second.first, time);
    entry->second.last = std::max(entry->second.last, time);
  }
}

void RecordStore::take(const Record& record, uint64_t line, bool fresh) {
  if (status_ != SQLITE_OK) return;
  // What tells the host and the run of the lines that follow, and what the run counts.
  if (const auto* start = std::get_if<ProcessStart>(&record)) {
    if (run_) runs_.push_back(*run_);
    run_.emplace();
    run_->start_line = line;
    run_->clock = start->clock;
    run_->pid = start->pid;
    run_->mhz = start->mhz;
    run_->host_id = host_id_;
    if (fresh) check(sql_.insert_run.bind(1, file_id_).bind(2, static_cast<int64_t>(line)).run());
  } else if (const auto* id = std::get_if<HostId>(&record)) {
    host_id_ = id->host_id;
    if (run_) run_->host_id = host_id_;
  } else if (run_) {
    if (const auto* length = std::get_if<RunLength>(&record)) {
      run_->planned_seconds = length->seconds;
    } else if (const auto* credit = std::get_if<CreditPerCycle>(&record)) {
      run_->credit_per_cycle = credit->credit;
      run_->planned_cycles = credit->planned_cycles;
    } else if (const auto* cycle = std::get_if<CycleStart>(&record)) {
      if (!run_->first_cycle) run_->first_cycle = cycle->number;
      run_->last_cycle = cycle->number;
      ++run_->cycles;
    } else if (std::holds_alternative<NewTasks>(record) ||
               std::holds_alternative<ApplicationDownload>(record) ||
               std::holds_alternative<TaskRunningAtEnd>(record) ||
               std::holds_alternative<ActiveAtEnd>(record)) {
      run_->ended = true;
    }
  }
  std::visit(
      [&](const auto& r) {
        if constexpr (requires { r.time; }) note_time(r.time);
      },
      record);
  if (fresh) store(record, line);
}

void RecordStore::store(const Record& record, uint64_t line) {
  if (const auto* id = std::get_if<HostId>(&record)) {
    check(sql_.insert_host.bind(1, id->host_id).run());
    if (run_) check(sql_.update_host_mhz.bind(1, id->host_id).bind(2, run_->mhz).run());
  } else if (const auto* processor = std::get_if<Processor>(&record)) {
    check(sql_.insert_host.bind(1, host()).run());
    check(sql_.update_processor.bind(1, host())
              .bind(2, std::string_view(processor->model))
              .bind(3, processor->client_cpus)
              .bind(4, processor->os_cpus)
              .run());
  } else if (const auto* device = std::get_if<DisplayDevice>(&record)) {
    check(sql_.insert_display_device.bind(1, host())
              .bind(2, std::string_view(device->device_id))
              .bind(3, std::string_view(device->name))
              .run());
  } else if (const auto* gpu = std::get_if<Gpu>(&record)) {
    check(sql_.insert_gpu.bind(1, host())
              .bind(2, std::string_view(gpu->vendor))
              .bind(3, gpu->index)
              .bind(4, std::string_view(gpu->name))
              .bind(5, gpu->target)
              .bind(6, gpu->compute_units)
              .bind(7, gpu->clock_mhz)
              .run());
  } else if (const auto* active = std::get_if<ProjectActive>(&record)) {
    check(sql_.upsert_project_active.bind(1, host())
              .bind(2, std::string_view(active->project))
              .bind(3, std::string_view(active->project_host_id))
              .bind(4, active->mhz)
              .bind(5, active->time)
              .run());
  } else if (const auto* url = std::get_if<ProjectUrl>(&record)) {
    check(sql_.upsert_project_url.bind(1, host())
              .bind(2, std::string_view(url->project))
              .bind(3, std::string_view(url->url))
              .run());
  } else if (const auto* seen = std::get_if<TaskSeen>(&record)) {
    const Identity& i = seen->identity;
    check(sql_.upsert_task_seen.bind(1, host())
              .bind(2, std::string_view(i.project))
              .bind(3, std::string_view(seen->task))
              .bind(4, std::string_view(i.application))
              .bind(5, std::string_view(i.friendly_name))
              .bind(6, std::string_view(i.platform))
              .bind(7, std::string_view(i.plan_class))
              .bind(8, std::string_view(i.p_model))
              .bind(9, std::string_view(seen->resources))
              .bind(10, seen->received)
              .bind(11, seen->deadline)
              .bind(12, seen->time)
              .run());
  } else if (const auto* closed = std::get_if<TaskClosed>(&record)) {
    store_closed(*closed, line);
  } else if (const auto* running = std::get_if<TaskRunningAtEnd>(&record)) {
    const Identity& i = running->identity;
    Statement& s = sql_.upsert_task_running;
    s.bind(1, host())
        .bind(2, std::string_view(i.project))
        .bind(3, std::string_view(running->task))
        .bind(4, std::string_view(i.application))
        .bind(5, std::string_view(i.friendly_name))
        .bind(6, std::string_view(i.platform))
        .bind(7, std::string_view(i.plan_class))
        .bind(8, std::string_view(i.p_model));
    bind_text(s, 9, known(running->resources))
        .bind(10, running->cycles_run)
        .bind(11, running->time);
    check(s.run());
  } else if (const auto* outcome = std::get_if<TaskOutcome>(&record)) {
    Statement& s = sql_.upsert_task_outcome;
    bind_identity(s, host(), outcome->task, outcome->identity, false).bind(9, outcome->time);
    bind_end(s, 10, outcome->end);
    check(s.run());
  } else if (const auto* unseen = std::get_if<TaskUnseen>(&record)) {
    Statement& s = sql_.upsert_task_unseen;
    bind_identity(s, host(), unseen->task, unseen->identity,
                  unseen->end.source == OutcomeSource::kHistory)
        .bind(9, unseen->received)
        .bind(10, unseen->deadline)
        .bind(11, unseen->input_bytes)
        .bind(12, unseen->output_bytes)
        .bind(13, unseen->time);
    bind_end(s, 14, unseen->end);
    check(s.run());
  } else if (const auto* news = std::get_if<NewTasks>(&record)) {
    check(sql_.insert_new_tasks.bind(1, host())
              .bind(2, std::string_view(news->project))
              .bind(3, std::string_view(news->application))
              .bind(4, std::string_view(news->friendly_name))
              .bind(5, news->time)
              .bind(6, news->count)
              .run());
  } else if (const auto* download = std::get_if<ApplicationDownload>(&record)) {
    check(sql_.upsert_app_download.bind(1, host())
              .bind(2, std::string_view(download->project))
              .bind(3, std::string_view(download->application))
              .bind(4, std::string_view(download->friendly_name))
              .bind(5, download->bytes)
              .bind(6, download->time)
              .run());
  }
}

void RecordStore::store_closed(const TaskClosed& closed, uint64_t line) {
  const Identity& i = closed.identity;
  // Closing records without their run record name no task: the workunit is the best name
  // left, and without one the place in the file keeps such tasks apart.
  std::string name = closed.task;
  if (name.empty()) {
    name = closed.workunit.empty() ? "?" + std::to_string(file_id_) + ":" + std::to_string(line)
                                   : closed.workunit + "_?";
  }
  Statement& s = sql_.upsert_task_closed;
  s.bind(1, host()).bind(2, std::string_view(i.project)).bind(3, std::string_view(name));
  bind_text(s, 4, known(closed.workunit));
  bind_text(s, 5, known(i.application));
  bind_text(s, 6, known(i.friendly_name));
  bind_text(s, 7, known(i.platform));
  // Every closing record carries the plan class, empty for most tasks.
  s.bind(8, std::string_view(i.plan_class));
  bind_text(s, 9, known(i.p_model));
  bind_text(s, 10, known(closed.resources));
  s.bind(11, closed.input_bytes)
      .bind(12, closed.output_bytes)
      .bind(13, closed.cpu_time)
      .bind(14, closed.elapsed_time)
      .bind(15, peak(closed.working_set))
      .bind(16, peak(closed.slot_disk_kib))
      .bind(17, closed.cycles_run)
      .bind(18, closed.time);
  int status = s.step();
  int64_t task_id = status == SQLITE_ROW ? s.integer(0) : 0;
  if (status == SQLITE_ROW) status = s.step();
  s.reset();
  check(status);
  if (status != SQLITE_DONE) return;

  size_t samples =
      std::max({closed.working_set.size(), closed.cpu.size(), closed.slot_disk_kib.size()});
  for (size_t seq = 0; seq < samples; ++seq) {
    Statement& sample = sql_.insert_sample;
    sample.bind(1, task_id).bind(2, static_cast<int64_t>(seq));
    sample.bind(3, seq < closed.working_set.size() ? closed.working_set[seq] : std::nullopt);
    if (seq < closed.cpu.size()) {
      sample.bind(4, closed.cpu[seq].cpu_time).bind(5, closed.cpu[seq].checkpoint_cpu_time);
    } else {
      sample.bind_null(4).bind_null(5);
    }
    sample.bind(6, seq < closed.slot_disk_kib.size() ? closed.slot_disk_kib[seq] : std::nullopt);
    check(sample.run());
  }
}

void RecordStore::write_run(const CollectorRun& run) {
  Statement& s = sql_.update_run;
  s.bind(1, file_id_)
      .bind(2, static_cast<int64_t>(run.start_line))
      .bind(3, run.host_id)
      .bind(4, run.pid)
      .bind(5, std::string_view(run.clock))
      .bind(6, run.mhz)
      .bind(7, run.planned_seconds)
      .bind(8, run.credit_per_cycle)
      .bind(9, run.planned_cycles)
      .bind(10, run.first_cycle)
      .bind(11, run.last_cycle)
      .bind(12, run.cycles)
      .bind(13, run.first_time)
      .bind(14, run.last_time)
      .bind(15, static_cast<int64_t>(run.ended));
  check(s.run());
}

void RecordStore::finish() {
  if (run_) runs_.push_back(*run_);
  run_.reset();
  // Written whole from the reading of the whole file: loading it again writes the same values.
  for (const CollectorRun& run : runs_) write_run(run);
  for (const auto& [host_id, seen] : host_times_) {
    check(sql_.insert_host.bind(1, host_id).run());
    check(sql_.update_host_times.bind(1, host_id).bind(2, seen.first).bind(3, seen.last).run());
  }
}

}  // namespace collector::ingest
