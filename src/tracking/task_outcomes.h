// With "-a": every task the client ran, with its outcome. The active pass follows only the tasks
// it sees at a cycle, and the final capture completes only those uploaded while the client still
// holds them; this pass writes the rest from what the client still tells (its state, then its
// history of reported tasks, kept for an hour):
//   - an outcome record for each task just closed that did not end uploaded (compute error,
//     abort, upload failure) or was gone before its final values were captured;
//   - an unseen record for each task the client shows as ended, or as reported, whose end the
//     collector did not write: it started and ended between two cycles, was reported before a
//     cycle saw it, or was closed while still computing (suspended or preempted) and ended
//     unseen.
// Accounted remembers each task written, so it is written once, also across restarts; an entry
// goes once the client lists the task neither in its state file nor in its history.
#pragma once

#include <vector>

#include "store/tracking_tables.h"
#include "tracking/finished_tasks.h"
#include "tracking/services.h"

namespace collector {

// Runs after the finished-task pass of the same cycle, with the tasks it closed; the records
// carry the cycle's time.
void account_task_outcomes(Services& s, const CycleFacts& cycle, TrackingState& tables,
                           const std::vector<ClosedTask>& closed);

}  // namespace collector
