// The seam between the collector and the machine it runs on: the clock, sleeping, the BOINC
// runtime calls, the processor facts and the diagnostics stream. The collector's logic only ever
// goes through this interface, so a whole cycle can run in a test without waiting and without a
// BOINC runtime. Times are seconds since 1970 as 64-bit ints: past January 2038 they go on
// counting where a 32-bit time would turn negative.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text/records.h"

struct APP_INIT_DATA;

namespace collector {

class Platform {
 public:
  virtual ~Platform() = default;

  // time(), whole.
  virtual int64_t now() = 0;
  // Sleeps for the whole time asked, even when signals interrupt it.
  virtual void sleep_ms(int64_t ms) = 0;

  // BOINC runtime.
  virtual int boinc_init() = 0;
  virtual void get_init_data(APP_INIT_DATA& data) = 0;
  virtual void fraction_done(double fraction) = 0;
  virtual void checkpoint_completed() = 0;
  // Under a real runtime this never returns; a fake records the status and returns.
  virtual void finish(int status) = 0;
  // boinc_msg_prefix: "%H:%M:%S (pid):".
  virtual std::string msg_prefix() = 0;
  // Where diagnostics go (standard error, which the runtime sends to stderr.txt).
  virtual FILE* diagnostics() = 0;
  // The process's standard error as it was before boinc_init sent it to stderr.txt: the terminal
  // of a person who started a standalone run. Only a standalone run writes to it.
  virtual FILE* terminal() = 0;

  // Host facts.
  virtual int measure_cpu_mhz() = 0;
  virtual int os_cpu_count() = 0;
  virtual std::vector<DisplayDevice> display_devices() = 0;
  // Starts the sibling program gpu_detect in the working directory and waits for it.
  virtual void run_gpu_detect() = 0;
};

// Writes one diagnostic line (the format carries its own prefix "%s" and line end).
void diag(Platform& platform, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes one line to the terminal, after the program's name ("collector: "); the format carries
// no line end.
void say(Platform& platform, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace collector
