// The machine's clock counters on Windows; see cpu_clock.h.
#include <windows.h>
#include <x86intrin.h>

#include "platform/cpu_clock.h"

namespace collector {

ClockCounters machine_clock_counters() {
  ClockCounters counters;
  LARGE_INTEGER frequency;
  // Without a performance counter the frequency stays 0 and the measure reads nothing.
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return counters;
  counters.read_timestamp = [] { return static_cast<uint64_t>(__rdtsc()); };
  counters.read_counter = [] {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<uint64_t>(count.QuadPart);
  };
  counters.counter_frequency = static_cast<uint64_t>(frequency.QuadPart);
  return counters;
}

}  // namespace collector
