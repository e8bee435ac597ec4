// The one state object of a collector process: run settings, counters, tracking tables, host
// facts, the client's gateway and state, and the open output file. The run's operations are
// plain functions over it; the passes below it get only the parts they work with. Tests build a
// fresh one around a fake platform. Times are seconds since 1970 as 64-bit signed ints; a
// difference of times saturates, so that a clock set back or far ahead, or a damaged checkpoint,
// cannot overflow it.
#pragma once

#include <cstdint>
#include <string>

#include "app_ipc.h"
#include "client/client_state.h"
#include "client/rpc_gateway.h"
#include "gui_rpc_client.h"
#include "platform/disk.h"
#include "platform/platform.h"
#include "store/report_file.h"
#include "store/tracking_tables.h"
#include "text/status.h"
#include "tracking/services.h"

namespace collector {

// The writes of one file as they fail and recover: the first failure after a success starts a
// stretch of failures, which is reported once, however long it lasts.
class FailureStretch {
 public:
  // Takes the outcome of the latest write; true when it starts a stretch, and so is to be told.
  bool starts(const Status& outcome) {
    bool first = !outcome.ok() && !failing_;
    failing_ = !outcome.ok();
    return first;
  }

 private:
  bool failing_ = false;
};

// The command-line values and the bound file paths.
struct RunSettings {
  int32_t gui_rpc_port = 31416;
  int32_t cycle_period = 60;
  int32_t cycle_target = 180;
  double credit_per_cycle = 7.0;
  std::string boinc_dir;
  bool standalone = false;
  // "-a": also every task the client ran that the collector did not follow to its end, and the
  // outcome of each task it followed that did not end uploaded.
  bool all_tasks = false;
  std::string output_path = "out";
  std::string checkpoint_path = "checkpoint";
  std::string cache_path;
  std::string coproc_path;
};

struct Collector {
  Collector(Platform& p, Disk& d) : platform(p), disk(d), gateway(p, settings.gui_rpc_port) {}
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  Platform& platform;
  Disk& disk;
  RunSettings settings;
  APP_INIT_DATA init_data;

  // Counters (saved in the checkpoint; a restart takes up the first two).
  int32_t cycle_count = 0;
  int64_t last_cycle_time = 0;
  // When this process started its run: set by start-up, never restored.
  int64_t run_start_time = 0;

  TrackingState tables;
  HostFacts host;
  ReportFile out;
  RpcGateway gateway;
  ClientState client;
  // The client's answers about itself, overwritten by the request that fills them.
  CC_STATUS status;
  HOST_INFO host_info;

  // Cycle driver values.
  double claimed_cpus = 0.0;
  double correction_factor = 1.0;

  // The run's end was committed by an earlier process: nothing is left to do but finish.
  bool run_ended = false;
  // The writes of "out", and the commits, each reported once per stretch of failures.
  FailureStretch output_failures;
  FailureStretch commit_failures;

  Services services() { return Services{platform, disk, gateway, client, out, settings.boinc_dir}; }
  // The facts the passes of the cycle under way work with; now is the clock the tasks are sampled
  // by.
  CycleFacts cycle_facts(int64_t now) const;
};

// The folder holding the client's slot folders: the parent of the collector's own slot under a
// client, the data folder's "slots" when standalone. Empty when it cannot be told.
std::string slots_directory(const RunSettings& settings, Disk& disk);

// Flushes the output file, reporting a failure on standard error once per stretch of them (the
// records stay in memory for the next flush). Fails with the errno of the failed step.
Status flush_output(Collector& c);

// Flushes the output file at a flush point inside a cycle and goes on whatever came of it: a
// failure is told by flush_output, the records wait for the next flush, and the commit that ends
// the cycle is the step that stops on it.
void flush_and_go_on(Collector& c);

// Commits what the run has done so far: the cycle just run, or with run_ended the end of the
// run. Steps, in this order:
//   1. "out" is flushed and synced: every record of the cycle is on disk;
//   2. the cache is replaced with the tables and a commit mark: this output file's path, the
//      cycle count and start, the length of "out" now, and whether the run has ended;
//   3. the checkpoint is replaced with the counters (its logical name resolved anew through its
//      soft link each time).
// The cache is the commit point. A start that finds a mark for its own output file cuts "out"
// back to the marked length and goes on from the marked cycle with the cache's tables; the
// checkpoint then only confirms it, and is one cycle behind when a kill fell between 2 and 3.
// Without such a mark (a cache written by an older collector, or none) a start goes by the
// checkpoint as it always did. A failed step stops the commit and is reported once per stretch
// of failures; the next commit writes everything again, so nothing is skipped. Fails with the
// errno of the failed step.
Status commit_run(Collector& c, bool run_ended);

}  // namespace collector
