#include "tracking/first_sight.h"

#include "text/records.h"
#include "text/text.h"

namespace collector {

namespace {
constexpr const char* kInputSizeFailed = "%s Erreur assignation taille wu\n";
constexpr const char* kNoApplicationSize = "%s Erreur assignation taille application\n";
}  // namespace

void record_input_size(Services& s, TrackingState& tables, const TaskNames& task,
                       const std::vector<std::string>& input_files, const std::string& dir) {
  // A first sight retried after it was cut short finds its own files already accounted for:
  // measuring again would replace the task's input size with what is left, 0 at worst.
  if (tables.Download.find(task.result_name) != tables.Download.end()) return;
  double total = 0.0;
  for (const std::string& file_name : input_files) {
    std::string path_key = dir + "/" + one_line(file_name);
    // A file already accounted for (for another task sharing the input) is not counted again.
    if (tables.File.find(path_key) != tables.File.end()) continue;
    std::optional<double> size = s.disk.file_size(dir + "/" + file_name);
    if (!size) {
      diag(s.platform, kInputSizeFailed, s.platform.msg_prefix().c_str());
      return;
    }
    total += *size;
    tables.File[path_key] = *size;
  }
  tables.Download[task.result_name] = InputDownload{InputDownload::State::kAwaitingFinal,
                                                    task.arrival_key() + ";" + six_decimals(total)};
}

void record_application_size(Services& s, TrackingState& tables, const TaskNames& task,
                             const std::vector<std::string>& file_names, const std::string& dir) {
  if (tables.Dl_app.count(task.app_name) != 0) return;
  double total = 0.0;
  // The files on disk carry the client's own names.
  for (const std::string& name : file_names)
    total += s.disk.file_size(dir + "/" + name).value_or(0.0);
  if (total == 0.0) {
    diag(s.platform, kNoApplicationSize, s.platform.msg_prefix().c_str());
    return;
  }
  auto friendly = tables.App.find(task.app_name);
  tables.Dl_app[task.app_name] = one_line(
      format_text(records::kApplicationSize, task.project_name.c_str(), task.app_name.c_str(),
                  friendly == tables.App.end() ? "" : friendly->second.c_str(), total));
}

void record_deadline(Services& s, int64_t cycle_time, TrackingState& tables, const TaskNames& task,
                     const RESULT& r) {
  std::string deadline_text = decimal_truncated(r.report_deadline);
  std::string received_text = decimal_truncated(r.received_time);
  if (r.received_time > static_cast<double>(tables.Last_new_wu) &&
      tables.New_wu_tasks.find(task.result_name) == tables.New_wu_tasks.end()) {
    std::string arrival = task.arrival_key();
    ++tables.New_wu[arrival];
    tables.New_wu_tasks[task.result_name] = arrival;
  }
  tables.Delai[task.result_name] = received_text + ";" + deadline_text;
  s.out.printf(records::kDeadline, cycle_time, task.project_name.c_str(), task.app_name.c_str(),
               tables.App[task.app_name].c_str(), received_text.c_str(), deadline_text.c_str());
}

}  // namespace collector
