// The per-cycle pass over the client's active tasks. A task enters tracking here: at first
// sight its names are worked out through the client state and summed up in its identity text;
// afterwards only its project name and resources text are watched. Executing tasks are
// registered, reported per project and accounted.
#pragma once

#include <string>
#include <unordered_set>

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

struct ActivePass {
  // False when the client's active tasks could not be had: the finished-task pass is then
  // skipped for this cycle.
  bool listed = false;
  // The one-line names of the active tasks the client listed.
  std::unordered_set<std::string> active_names;
  // The processors the executing tasks claim, from the leading numbers of their resources texts.
  double claimed_cpus = 0.0;
};

// Asks the client for its active tasks and walks them.
ActivePass active_task_pass(Services& s, const CycleFacts& cycle, TrackingState& tables);

// The most processors one task is taken to claim: far beyond any host, and small enough that the
// claims of every task a client lists add up to a sum that any integer type holds.
constexpr double kMostClaimedProcessors = 1e6;

// The processors a task claims: the leading number of its resources text ("0.5 CPUs + 1
// NVIDIA GPU" claims 0.5; "1.2.3 x" claims 1.2), at most kMostClaimedProcessors.
double claimed_processors(const std::string& resources);

}  // namespace collector
