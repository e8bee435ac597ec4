// The machine's clock counters on Linux; see cpu_clock.h.
#include <time.h>

#include "platform/cpu_clock.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define COLLECTOR_HAVE_TSC 1
#endif

namespace collector {

ClockCounters machine_clock_counters() {
  ClockCounters counters;
#ifdef COLLECTOR_HAVE_TSC
  constexpr uint64_t kTicksPerSecond = 10000000;  // 100 ns ticks
  counters.read_timestamp = [] { return static_cast<uint64_t>(__rdtsc()); };
  // The raw monotonic clock is not slewed by NTP, so its ticks are as steady as the hardware
  // behind it, which is what a frequency reference needs.
  counters.read_counter = [] {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<uint64_t>(now.tv_sec) * kTicksPerSecond +
           static_cast<uint64_t>(now.tv_nsec) / 100;
  };
  counters.counter_frequency = kTicksPerSecond;
#endif
  return counters;
}

}  // namespace collector
