#include "tracking/first_sight.h"

#include <sys/stat.h>

#include "client/client_state.h"
#include "tracking/task_text.h"

namespace collector {

namespace {
constexpr const char* kInputSizeFailed = "%s Erreur assignation taille wu\n";
constexpr const char* kDeadlineRecord = "%d;delai;%s;%s|%s;;%s;%s\n";
}  // namespace

void record_input_size(Collector& c, const std::string& task_name, const std::string& dir) {
  TaskContext& t = c.task;
  // A first sight retried after it was cut short finds its own files already accounted for:
  // measuring again would replace the task's input size with what is left, 0 at worst.
  if (c.tables.Download.find(task_name) != c.tables.Download.end()) return;
  pugi::xml_node workunit = find_workunit_node(c, t.wu_name);
  double total = 0.0;
  for (pugi::xml_node ref = workunit.child("file_ref"); ref; ref = ref.next_sibling("file_ref")) {
    std::string file_name = ref.child_value("file_name");
    t.file_path = dir + "/" + one_line(file_name);
    // A file already accounted for (for another task sharing the input) is not counted again.
    if (c.tables.File.find(t.file_path) != c.tables.File.end()) continue;
    struct stat info;
    if (stat((dir + "/" + file_name).c_str(), &info) != 0) {
      diag(c.platform, kInputSizeFailed, c.platform.msg_prefix().c_str());
      return;
    }
    double size = static_cast<double>(info.st_size);
    total += size;
    c.tables.File[t.file_path] = size;
  }
  c.tables.Download[task_name] = arrival_key(t) + ";" + six_decimals(total) + ";";
}

void record_deadline(Collector& c, const RESULT& r) {
  TaskContext& t = c.task;
  TrackingState& tables = c.tables;
  std::string deadline_text = decimal_truncated(r.report_deadline);
  t.received_time = r.received_time;
  t.received_time_text = decimal_truncated(r.received_time);
  if (t.received_time > static_cast<double>(tables.Last_new_wu)) {
    ++tables.New_wu[arrival_key(t)];
  }
  tables.Delai[t.result_name] = t.received_time_text + ";" + deadline_text;
  c.out.printf(kDeadlineRecord, c.last_cycle_time, t.project_name.c_str(), t.app_name.c_str(),
               tables.App[t.app_name].c_str(), t.received_time_text.c_str(), deadline_text.c_str());
}

}  // namespace collector
