// Every record the collector writes into its output file "out", in one place: the format of each
// line and the function that writes it. Fields are separated by ";" (names inside a field by
// "|"); each record is one line. Most records start with the time of the cycle that wrote them,
// in seconds since 1970: a 64-bit int, written in decimal as "%d" wrote it before 2038. Lines that
// start with a message prefix ("%H:%M:%S (pid):") are written at start-up and at each cycle. The
// tools that read "out" use these same formats.
#pragma once

#include <cinttypes>
#include <string>

namespace collector::records {

// --- Opening block, once per process start (start_up) ---
// prefix, measured processor clock in MHz
constexpr const char* kMethod = "%s method 3;%d\n";
// planned length of the run in seconds: cycles x seconds per cycle
constexpr const char* kRunLength = "Longueur_wu;%d\n";
// credit per cycle, planned cycles
constexpr const char* kCredit = "Credit_cycle;%f;%d\n";

// --- Each cycle (run_one_cycle) ---
// prefix, cycle number
constexpr const char* kCycle = "%s cycle%d\n";

// --- Host survey, in the first whole cycle of a process (survey_host) ---
// host id at the project
constexpr const char* kHostId = "hostid;%d\n";
// processor model, processors the client counts, processors the system counts
constexpr const char* kProcessor = "p_model;%s;%d;%d\n";
// display device id ("PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx"), its name
constexpr const char* kDisplayDevice = "edd;%s;%s\n";
// vendor, device index, name, target code (-1 when the vendor has none), compute units, clock in
// MHz: written by gpu_detect into coproc.txt (gpu_record) and copied into "out", or for a
// version 6 client from its host description (write_version6_gpu_records)
constexpr const char* kGpu = "GPU;%s;%d;%s;%d;%d;%d\n";

}  // namespace collector::records

namespace collector {

// One display controller, as the host survey finds it and its kDisplayDevice record says it.
struct DisplayDevice {
  std::string device_id;  // PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx
  std::string name;       // from the PCI ID database (Linux) or the system (Windows)
};

}  // namespace collector

namespace collector::records {

// --- Active task pass ---
// cycle time, task name, task identity, the client's resources text; at first sight and whenever
// the resources text changes (write_resources_record)
constexpr const char* kResources = "%" PRId64 ";resources;%s;%s;%s\n";
// cycle time, project name, application name, friendly name, received time, deadline; once per
// task at first sight (record_deadline). The field after "|%s;" is always empty.
constexpr const char* kDeadline = "%" PRId64 ";delai;%s;%s|%s;;%s;%s\n";
// cycle time, project name, processor model, processors, measured MHz, host id at the project;
// once per project and run, at its first executing task (note_project_activity)
constexpr const char* kActiveProject = "%" PRId64 ";active_project;%s;%s;%d;%d;%s\n";
// master URL, project name; right after kActiveProject
constexpr const char* kProject = "projet;%s;%s\n";

// --- Closing records of a finished task, in this order (close_task) ---
// cycle time, "identity;output bytes;final CPU seconds"
constexpr const char* kUpload = "%" PRId64 ";upload;%s\n";
// cycle time, "project;app|friendly;input bytes;plan class;final CPU seconds"; for a task closed
// without its final capture "project;app|friendly;input bytes;" alone
constexpr const char* kDownload = "%" PRId64 ";download;%s\n";
// cycle time, workunit name, "identity;working set samples (bytes)"
constexpr const char* kConso = "%" PRId64 ";conso|%s;%s\n";
// cycle time, workunit name, "identity;CPU time|checkpoint CPU time samples (seconds)"
constexpr const char* kCheck = "%" PRId64 ";check|%s;%s\n";
// cycle time, "identity;slot disk samples (KiB)"
constexpr const char* kOccupation = "%" PRId64 ";occupation;%s\n";
// cycle time, workunit name, "identity;final CPU seconds;final elapsed seconds"
constexpr const char* kDuree = "%" PRId64 ";duree|%s;%s;\n";
// cycle time, task name, identity, cycles run (weighted), resources text
constexpr const char* kTaskRunWithResources = "%" PRId64 ";run;%s;%s;%d;%s;\n";
// the same without the resources text, when none was kept
constexpr const char* kTaskRun = "%" PRId64 ";run;%s;%s;%d;\n";

// --- Every task with its outcome, only with "-a" on the command line (account_task_outcomes) ---
// The identity is the five fields of a tracked task's: processor model, project name,
// "app|friendly", platform, plan class. The state is the client's number (3 compute error,
// 5 uploaded, 6 aborted, 7 upload failed), empty when the values come from the client's history
// of reported tasks; the exit status is the client's; final CPU and elapsed seconds as the client
// wrote them ("%f"). The source says where the values were found: "state" (client_state.xml),
// "list" (the client's full task list, when the file could not be had), "history" (get_old_results,
// the tasks reported in the client's last hour), or "none" (the client no longer knew the task:
// the four value fields are empty).
constexpr const char* kFromStateFile = "state";
constexpr const char* kFromTaskList = "list";
constexpr const char* kFromHistory = "history";
constexpr const char* kFromNowhere = "none";
// cycle time, task name, identity, state, exit status, final CPU, final elapsed, source: a
// tracked task closed in another state than uploaded, or gone before its final values were
// captured; once, in the cycle that wrote the task's closing records, after the closing records
// of every task that cycle closed
constexpr const char* kOutcome = "%" PRId64 ";outcome;%s;%s;%s;%s;%s;%s;%s\n";
// cycle time, task name, identity, received time, deadline, state, exit status, final CPU, final
// elapsed, input bytes, output bytes ("%f", from the client's file descriptions), source: a task
// the client lists as ended or reported whose end the collector did not follow (never tracked,
// or closed while the client still had it computing and ended between two cycles); once. Fields the
// client no longer knows are empty (a task known from the history alone has neither platform, plan
// class, times of arrival and deadline, nor sizes).
constexpr const char* kUnseen = "%" PRId64 ";unseen;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s;%s\n";

// --- End of run (recherche_new_wu, end_of_run) ---
// report time, "project;app|friendly", tasks received since the last report
constexpr const char* kNewTasks = "%" PRId64 ";New_wu;%s;%d\n";
// cycle time, "project;app|friendly;application bytes"
constexpr const char* kApplicationDownload = "%" PRId64 ";Dl_app;%s;\n";
// cycle time, run key ("task name;identity"), cycles run (weighted), resources text: the tasks
// still running at the end of the run
constexpr const char* kRunTotalWithResources = "%" PRId64 ";run;%s;%d;%s\n";
// the same without the resources text
constexpr const char* kRunTotal = "%" PRId64 ";run;%s;%d\n";
// "identity;resources" of each task executing in the last cycle
constexpr const char* kActiveTask = "Activetask\t%s\n";

// --- Values the records carry, composed when a task is first seen ---
// project name, application name, friendly name, application bytes: the Dl_app value
constexpr const char* kApplicationSize = "%s;%s|%s;%f";

}  // namespace collector::records
