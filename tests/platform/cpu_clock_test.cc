// The processor clock measure: exact arithmetic on scripted counters, the order in which the
// counters are read, and a plausible value from this machine's own counters.
#include "platform/cpu_clock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace collector {
namespace {

// Counters that play back scripted values and log each read ("T" time-stamp, "C" counter).
struct ScriptedCounters {
  std::vector<uint64_t> timestamps;
  std::vector<uint64_t> counts;
  // Each read takes the next scripted value and moves its index on, so one script serves a single
  // measurement.
  size_t next_timestamp = 0;
  size_t next_count = 0;
  std::string reads;

  // The returned callbacks capture this, so the script must stay alive and in place for as long as
  // they may be called.
  ClockCounters counters(uint64_t frequency) {
    ClockCounters c;
    c.read_timestamp = [this] {
      reads += 'T';
      // at() throws once the script runs out, so a measurement that polls too often fails the test
      // instead of reading past the end.
      return timestamps.at(next_timestamp++);
    };
    c.read_counter = [this] {
      reads += 'C';
      return counts.at(next_count++);
    };
    c.counter_frequency = frequency;
    return c;
  }
};

struct ClockCase {
  const char* what;
  std::vector<uint64_t> timestamps;  // T0, T1
  // The last poll and the final C1 may differ. In the polling case 10099 is 9999 counts past C0 =
  // 100, so one more poll follows; 10100 ends the wait, and C1 = 12600 gives 12500 counts, or 1250
  // us. 3000000 ticks / 1250 us = 2400, where dividing by the last poll would give 3000.
  std::vector<uint64_t> counts;      // C0, the polls, the final C1
  uint64_t frequency;
  int expected_mhz;
  const char* expected_reads;
};

TEST(MeasureCpuMhz, ComputesTicksPerMicrosecondFromScriptedCounters) {
  const uint64_t kMax = UINT64_MAX;
  const ClockCase cases[] = {
      {"30 million ticks over 10000 counts at 10^7 counts/s",
       {1000, 30001000},
       {500, 10500, 10500},
       10000000,
       30000,
       "TCCTC"},
      {"2.4 GHz over 1 ms", {0, 2400000}, {0, 10000, 10000}, 10000000, 2400, "TCCTC"},
      {"truncated toward zero, not rounded",
       {0, 2999999},
       {0, 10000, 10000},
       10000000,
       2999,
       "TCCTC"},
      {"polls until the window reaches 10000 counts, then divides by the last read",
       {0, 3000000},
       {100, 5000, 10099, 10100, 12600},
       10000000,
       2400,
       "TCCCCTC"},
      {"a 3.579545 MHz performance counter",
       {0, 8000000},
       {0, 10000, 11000},
       3579545,
       2603,
       "TCCTC"},
      {"counter differences are unsigned across a wrap",
       {kMax - 99, 1900000},
       {kMax - 4999, 5000, 5000},
       10000000,
       1900,
       "TCCTC"},
      {"no high-resolution counter: nothing is read", {}, {}, 0, 0, ""},
      {"a time-stamp counter that went backwards gives no clock",
       {5000000, 1000},
       {0, 10000, 10000},
       10000000,
       0,
       "TCCTC"},
  };
  for (const ClockCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedCounters script;
    script.timestamps = c.timestamps;
    script.counts = c.counts;
    // The call also fills script.reads, so it has to come before the check of the read order.
    EXPECT_EQ(measure_cpu_mhz(script.counters(c.frequency)), c.expected_mhz);
    EXPECT_EQ(script.reads, c.expected_reads);
  }
}

TEST(MeasureCpuMhz, MachineCountersGiveAPlausibleClock) {
  const ClockCounters counters = machine_clock_counters();
#if defined(__x86_64__) || defined(__i386__)
  // Linux: 100 ns ticks of CLOCK_MONOTONIC_RAW; Windows: QueryPerformanceFrequency, 10 MHz on
  // Windows 10 and later and under wine.
  EXPECT_EQ(counters.counter_frequency, 10000000u);
  const int mhz = measure_cpu_mhz(counters);
  // The bounds are wide because the real value depends on the host.
  EXPECT_GT(mhz, 100);
  EXPECT_LT(mhz, 100000);
#else
  EXPECT_EQ(counters.counter_frequency, 0u);
  EXPECT_EQ(measure_cpu_mhz(counters), 0);
#endif
}

#ifndef _WIN32
TEST(MeasureCpuMhz, MachineCounterCountsHundredNanosecondTicks) {
  const ClockCounters counters = machine_clock_counters();
  // A frequency of 0 means there is no counter to compare, so the test leaves before calling
  // read_counter.
  if (counters.counter_frequency == 0) GTEST_SKIP() << "no time-stamp counter on this machine";
  timespec before;
  clock_gettime(CLOCK_MONOTONIC_RAW, &before);
  // Reading between the two clock_gettime calls brackets the tick count, whatever the delay
  // between them.
  const uint64_t ticks = counters.read_counter();
  timespec after;
  clock_gettime(CLOCK_MONOTONIC_RAW, &after);
  // Widening before the multiplication avoids overflow where tv_sec is 32 bits. The division drops
  // part ticks, so 250 ns counts as 2.
  const uint64_t low = uint64_t(before.tv_sec) * 10000000 + uint64_t(before.tv_nsec) / 100;
  const uint64_t high = uint64_t(after.tv_sec) * 10000000 + uint64_t(after.tv_nsec) / 100;
  // Equality is allowed because all three reads can fall within the same 100 ns tick.
  EXPECT_GE(ticks, low);
  EXPECT_LE(ticks, high);
}
#endif

}  // namespace
}  // namespace collector
