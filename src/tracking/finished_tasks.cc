// A tracked task that the client no longer lists as active is finished: its final values are
// captured, each accumulated value becomes one record, and every per-task entry is removed.
#include "tracking/finished_tasks.h"

#include <unordered_set>

#include "tracking/final_capture.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

constexpr const char* kUploadRecord = "%d;upload;%s\n";
constexpr const char* kDownloadRecord = "%d;download;%s\n";
constexpr const char* kConsoRecord = "%d;conso|%s;%s\n";
constexpr const char* kCheckRecord = "%d;check|%s;%s\n";
constexpr const char* kOccupationRecord = "%d;occupation;%s\n";
constexpr const char* kDureeRecord = "%d;duree|%s;%s;\n";
constexpr const char* kRunRecordWithResources = "%d;run;%s;%s;%d;%s;\n";
constexpr const char* kRunRecord = "%d;run;%s;%s;%d;\n";
constexpr const char* kDownloadUnknown = "inconnu";

// Writes the record of one table's entry for the task, then removes the entry. format has the
// cycle time and the value, or the cycle time, the workunit and the value.
void write_and_remove(Collector& c, TextTable& table, const std::string& name, const char* format,
                      const std::string* workunit = nullptr) {
  auto entry = table.find(name);
  if (entry == table.end()) return;
  if (workunit) {
    c.out.printf(format, c.last_cycle_time, workunit->c_str(), entry->second.c_str());
  } else {
    c.out.printf(format, c.last_cycle_time, entry->second.c_str());
  }
  table.erase(entry);
}

void close_task(Collector& c, const std::string& name) {
  TrackingState& t = c.tables;
  c.task.result_name = name;
  c.task.wu_name = workunit_of(name);
  const std::string& workunit = c.task.wu_name;

  write_and_remove(c, t.Upload, name, kUploadRecord);
  auto download = t.Download.find(name);
  if (download != t.Download.end()) {
    if (download->second != kDownloadUnknown) {
      c.out.printf(kDownloadRecord, c.last_cycle_time, download->second.c_str());
    }
    t.Download.erase(download);
  }
  write_and_remove(c, t.Conso, name, kConsoRecord, &workunit);
  write_and_remove(c, t.Check, name, kCheckRecord, &workunit);
  write_and_remove(c, t.Occupation, name, kOccupationRecord);
  write_and_remove(c, t.Duree, name, kDureeRecord, &workunit);

  std::string key = run_key(t, name);
  auto run = t.Run.find(key);
  if (run != t.Run.end()) {
    const std::string& identity = t.Result[name];
    int value = truncate_int32(run->second);
    auto resources = t.Resources.find(key);
    if (resources != t.Resources.end()) {
      c.out.printf(kRunRecordWithResources, c.last_cycle_time, name.c_str(), identity.c_str(),
                   value, resources->second.c_str());
      t.Resources.erase(resources);
    } else {
      c.out.printf(kRunRecord, c.last_cycle_time, name.c_str(), identity.c_str(), value);
    }
    t.Run.erase(run);
  }
  t.Delai.erase(name);
  t.Dir.erase(name);
  t.Ecart_releve.erase(name);
  t.Prochain_releve.erase(name);
  forget_output_files(t, name);
  t.Erase_list.push_back(name);
}

}  // namespace

void account_finished_tasks(Collector& c) {
  TrackingState& t = c.tables;
  t.Erase_list.clear();
  c.state_loaded = false;
  std::unordered_set<std::string> active;
  for (const RESULT* r : c.client.active.results) active.insert(one_line(r->name));

  for (const auto& [name, identity] : t.Result) {
    if (active.count(name)) continue;
    // A task that left the active list while the client still counts it as computing (taken
    // out of memory) is closed like any other; only a missing state or an upload under way
    // hold the closing back.
    int found = wu_terminee(c, name);
    if (found == kStateUnavailable || found == kStillUploading) continue;
    close_task(c, name);
  }
  for (const std::string& name : t.Erase_list) t.Result.erase(name);
}

}  // namespace collector
