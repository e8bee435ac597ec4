#include "tracking/final_capture.h"

#include "client/client_state.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

constexpr const char* kStateLoadFailed = "%s Erreur wu_terminee (chargement state)\n";
constexpr int kFilesDownloaded = 2;  // the task is computing, or waiting to
constexpr int kFilesUploading = 4;
constexpr int kFilesUploaded = 5;

void complete_task_values(Collector& c, const std::string& name) {
  TrackingState& tables = c.tables;
  const TaskContext& t = c.task;
  const std::string& identity = tables.Result[name];
  if (tables.Duree.find(name) == tables.Duree.end()) {
    tables.Duree[name] = identity + ";" + t.final_cpu_time_text + ";" + t.final_elapsed_time_text;
  }
  auto size = tables.Size_result.find(name);
  if (size != tables.Size_result.end()) {
    tables.Upload[name] = identity + ";" + size->second + ";" + t.final_cpu_time_text;
    tables.Size_result.erase(size);
  }
  auto download = tables.Download.find(name);
  if (download != tables.Download.end() && download->second != "inconnu" &&
      !download->second.empty() && download->second.back() == ';') {
    download->second += t.plan_class + ";" + t.final_cpu_time_text;
  }
}

}  // namespace

int wu_terminee(Collector& c, std::string task_name) {
  ensure_state_for_finished_tasks(c);
  if (!c.state_loaded) {
    diag(c.platform, kStateLoadFailed, c.platform.msg_prefix().c_str());
    return kStateUnavailable;
  }
  TaskContext& t = c.task;
  if (c.state_source == "file") {
    pugi::xml_node result = find_result_node(c, task_name);
    if (!result) return kStateAvailable;
    std::string state = result.child_value("state");
    if (state == std::to_string(kFilesUploading)) return kStillUploading;
    for (int before = 0; before <= kFilesDownloaded; ++before) {
      if (state == std::to_string(before)) return kStillComputing;
    }
    if (state != std::to_string(kFilesUploaded)) return kStateAvailable;
    t.final_cpu_time_text = one_line(result.child_value("final_cpu_time"));
    t.final_elapsed_time_text = one_line(result.child_value("final_elapsed_time"));
    t.plan_class = one_line(result.child_value("plan_class"));
  } else {
    const ListedResult* result = find_all_result(c, task_name);
    if (!result) return kStateAvailable;
    if (result->state == kFilesUploading && !result->ready_to_report) return kStillUploading;
    if (result->state <= kFilesDownloaded && !result->ready_to_report) return kStillComputing;
    if (!result->ready_to_report || result->state != kFilesUploaded) return kStateAvailable;
    t.final_cpu_time_text = decimal_truncated(result->final_cpu_time);
    t.plan_class = one_line(result->plan_class);
    if (c.tables.Duree.find(task_name) == c.tables.Duree.end()) {
      t.final_elapsed_time_text = decimal_truncated(result->final_elapsed_time);
    }
  }
  complete_task_values(c, task_name);
  return kStateAvailable;
}

}  // namespace collector
