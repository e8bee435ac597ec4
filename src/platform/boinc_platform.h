// What the real platform does the same way on Linux and on Windows: the BOINC runtime's calls,
// the diagnostics stream, the processor clock measured on the machine's counters and the launch
// of the sibling program gpu_detect. The clock, sleeping, the processor count and the display
// devices are each system's own (LinuxPlatform, WindowsPlatform).
#pragma once

#include "platform/platform.h"

namespace collector {

class BoincPlatform : public Platform {
 public:
  BoincPlatform() = default;
  ~BoincPlatform() override;
  BoincPlatform(const BoincPlatform&) = delete;
  BoincPlatform& operator=(const BoincPlatform&) = delete;

  // Keeps standard error for terminal() first: the runtime's start sends stderr to stderr.txt.
  int boinc_init() override;
  void get_init_data(APP_INIT_DATA& data) override;
  void fraction_done(double fraction) override;
  void checkpoint_completed() override;
  void finish(int status) override;
  std::string msg_prefix() override;
  FILE* diagnostics() override;
  // Standard error itself until boinc_init kept it apart.
  FILE* terminal() override;

  int measure_cpu_mhz() override;
  void run_gpu_detect() override;

 private:
  FILE* terminal_ = nullptr;
};

}  // namespace collector
