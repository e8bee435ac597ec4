// The project the collector observes in the sandbox: one fictitious project on loopback whose
// applications are the science app (a 1-CPU version and a 2-CPU "mt" version) and the collector
// itself, with a few science jobs seeded and more queued so that work keeps flowing while the
// collector runs. Times in seconds, sizes in bytes.
#pragma once

#include <string>

#include "sandbox/project.h"

namespace collector {

// Indexes of the application versions, as JobSpec::app_version takes them.
inline constexpr int kScienceVersion = 0;
inline constexpr int kScienceMtVersion = 1;
inline constexpr int kCollectorVersion = 2;

// The collector's own job and result.
inline constexpr const char* kCollectorJob = "observe";
inline constexpr const char* kCollectorResult = "observe_0";

struct ObservedProjectOptions {
  int client_port = 0;    // the GUI RPC port the collector is told with "-p"
  int cycle_seconds = 5;  // "-c"
  int cycles = 12;        // "-n"
  int seeded_jobs = 3;    // science jobs in the data folder before the client starts
  int queued_jobs = 40;   // science jobs the scheduler hands out as new work
  // Every `mt_every`-th science job runs the 2-CPU version (0: none).
  int mt_every = 4;
  // CPU seconds of the shortest science job; others run up to twice as long. The client reports
  // no working set for the first ten seconds of a task.
  double job_seconds = 3;
  // The collector's deadline, days from now; within a day of it the collector's finish gate
  // never extends the run.
  double collector_deadline_days = 3;
  // The collector also writes every task with its outcome ("-a").
  bool all_tasks = false;
};

ProjectSpec observed_project(const ObservedProjectOptions& options);

// The n-th science job (n from 1): CPU seconds, memory, input and outputs vary with n.
JobSpec science_job(int n, const ObservedProjectOptions& options);

}  // namespace collector
