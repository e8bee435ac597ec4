// How the tasks the client ran have ended, as the client still tells it: from its state (the
// client_state.xml file, or its full task list when the file cannot be had) while it holds a
// task, and from its history of reported tasks (get_old_results, kept for an hour) once the task
// is gone. Every field is a one-line text, empty when the source does not tell it: times in
// seconds since 1970 as whole seconds, CPU and elapsed seconds and sizes in bytes as "%f".
#pragma once

#include <string>
#include <vector>

#include "gui_rpc_client.h"
#include "text/records.h"

namespace collector {

struct TaskEnd {
  std::string name;
  std::string wu_name;
  std::string project_url;
  std::string app_name;  // from the history only; otherwise the workunit's, looked up by the caller
  std::string platform;
  std::string plan_class;
  std::string received_time;
  std::string report_deadline;
  std::string state;  // the client's number, as it wrote it
  std::string exit_status;
  std::string final_cpu_time;
  std::string final_elapsed_time;
  std::string input_bytes;   // the workunit's input files, as the client described them
  std::string output_bytes;  // the task's output files, as the client described them
  // Where the values were found: one of the catalogue's source words.
  const char* source = records::kFromStateFile;
  // The task has ended: a compute error, uploaded, aborted or an upload failure.
  bool ended = false;
};

// A task of the client's history.
TaskEnd history_task_end(const OLD_RESULT& old_result);

}  // namespace collector
