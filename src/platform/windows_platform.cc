// The real platform on Windows; see windows_platform.h.
#include "platform/windows_platform.h"

// winsock2.h first: windows.h would otherwise bring the old winsock.h, which clashes with it.
#include <winsock2.h>
//
#include <windows.h>

#include <ctime>

namespace collector {

namespace {

// The size of the record EnumDisplayDevicesA fills: the call checks it.
static_assert(sizeof(DISPLAY_DEVICEA) == 424);

// Sleep takes a DWORD of milliseconds, INFINITE (all ones) among them.
constexpr int64_t kLongestSleepMs = 0x7FFFFFFF;

}  // namespace

WindowsPlatform::WindowsPlatform() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 0), &data);
}

int64_t WindowsPlatform::now() { return static_cast<int64_t>(time(nullptr)); }

// The BOINC runtime's timer is a thread of its own on Windows: nothing cuts a Sleep short.
void WindowsPlatform::sleep_ms(int64_t ms) {
  while (ms > 0) {
    const int64_t part = ms < kLongestSleepMs ? ms : kLongestSleepMs;
    Sleep(static_cast<DWORD>(part));
    ms -= part;
  }
}

int WindowsPlatform::os_cpu_count() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return static_cast<int>(info.dwNumberOfProcessors);
}

// Device 0, 1, 2, ... until the call finds no more; a device without an id is left out but the
// enumeration goes on. One record serves every call, its size set once.
std::vector<DisplayDevice> WindowsPlatform::display_devices() {
  std::vector<DisplayDevice> devices;
  DISPLAY_DEVICEA device = {};
  device.cb = sizeof device;
  for (DWORD index = 0; EnumDisplayDevicesA(nullptr, index, &device, 0); ++index) {
    if (device.DeviceID[0] == '\0') continue;
    devices.push_back({device.DeviceID, device.DeviceString});
  }
  return devices;
}

}  // namespace collector
