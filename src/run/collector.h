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
#include "tracking/services.h"

namespace collector {

// The command-line values and the bound file paths.
struct RunSettings {
  int32_t gui_rpc_port = 31416;
  int32_t cycle_period = 60;
  int32_t cycle_target = 180;
  double credit_per_cycle = 7.0;
  std::string boinc_dir;
  bool standalone = false;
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

  // Counters (cycle_count, last_cycle_time and run_start_time are saved in the checkpoint).
  int32_t cycle_count = 0;
  int64_t last_cycle_time = 0;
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
  int64_t now_time = 0;
  double claimed_cpus = 0.0;
  double correction_factor = 1.0;

  Services services() { return Services{platform, disk, gateway, client, out, settings.boinc_dir}; }
  // The facts the passes of the cycle under way work with.
  CycleFacts cycle_facts() const;
};

// The folder holding the client's slot folders: the parent of the collector's own slot under a
// client, the data folder's "slots" when standalone. Empty when it cannot be told.
std::string slots_directory(const RunSettings& settings, Disk& disk);

// Saves the counters into the checkpoint file (its logical name resolved anew through its soft
// link each time) and then rewrites the cache file. Returns 0 on success; 1 when "temp" cannot
// be written whole (nothing else is touched) or when the cache cannot be written (the checkpoint
// is then already replaced); the errno of a failed rename otherwise (the checkpoint and the cache
// are then untouched).
int save_checkpoint(Collector& c);

}  // namespace collector
