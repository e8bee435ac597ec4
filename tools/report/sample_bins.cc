/*
 * Folds each task into its application's LifeBins: add_task_life places every sample with life_bin
 * and appends one mean for each bin and measure that has values.
 */
#include "tools/report/sample_bins.h"

namespace collector::report {

namespace {

const std::optional<double>& measure_of(const TaskSample& s, size_t measure) {
  switch (measure) {
    case kWorkingSetLife:
      return s.working_set;
    case kCpuTimeLife:
      return s.cpu_time;
    default:
      return s.slot_disk_kib;
  }
}

}  // namespace

// Three samples in 20 bins land in bins 3, 10 and 16. The result stays below bins while index is
// below count, and count must not be 0.
size_t life_bin(size_t index, size_t count, size_t bins) {
  // floor((index + 0.5) / count * bins), in integers so that a sample on a bin's edge falls the
  // same way on every machine.
  return ((2 * index + 1) * bins) / (2 * count);
}

void add_task_life(const std::vector<TaskSample>& samples, size_t bins, LifeBins* life) {
  if (samples.empty() || bins == 0) return;
  ++life->tasks;
  for (size_t measure = 0; measure < kLifeMeasures; ++measure) {
    std::vector<std::vector<double>>& per_bin = life->values[measure];
    per_bin.resize(bins);
    std::vector<double> sum(bins, 0.0);
    std::vector<size_t> n(bins, 0);
    for (size_t i = 0; i < samples.size(); ++i) {
      const std::optional<double>& value = measure_of(samples[i], measure);
      // A sample without the value still holds its place in the task's life, so later ones do not
      // shift.
      if (!value) continue;
      size_t bin = life_bin(i, samples.size(), bins);
      sum[bin] += *value;
      ++n[bin];
    }
    for (size_t bin = 0; bin < bins; ++bin) {
      // A bin without values gets no entry rather than a 0.
      if (n[bin] > 0) per_bin[bin].push_back(sum[bin] / static_cast<double>(n[bin]));
    }
  }
}

}  // namespace collector::report
