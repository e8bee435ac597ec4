// The one state object of a collector process: run settings, counters, tracking tables, the
// task being handled, the host facts, the client's answers and the open output file. Every
// operation of the collector is a plain function over it; tests build a fresh one around a fake
// platform. Times are seconds since 1970 as 32-bit signed ints; differences of times are taken
// in 64 bits so that a clock set back or far ahead cannot overflow them.
#pragma once

#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "app_ipc.h"
#include "client/listed_results.h"
#include "client/state_index.h"
#include "gui_rpc_client.h"
#include "platform/platform.h"
#include "run/report_file.h"
#include "store/tracking_tables.h"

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

struct HostFacts {
  int32_t host_id = 0;
  std::string p_model;
  int32_t p_ncpus = 0;
  int32_t os_cpu_count = 0;
  bool complete() const { return !p_model.empty() && host_id != 0; }
};

// Text fields of the task being handled by a pass.
struct TaskContext {
  std::string result_name;
  std::string wu_name;
  std::string project_url;
  std::string project_name;
  std::string app_name;
  std::string app_friendly_name;
  int version_num = 0;
  std::string version_num_text;
  std::string platform;
  std::string plan_class;
  double received_time = 0.0;
  std::string received_time_text;
  bool non_cpu_intensive = false;
  std::string hostid;
  std::string file_path;
  std::string final_cpu_time_text;
  std::string final_elapsed_time_text;
};

// The client's latest answers, each overwritten by the request that fills it. The RESULTS and
// CC_STATE holders are reused for every request: libboinc clears them before filling, and they
// have no destructor of their own, so they are cleared when the collector is destroyed.
struct ClientAnswers {
  CC_STATUS status;
  HOST_INFO host_info;
  RESULTS active;
  ListedResults all;
  CC_STATE state;
  ~ClientAnswers() {
    active.clear();
    all.clear();
    state.clear();
  }
};

struct Collector {
  explicit Collector(Platform& p) : platform(p) {}
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  Platform& platform;
  RunSettings settings;
  APP_INIT_DATA init_data;

  // Counters (cycle_count, last_cycle_time and run_start_time are saved in the checkpoint).
  int32_t cycle_count = 0;
  int32_t last_cycle_time = 0;
  int32_t run_start_time = 0;
  int32_t last_failure_time = 0;
  // Longest wait, in seconds, for the client to take a request or send a part of its answer:
  // a client that accepts the connection and then hangs must not hang the collector with it.
  int request_timeout_seconds = 30;

  TrackingState tables;
  TaskContext task;
  HostFacts host;
  ReportFile out;
  ClientAnswers client;

  // The client's full state, loaded at most once per cleared state_loaded.
  pugi::xml_document state_document;
  bool state_loaded = false;
  std::string state_source;
  // The lookups' index of the state, rebuilt for each load of it.
  StateIndex state_index;

  // Cycle driver values.
  int32_t now_time = 0;
  double claimed_cpus = 0.0;
  double correction_factor = 1.0;
};

}  // namespace collector
