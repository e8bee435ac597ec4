// Everything the collector knows about tasks, projects, applications and files: named tables
// keyed by byte strings and iterated in byte-wise order (std::string compares its chars as
// unsigned bytes), plus the counter Last_new_wu. Sizes are bytes as doubles, times are seconds
// since 1970 (Last_new_wu as a 64-bit int). Twenty-five tables and Last_new_wu are saved in the
// cache file, and Accounted when the collector writes every task with its outcome.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace collector {

using TextTable = std::map<std::string, std::string>;
using RealTable = std::map<std::string, double>;
using CountTable = std::map<std::string, int32_t>;
using TextList = std::vector<std::string>;

struct TrackingState {
  // Saved in the cache file, in the file's order.
  TextTable Delai;
  TextTable Check;
  TextTable Conso;
  RealTable File;
  TextTable Upload;
  TextTable Download;
  TextTable Occupation;
  TextTable Result;
  TextTable Duree;
  CountTable Nb_file_result;
  RealTable Size_file_result;
  TextTable Dir;
  TextTable Dl_app;
  TextTable Project;
  RealTable Ecart_releve;
  RealTable Prochain_releve;
  CountTable New_wu;  // key word "New wu"
  int64_t Last_new_wu = 0;
  TextTable App;
  TextTable Version_platform;  // key word "Platform"
  TextList Active_project;
  RealTable Run;
  // Run key -> the task's resources text, as last written in its "resources" record.
  TextTable Resources;
  // Task name -> total size of its output files ("%f"), until its final capture uses it.
  TextTable Size_result;
  // "identity;resources" of each task executing in the latest cycle.
  TextList Active_tasks;
  // Task name -> arrival key of each task whose arrival New_wu counts and has not reported yet,
  // so that no task is counted twice, also once it is closed and the client still lists it.
  TextTable New_wu_tasks;
  // With "-a": task name -> the cycle time at which its end was written (its closing records
  // with or without an outcome record, or its unseen record), so that it is written once; kept
  // while the client still lists the task, in its state or its history of reported tasks.
  RealTable Accounted;
};

}  // namespace collector
