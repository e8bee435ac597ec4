// The real platform on Linux; see linux_platform.h.
#include "platform/linux_platform.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <iterator>

#include "platform/display_devices.h"

namespace collector {

int64_t LinuxPlatform::now() { return static_cast<int64_t>(time(nullptr)); }

void LinuxPlatform::sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  // After boinc_init the runtime raises SIGALRM ten times a second, which cuts relative sleeps
  // short; sleeping to an absolute deadline and resuming after each interruption does not drift.
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(ms / 1000);
  deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

int LinuxPlatform::os_cpu_count() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }

std::vector<DisplayDevice> LinuxPlatform::display_devices() {
  return enumerate_display_devices(
      "/sys", first_readable_file({std::begin(kPciIdsFiles), std::end(kPciIdsFiles)}));
}

}  // namespace collector
