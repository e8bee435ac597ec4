// A platform for tests: a clock that only moves when the collector sleeps (or the test moves
// it), BOINC runtime calls recorded instead of made, fixed host facts, and diagnostics kept in
// memory with a fixed prefix "PFX:" so that whole lines can be compared; what is said on the
// terminal is kept in memory apart from them.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app_ipc.h"
#include "platform/platform.h"

namespace collector {

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;

  int64_t now() override { return clock; }
  void sleep_ms(int64_t ms) override;
  int boinc_init() override { return init_status; }
  void get_init_data(APP_INIT_DATA& data) override { data = init_data; }
  void fraction_done(double fraction) override { fractions.push_back(fraction); }
  void checkpoint_completed() override { ++checkpoints_completed; }
  void finish(int status) override {
    finished = true;
    finish_status = status;
  }
  std::string msg_prefix() override { return "PFX:"; }
  FILE* diagnostics() override { return diag_stream_; }
  FILE* terminal() override { return terminal_stream_; }
  int measure_cpu_mhz() override { return cpu_mhz; }
  int os_cpu_count() override { return cpu_count; }
  std::vector<DisplayDevice> display_devices() override { return devices; }
  void run_gpu_detect() override {
    ++gpu_detect_runs;
    if (on_gpu_detect) on_gpu_detect();
  }

  // Everything written to the diagnostics stream so far.
  std::string diagnostics_text();
  // Everything said on the terminal so far.
  std::string terminal_text();

  int64_t clock = 1700000000;
  std::vector<int64_t> sleeps_ms;  // every sleep asked for
  // Called after each sleep has moved the clock; lets a test act "during" the wait.
  std::function<void()> on_sleep;
  int init_status = 0;
  APP_INIT_DATA init_data;
  std::vector<double> fractions;
  int checkpoints_completed = 0;
  bool finished = false;
  int finish_status = -1;
  int cpu_mhz = 2400;
  int cpu_count = 4;
  std::vector<DisplayDevice> devices;
  int gpu_detect_runs = 0;
  std::function<void()> on_gpu_detect;

 private:
  FILE* diag_stream_;
  FILE* terminal_stream_;
};

}  // namespace collector
