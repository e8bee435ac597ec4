// What the real platform does the same way on Linux and on Windows: the BOINC runtime's calls,
// the diagnostics stream, the processor clock measured on the machine's counters and the launch
// of the sibling program gpu_detect. The clock, sleeping, the processor count and the display
// devices are each system's own (LinuxPlatform, WindowsPlatform).
#pragma once

#include "platform/platform.h"

namespace collector {

class BoincPlatform : public Platform {
 public:
  int boinc_init() override;
  void get_init_data(APP_INIT_DATA& data) override;
  void fraction_done(double fraction) override;
  void checkpoint_completed() override;
  void finish(int status) override;
  std::string msg_prefix() override;
  FILE* diagnostics() override;

  int measure_cpu_mhz() override;
  void run_gpu_detect() override;
};

}  // namespace collector
