// What the task passes work with besides the tables: the machine, its disk, the client (its
// gateway and its state) and the output file, by reference; the facts of the host and of the
// cycle under way, by value. Times are seconds since 1970 as 64-bit ints.
#pragma once

#include <cstdint>
#include <string>

#include "client/client_state.h"
#include "client/rpc_gateway.h"
#include "platform/disk.h"
#include "platform/platform.h"
#include "store/report_file.h"

namespace collector {

struct Services {
  Platform& platform;
  Disk& disk;
  RpcGateway& gateway;
  ClientState& client;
  ReportFile& out;
  // The observed client's data folder.
  const std::string& boinc_dir;

  StateOrigin origin() const { return StateOrigin{platform, disk, gateway, boinc_dir}; }
};

struct HostFacts {
  int32_t host_id = 0;
  std::string p_model;
  int32_t p_ncpus = 0;
  int32_t os_cpu_count = 0;
  bool complete() const { return !p_model.empty() && host_id != 0; }
};

struct CycleFacts {
  // Start of the cycle: the time the records of the cycle carry.
  int64_t cycle_time = 0;
  // The clock as the cycle driver read it when it found the cycle due: tasks are sampled by it.
  int64_t now = 0;
  // The weight of one cycle in a task's run value: below 1 when the tasks claim more processors
  // than the system has.
  double correction_factor = 1.0;
  HostFacts host;
  // The folder holding the client's slot folders; empty when it cannot be told.
  std::string slots_dir;
};

}  // namespace collector
