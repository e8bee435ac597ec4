// The real platform on Linux: the system clock, a sleep that outlasts the BOINC runtime's timer
// signals, the BOINC API calls, the processor clock measured on the time-stamp counter, the PCI
// display controllers through libpci, and the launch of the sibling program gpu_detect.
#pragma once

#include "platform/platform.h"

namespace collector {

class LinuxPlatform : public Platform {
 public:
  LinuxPlatform() = default;

  int64_t now() override;
  void sleep_ms(int64_t ms) override;

  int boinc_init() override;
  void get_init_data(APP_INIT_DATA& data) override;
  void fraction_done(double fraction) override;
  void checkpoint_completed() override;
  void finish(int status) override;
  std::string msg_prefix() override;
  FILE* diagnostics() override;

  int measure_cpu_mhz() override;
  int os_cpu_count() override;
  std::vector<DisplayDevice> display_devices() override;
  void run_gpu_detect() override;
};

}  // namespace collector
