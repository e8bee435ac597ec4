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

// A task's Download value: the text of its "download" record, and whether the final capture has
// completed it.
struct InputDownload {
  enum class State {
    // text is "project;app|friendly;input bytes"; the final capture adds the plan class and the
    // final CPU time.
    kAwaitingFinal,
    // text is the record's whole field.
    kComplete,
    // An older collector could not tell the input size: the task has no download record.
    kSizeUnknown,
  };
  State state = State::kAwaitingFinal;
  std::string text;

  bool operator==(const InputDownload&) const = default;
};
using DownloadTable = std::map<std::string, InputDownload>;

// The field of a task's "download" record, and its value in the cache: a value still awaiting
// its final capture ends with the ";" that the plan class follows.
inline std::string download_field(const InputDownload& download) {
  return download.state == InputDownload::State::kAwaitingFinal ? download.text + ";"
                                                                : download.text;
}

struct TrackingState {
  // Saved in the cache file, in the file's order. Each table is named by its key word in the
  // cache file, in the format's own (French) words; N is a task name.
  // N -> "received time;deadline", whole seconds: when the task arrived and when it is due.
  TextTable Delai;
  // N -> "identity;CPU time|checkpoint CPU time;...": the task's CPU time samples, seconds.
  TextTable Check;
  // N -> "identity;working set;...": the task's working-set samples, bytes ("consumption").
  TextTable Conso;
  // Path of an input file in a project folder -> its size: each input counted for one task only.
  RealTable File;
  // N -> "identity;output bytes;final CPU seconds": what the task sent back, once captured.
  TextTable Upload;
  // N -> "project;app|friendly;input bytes;" and, once captured, "plan class;final CPU seconds".
  DownloadTable Download;
  // N -> "identity;slot disk;...": the task's slot disk samples, KiB ("occupancy").
  TextTable Occupation;
  // N -> the task's identity text; an entry means the task is followed.
  TextTable Result;
  // N -> "identity;final CPU seconds;final elapsed seconds": the task's final times ("duration").
  TextTable Duree;
  // N -> one more than the highest index of the task's output files found so far.
  CountTable Nb_file_result;
  // Output file key N_i -> its last known size.
  RealTable Size_file_result;
  // N -> the task's project folder.
  TextTable Dir;
  // Application name -> "project;app|friendly;bytes": the size of its files ("downloaded app").
  TextTable Dl_app;
  // Project master URL -> project name.
  TextTable Project;
  // N -> the interval between two samples of the task, seconds ("sampling gap").
  RealTable Ecart_releve;
  // N -> when the task's next sample is due, seconds since 1970 ("next sampling").
  RealTable Prochain_releve;
  // Arrival key "project;app|friendly" -> tasks received since the last count of new tasks.
  CountTable New_wu;  // key word "New wu"
  // When new tasks were last counted: tasks received later are new.
  int64_t Last_new_wu = 0;
  // Application name -> its user-friendly name.
  TextTable App;
  // Version key (application name, "_", version number) -> the platform of that version.
  TextTable Version_platform;  // key word "Platform"
  // Names of the projects already reported in this run by an "active_project" record.
  TextList Active_project;
  // Run key "N;identity" -> cycles the task executed, weighted by the correction factor.
  RealTable Run;
  // Run key -> the task's resources text, as last written in its "resources" record.
  TextTable Resources;
  // Task name -> total size of its output files ("%f"), until its final capture uses it.
  TextTable Size_result;
  // "identity;resources" of each task executing in the latest cycle.
  TextList Active_tasks;
  // Task name -> arrival key of each task whose arrival was counted since Last_new_wu, so that no
  // task is counted twice, also once it is closed and the client still lists it.
  TextTable New_wu_tasks;
  // With "-a": task name -> the cycle time at which its end was written (its closing records
  // with or without an outcome record, or its unseen record), so that it is written once; kept
  // while the client still lists the task, in its state or its history of reported tasks.
  RealTable Accounted;
};

}  // namespace collector
