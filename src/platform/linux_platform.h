// The real platform on Linux: the system clock, a sleep that outlasts the BOINC runtime's timer
// signals, the processor count and the PCI display controllers through libpci, beside the common
// part (BoincPlatform).
#pragma once

#include "platform/boinc_platform.h"

namespace collector {

class LinuxPlatform : public BoincPlatform {
 public:
  LinuxPlatform() = default;

  int64_t now() override;
  void sleep_ms(int64_t ms) override;
  int os_cpu_count() override;
  std::vector<DisplayDevice> display_devices() override;
};

}  // namespace collector
