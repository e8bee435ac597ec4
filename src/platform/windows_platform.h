// The real platform on Windows: the socket library started with the platform, the system clock,
// Sleep, the processor count of GetSystemInfo and the display devices of EnumDisplayDevicesA,
// beside the common part (BoincPlatform).
#pragma once

#include "platform/boinc_platform.h"

namespace collector {

class WindowsPlatform : public BoincPlatform {
 public:
  // Starts Winsock (version 2.0) before anything else can open a socket; its result is not
  // examined: without it the first request to the client fails, and says so.
  WindowsPlatform();

  int64_t now() override;
  void sleep_ms(int64_t ms) override;
  int os_cpu_count() override;
  std::vector<DisplayDevice> display_devices() override;
};

}  // namespace collector
