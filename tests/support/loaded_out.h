// An out file as collector_ingest loads it: the task rows of a fresh database holding that file
// alone, for the end-to-end tests that hold what the database says against the records.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace collector {

struct LoadedTask {
  std::string status;                  // closed, running or seen
  int closing_records;                 // sets of closing records read
  std::string cpu_time, elapsed_time;  // final times as the database holds them, "-" for NULL
};

// Task name -> its row. problems gets "LINE: reason" for each line the load rejected; a file
// that did not load at all gives no task and its reason as the one problem.
std::map<std::string, LoadedTask> load_out_tasks(const std::string& out_text,
                                                 std::vector<std::string>* problems);

}  // namespace collector
