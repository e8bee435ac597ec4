// Measuring the processor clock: time-stamp counter ticks counted against a high-resolution
// counter of known frequency over a window of at least 10000 counts. Counters are unsigned
// 64-bit counts; the frequency is in counts per second; the result is in MHz.
#pragma once

#include <cstdint>
#include <functional>

namespace collector {

// The two counters the measure compares. A frequency of 0 means there is no high-resolution
// counter on this machine, and then nothing is read.
struct ClockCounters {
  std::function<uint64_t()> read_timestamp;  // the processor's time-stamp counter
  std::function<uint64_t()> read_counter;    // the high-resolution counter
  uint64_t counter_frequency = 0;            // counts of read_counter per second
};

// Smallest number of high-resolution counts the measure waits for (it spins, it does not sleep).
constexpr uint64_t kClockWindowCounts = 10000;

// Time-stamp ticks per microsecond, truncated toward zero: the clock in MHz. 0 without a
// counter, and 0 when the counters give a value that no 32-bit int can hold (a counter that
// went backwards or was reset during the window).
int measure_cpu_mhz(const ClockCounters& counters);

// The machine's own pair: RDTSC against, on Linux, CLOCK_MONOTONIC_RAW read in 100 ns ticks
// (frequency 10^7), and on Windows the performance counter (QueryPerformanceCounter, at the
// frequency QueryPerformanceFrequency gives). Off x86 there is no time-stamp counter and the
// frequency is 0.
ClockCounters machine_clock_counters();

}  // namespace collector
