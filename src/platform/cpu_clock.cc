// Processor clock measure; see cpu_clock.h.
#include "platform/cpu_clock.h"

#include <time.h>

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define COLLECTOR_HAVE_TSC 1
#endif

namespace collector {

namespace {

constexpr uint64_t kTicksPerSecond = 10000000;  // 100 ns ticks

// Truncation toward zero to a 32-bit int; values outside its range (or not numbers) have no
// meaningful truncation and the conversion itself would be undefined, so they give 0.
int truncate_to_int32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) return 0;
  return static_cast<int>(std::trunc(value));
}

}  // namespace

int measure_cpu_mhz(const ClockCounters& counters) {
  const uint64_t frequency = counters.counter_frequency;
  if (frequency == 0) return 0;
  const uint64_t t0 = counters.read_timestamp();
  const uint64_t c0 = counters.read_counter();
  uint64_t c1;
  do {
    c1 = counters.read_counter();
  } while (c1 - c0 < kClockWindowCounts);
  const uint64_t t1 = counters.read_timestamp();
  c1 = counters.read_counter();
  const double mhz = static_cast<double>(t1 - t0) * static_cast<double>(frequency) /
                     static_cast<double>(c1 - c0) / 1000000.0;
  return truncate_to_int32(mhz);
}

ClockCounters machine_clock_counters() {
  ClockCounters counters;
#ifdef COLLECTOR_HAVE_TSC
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
