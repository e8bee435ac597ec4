// Reads the text of a collector "out" file back into what it says about the run, the host, the
// projects and each task, and lays that out as plain text for a person to read. Times are
// seconds since 1970, CPU and elapsed times seconds, sizes bytes except the slot disk in KiB.
#pragma once

#include <string>
#include <vector>

namespace collector {

struct TaskSummary {
  // The result name from the task's run record, or the workunit name + "_?" when its closing
  // records came without one ("?" when none of them named the workunit either).
  std::string name;
  std::string project;
  std::string application;  // "app|friendly name" as in the records
  std::string plan_class;
  std::string resources;  // "1 CPUs", "2 CPUs"; empty when not known
  // Final CPU seconds from the duree record, else from the upload or download record (all three
  // carry the client's final value); -1 unknown.
  double cpu_time = -1;
  double elapsed_time = -1;
  double peak_working_set = -1;    // bytes, the largest conso sample
  double peak_slot_disk_kib = -1;  // KiB, the largest occupation sample
  double input_bytes = -1;         // download record
  double output_bytes = -1;        // upload record
  // From the delai record written right before the task's first resources record; 0 unknown.
  long received = 0, deadline = 0;
  bool finished = false;  // closed by the finished-task records during the run
};

struct HostSummary {
  int host_id = 0;
  std::string p_model;
  int client_ncpus = 0;  // CPUs as the client reports them
  int os_ncpus = 0;      // CPUs as the system reports them
  // Of the last host survey only: a restart surveys the host again.
  std::vector<std::string> display_devices;  // "id name" of each edd record
  std::vector<std::string> gpus;             // each "GPU;..." line as written
};

struct ProjectSummary {
  std::string name, url, host_id;
  int mhz = 0;
};

struct OutSummary {
  int cycles = 0;          // cycle records, repeats after a restart included
  int last_cycle = 0;      // highest cycle number seen
  int process_starts = 0;  // "method 3" records
  HostSummary host;
  std::vector<ProjectSummary> projects;  // in order of appearance
  // Finished tasks in the order they were closed, then the tasks still running at the end of
  // the run (finished = false) in the order they were first seen.
  std::vector<TaskSummary> tasks;
  bool run_ended = false;  // end-of-run run records or Activetask lines were seen
};

// Read by the out-file reader (outfile/out_reader.h). Lines that are no record the collector
// writes, or a record whose fields do not fit it, are skipped, though like any other line they
// end the closing records of a task read so far; a last line without its line feed was cut short
// while being written and is skipped too. Names are taken to hold no ";", as the records cannot
// tell such a ";" from a separator.
OutSummary summarize_out(const std::string& out_text);

// Fits a 100-column terminal for usual names; "-" stands for an unknown value. Deadlines are
// shown in UTC whatever the local time zone, working sets in MB of 1048576 bytes.
std::string format_summary(const OutSummary& summary);

}  // namespace collector
