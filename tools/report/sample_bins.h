// The samples of tasks over their life, folded per application as they are read, so that the
// memory they take and the page they make stay the same whatever the number of tasks. A task's
// life is cut into kLifeBins equal shares; in each share a task counts once, with the mean of
// its samples there, so that a long task weighs no more than a short one. Values stay in the
// database's units: working set bytes, CPU time seconds, slot disk KiB.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace collector::report {

// Shares of 5% of a task's life: fine enough to show a working set that grows, coarse enough
// that tasks of twenty cycles or more have a sample in every share.
inline constexpr size_t kLifeBins = 20;

// One sample of a task, one per cycle it was sampled in ("task_sample"): NULL where the
// record left the value out.
struct TaskSample {
  std::optional<double> working_set;    // bytes
  std::optional<double> cpu_time;       // CPU time so far, seconds
  std::optional<double> slot_disk_kib;  // KiB
};

enum LifeMeasure : size_t { kWorkingSetLife, kCpuTimeLife, kSlotDiskLife, kLifeMeasures };

// An application's tasks over their life.
struct LifeBins {
  size_t tasks = 0;  // tasks that had samples
  // [measure][bin]: one value per task with a sample in that bin and measure.
  std::array<std::vector<std::vector<double>>, kLifeMeasures> values;
};

// The bin of sample `index` of a task's `count`: the sample sits at (index + 0.5) / count of the
// task's life, the middle of the share of its life it stands for (each sample is one cycle).
size_t life_bin(size_t index, size_t count, size_t bins);

// Adds one task's samples, in the order it was sampled, to life, cut into `bins` shares.
void add_task_life(const std::vector<TaskSample>& samples, size_t bins, LifeBins* life);

}  // namespace collector::report
