// What the lines of a collector "out" file say, one value per record the collector writes (see
// text/records.h), as the reader hands them on. Times are seconds since 1970, CPU and elapsed
// times seconds, sizes bytes except the slot disk in KiB. A field the collector left empty, or
// that does not read as a number where one belongs, is std::nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace collector::outfile {

// The five names every task record carries, in this order: "p_model;project;app|friendly;
// platform;plan_class".
struct Identity {
  std::string p_model;
  std::string project;
  std::string application;
  std::string friendly_name;
  std::string platform;
  std::string plan_class;
  bool operator==(const Identity&) const = default;
};

// --- Opening block, once per process start ---
struct ProcessStart {
  std::string clock;  // "HH:MM:SS", the host's local time
  int64_t pid = 0;
  int64_t mhz = 0;  // measured processor clock
};
struct RunLength {
  int64_t seconds = 0;  // planned cycles x seconds per cycle
};
struct CreditPerCycle {
  double credit = 0;
  int64_t planned_cycles = 0;
};

struct CycleStart {
  std::string clock;
  int64_t pid = 0;
  int64_t number = 0;
};

// --- Host survey ---
struct HostId {
  int64_t host_id = 0;
};
struct Processor {
  std::string model;
  int64_t client_cpus = 0;
  int64_t os_cpus = 0;
};
struct DisplayDevice {
  std::string device_id;
  std::string name;
};
struct Gpu {
  std::string vendor;
  int64_t index = 0;
  std::string name;
  int64_t target = 0;
  int64_t compute_units = 0;
  int64_t clock_mhz = 0;
};

// --- Active task pass ---
// A "resources" record, with the "delai" record written just before it at the task's first
// sight (a delai names no task: it belongs to the resources record that follows it).
struct TaskSeen {
  int64_t time = 0;
  std::string task;
  Identity identity;
  std::string resources;
  bool first_sight = false;  // a delai record came with it
  std::optional<int64_t> received;
  std::optional<int64_t> deadline;
};
struct ProjectActive {
  int64_t time = 0;
  std::string project;
  std::string p_model;
  int64_t cpus = 0;
  int64_t mhz = 0;
  std::string project_host_id;
};
struct ProjectUrl {
  std::string url;
  std::string project;
};

// One CPU time sample of a "check" record.
struct CpuSample {
  std::optional<double> cpu_time;
  std::optional<double> checkpoint_cpu_time;
  bool operator==(const CpuSample&) const = default;
};

// The closing records of one finished task, read as one: upload, download, conso, check,
// occupation, duree and run come in this order, each at most once and any of them may be
// missing.
struct TaskClosed {
  int64_t time = 0;
  std::string task;      // from the run record; empty when the group came without one
  std::string workunit;  // from conso, check or duree; empty when none came
  Identity identity;     // from the run record, else from the other records
  std::optional<double> input_bytes;
  std::optional<double> output_bytes;
  std::optional<double> cpu_time;      // final CPU time: duree, else upload or download
  std::optional<double> elapsed_time;  // duree
  std::vector<std::optional<double>> working_set;
  std::vector<CpuSample> cpu;
  std::vector<std::optional<double>> slot_disk_kib;
  std::optional<int64_t> cycles_run;  // run record: cycles weighted by the task's CPU share
  std::string resources;              // run record, empty when it had none
  int records = 0;                    // lines read into this value
};

// --- Every task with its outcome, only with "-a" on the collector's command line ---
// Where the client's values of an outcome or unseen record were found: its state file, its
// full task list, its history of reported tasks, or nowhere (the client no longer knew the task).
enum class OutcomeSource { kState, kList, kHistory, kNone };
// The word each source is written as, "state", "list", "history" and "none"; nothing for
// another word.
std::optional<OutcomeSource> outcome_source_of(std::string_view word);
const char* outcome_source_word(OutcomeSource source);

// How the client says a task ended. Unlike the other records, a number field that holds text
// which does not read as a number makes the line damaged (Rejected); an empty one is nullopt.
struct TaskEndValues {
  std::optional<int64_t> state;        // the client's: 3 compute error, 5 uploaded, 6 aborted,
                                       // 7 upload failed; none from the history
  std::optional<int64_t> exit_status;  // the client's, negative for its own errors
  std::optional<double> cpu_time;      // final CPU time
  std::optional<double> elapsed_time;  // final elapsed time
  OutcomeSource source = OutcomeSource::kNone;
  bool operator==(const TaskEndValues&) const = default;
};

// An "outcome" record: a tracked task closed in another state than uploaded, or gone before its
// final values were captured. The collector writes it in the cycle that closed the task, after
// the closing records of every task that cycle closed; it stands on its own.
struct TaskOutcome {
  int64_t time = 0;
  std::string task;
  Identity identity;
  TaskEndValues end;
  bool operator==(const TaskOutcome&) const = default;
};

// An "unseen" record: a task the client ran that the collector never tracked. The names and
// values the client no longer knew are empty (a task known from the history alone has neither
// platform, plan class, received time, deadline nor sizes).
struct TaskUnseen {
  int64_t time = 0;
  std::string task;
  Identity identity;
  std::optional<int64_t> received;
  std::optional<int64_t> deadline;
  TaskEndValues end;
  std::optional<double> input_bytes;   // the workunit's input files, as the client describes them
  std::optional<double> output_bytes;  // the task's output files
  bool operator==(const TaskUnseen&) const = default;
};

// --- End of run ---
struct NewTasks {
  int64_t time = 0;
  std::string project;
  std::string application;
  std::string friendly_name;
  int64_t count = 0;
};
struct ApplicationDownload {
  int64_t time = 0;
  std::string project;
  std::string application;
  std::string friendly_name;
  std::optional<double> bytes;
};
// A task still running when the run ended.
struct TaskRunningAtEnd {
  int64_t time = 0;
  std::string task;
  Identity identity;
  std::optional<int64_t> cycles_run;
  std::string resources;
};
struct ActiveAtEnd {
  Identity identity;
  std::string resources;
};

// A line that is no record the collector writes, or a record whose fields do not fit it.
struct Rejected {
  std::string reason;
};

using Record = std::variant<ProcessStart, RunLength, CreditPerCycle, CycleStart, HostId, Processor,
                            DisplayDevice, Gpu, TaskSeen, ProjectActive, ProjectUrl, TaskClosed,
                            TaskOutcome, TaskUnseen, NewTasks, ApplicationDownload,
                            TaskRunningAtEnd, ActiveAtEnd, Rejected>;

}  // namespace collector::outfile
