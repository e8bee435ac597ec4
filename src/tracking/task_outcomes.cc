#include "tracking/task_outcomes.h"

#include <unordered_map>
#include <unordered_set>

#include "text/records.h"
#include "text/text.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

constexpr const char* kOldResultsFailed = "%s Erreur reception old_results\n";

// The client's history of reported tasks by name; the first entry of a name answers.
struct History {
  bool had = false;
  std::vector<OLD_RESULT> entries;
  std::unordered_map<std::string, size_t> by_name;

  const OLD_RESULT* find(const std::string& name) const {
    auto found = by_name.find(name);
    return found == by_name.end() ? nullptr : &entries[found->second];
  }
};

History fetch_history(Services& s) {
  History history;
  if (s.gateway.old_results(history.entries) != 0) {
    diag(s.platform, kOldResultsFailed, s.platform.msg_prefix().c_str());
    s.gateway.note_failure();
    history.entries.clear();
    return history;
  }
  s.gateway.note_success();
  history.had = true;
  for (size_t i = 0; i < history.entries.size(); ++i) {
    history.by_name.try_emplace(one_line(history.entries[i].result_name), i);
  }
  return history;
}

// Makes the client state of this cycle available: what the finished-task pass loaded (its task
// list is then fresh too), else the state file the active pass read, else the state anew.
bool state_at_hand(Services& s) {
  s.client.start_pass(StatePass::kTaskOutcomes);
  return s.client.ensure_loaded(s.origin());
}

// The client's texts each fill one field: a ";" of their own would shift every field after it.
void write_outcome(Services& s, int64_t cycle_time, const ClosedTask& task, const TaskEnd* end) {
  static const TaskEnd kUnknown;
  const TaskEnd& e = end ? *end : kUnknown;
  s.out.printf(records::kOutcome, cycle_time, task.name.c_str(), task.identity.c_str(),
               field_text(e.state).c_str(), field_text(e.exit_status).c_str(),
               field_text(e.final_cpu_time).c_str(), field_text(e.final_elapsed_time).c_str(),
               end ? e.source : records::kFromNowhere);
}

// The identity a tracked task would have had, as far as the client still tells it.
std::string unseen_identity(Services& s, const CycleFacts& cycle, TrackingState& tables,
                            const TaskEnd& end) {
  std::string project = resolve_project_name(tables, s.client, end.project_url).value_or("");
  std::string app = end.app_name.empty() ? s.client.app_name(end.wu_name) : end.app_name;
  std::string friendly;
  if (!app.empty()) friendly = resolve_app_friendly_name(tables, s.client, app).value_or("");
  return cycle.host.p_model + ";" + field_text(project) + ";" + field_text(app) + "|" +
         field_text(friendly) + ";" + field_text(end.platform) + ";" + field_text(end.plan_class);
}

void write_unseen(Services& s, const CycleFacts& cycle, TrackingState& tables, const TaskEnd& end) {
  std::string identity = unseen_identity(s, cycle, tables, end);
  s.out.printf(records::kUnseen, cycle.cycle_time, field_text(end.name).c_str(), identity.c_str(),
               end.received_time.c_str(), end.report_deadline.c_str(),
               field_text(end.state).c_str(), field_text(end.exit_status).c_str(),
               field_text(end.final_cpu_time).c_str(), field_text(end.final_elapsed_time).c_str(),
               end.input_bytes.c_str(), end.output_bytes.c_str(), end.source);
  tables.Accounted[end.name] = static_cast<double>(cycle.cycle_time);
}

bool written_already(const TrackingState& tables, const std::string& name) {
  return tables.Result.count(name) != 0 || tables.Accounted.count(name) != 0;
}

// Each task closed this cycle: nothing more when its final values were captured, by this cycle or
// by the polling between cycles (its closing records hold them), or when it is still computing
// (its end is yet to come); otherwise its outcome.
void write_closed_outcomes(Services& s, int64_t cycle_time, TrackingState& tables,
                           const std::vector<ClosedTask>& closed, const History& history) {
  for (const ClosedTask& task : closed) {
    if (!task.captured) {
      std::optional<TaskEnd> end = s.client.task_end(task.name);
      if (end && !end->ended) continue;
      const OLD_RESULT* old_result = end ? nullptr : history.find(task.name);
      if (old_result) end = history_task_end(*old_result);
      write_outcome(s, cycle_time, task, end ? &*end : nullptr);
    }
    tables.Accounted[task.name] = static_cast<double>(cycle_time);
  }
}

// Forgets the tasks the client has forgotten: listed neither among the ended tasks of its state
// file (a task written has ended, or was closed uploaded, for good) nor in its history. Only
// whole lists count: a task list from the GUI RPC may have been cut short.
void forget_forgotten(Services& s, TrackingState& tables, const History& history,
                      const std::unordered_set<std::string>& ended_in_state) {
  if (!history.had || s.client.source() != StateSource::kFile) return;
  for (auto entry = tables.Accounted.begin(); entry != tables.Accounted.end();) {
    if (history.find(entry->first) == nullptr && ended_in_state.count(entry->first) == 0) {
      entry = tables.Accounted.erase(entry);
    } else {
      ++entry;
    }
  }
}

}  // namespace

void account_task_outcomes(Services& s, const CycleFacts& cycle, TrackingState& tables,
                           const std::vector<ClosedTask>& closed) {
  // The state first, then the history: a task that left the state before it was read is in the
  // history asked for after it, so no task falls between the two.
  // A state that cannot be had is reported by its loader; the next cycle tries again.
  if (!state_at_hand(s)) return;
  History history = fetch_history(s);
  write_closed_outcomes(s, cycle.cycle_time, tables, closed, history);
  std::unordered_set<std::string> ended_in_state;
  auto written = [&](const std::string& name) {
    ended_in_state.insert(name);
    return written_already(tables, name);
  };
  for (const TaskEnd& end : s.client.ended_tasks(written)) {
    if (!written_already(tables, end.name)) write_unseen(s, cycle, tables, end);
  }
  for (const OLD_RESULT& old_result : history.entries) {
    TaskEnd end = history_task_end(old_result);
    if (!written_already(tables, end.name)) write_unseen(s, cycle, tables, end);
  }
  forget_forgotten(s, tables, history, ended_in_state);
}

}  // namespace collector
