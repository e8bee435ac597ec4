#include "tracking/finished_tasks.h"

#include <vector>

#include "text/records.h"
#include "text/text.h"
#include "tracking/final_capture.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

// Writes the record of one table's entry for the task, then removes the entry. format has the
// cycle time and the value, or the cycle time, the workunit and the value.
void write_and_remove(ReportFile& out, int64_t cycle_time, TextTable& table,
                      const std::string& name, const char* format,
                      const std::string* workunit = nullptr) {
  auto entry = table.find(name);
  if (entry == table.end()) return;
  if (workunit) {
    out.printf(format, cycle_time, workunit->c_str(), entry->second.c_str());
  } else {
    out.printf(format, cycle_time, entry->second.c_str());
  }
  table.erase(entry);
}

void close_task(ReportFile& out, int64_t cycle_time, TrackingState& t, const std::string& name) {
  const std::string workunit = workunit_of(name);

  write_and_remove(out, cycle_time, t.Upload, name, records::kUpload);
  auto download = t.Download.find(name);
  if (download != t.Download.end()) {
    if (download->second.state != InputDownload::State::kSizeUnknown) {
      out.printf(records::kDownload, cycle_time, download_field(download->second).c_str());
    }
    t.Download.erase(download);
  }
  write_and_remove(out, cycle_time, t.Conso, name, records::kConso, &workunit);
  write_and_remove(out, cycle_time, t.Check, name, records::kCheck, &workunit);
  write_and_remove(out, cycle_time, t.Occupation, name, records::kOccupation);
  write_and_remove(out, cycle_time, t.Duree, name, records::kDuree, &workunit);

  std::string key = run_key(t, name);
  auto run = t.Run.find(key);
  if (run != t.Run.end()) {
    const std::string& identity = t.Result[name];
    int value = truncate_saturated_int32(run->second);
    auto resources = t.Resources.find(key);
    if (resources != t.Resources.end()) {
      out.printf(records::kTaskRunWithResources, cycle_time, name.c_str(), identity.c_str(), value,
                 resources->second.c_str());
    } else {
      out.printf(records::kTaskRun, cycle_time, name.c_str(), identity.c_str(), value);
    }
    t.Run.erase(run);
  }
  // Kept in the cache, these would otherwise outlive a task closed without a run entry (the end
  // of a run empties Run) or without its final capture.
  t.Resources.erase(key);
  t.Size_result.erase(name);
  t.Delai.erase(name);
  t.Dir.erase(name);
  t.Ecart_releve.erase(name);
  t.Prochain_releve.erase(name);
  forget_output_files(t, name);
}

}  // namespace

std::vector<ClosedTask> account_finished_tasks(
    Services& s, int64_t cycle_time, TrackingState& tables,
    const std::unordered_set<std::string>& active_names) {
  s.client.start_pass(StatePass::kFinishedTasks);
  std::vector<ClosedTask> closed;
  for (const auto& [name, identity] : tables.Result) {
    if (active_names.count(name)) continue;
    // A task that left the active list while the client still counts it as computing (taken
    // out of memory) is closed like any other; only a missing state or an upload under way
    // hold the closing back.
    FinalCapture found = wu_terminee(s, tables, name);
    if (found == FinalCapture::kStateUnavailable || found == FinalCapture::kStillUploading) {
      continue;
    }
    bool captured = tables.Duree.count(name) != 0;
    close_task(s.out, cycle_time, tables, name);
    closed.push_back(ClosedTask{name, identity, captured});
  }
  for (const ClosedTask& task : closed) tables.Result.erase(task.name);
  return closed;
}

}  // namespace collector
