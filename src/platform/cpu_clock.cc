// Processor clock measure; see cpu_clock.h.
#include "platform/cpu_clock.h"

#include "text/text.h"

namespace collector {

int measure_cpu_mhz(const ClockCounters& counters) {
  const uint64_t frequency = counters.counter_frequency;
  if (frequency == 0) return 0;
  const uint64_t t0 = counters.read_timestamp();
  const uint64_t c0 = counters.read_counter();
  uint64_t c1;
  // Unsigned subtraction stays right across a counter wrap.
  do {
    c1 = counters.read_counter();
  } while (c1 - c0 < kClockWindowCounts);
  const uint64_t t1 = counters.read_timestamp();
  // Read again after t1, so both ends pair timestamp then counter and the delay between the reads
  // largely cancels.
  c1 = counters.read_counter();
  // 3000000 ticks over 10000 counts at 10000000 per second give 3000.
  const double mhz = static_cast<double>(t1 - t0) * static_cast<double>(frequency) /
                     static_cast<double>(c1 - c0) / 1000000.0;
  return truncate_int32_or_zero(mhz);
}

}  // namespace collector
