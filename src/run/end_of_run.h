// The end of the run: the summary records, a last checkpoint and the end of the BOINC task.
#pragma once

#include "run/collector.h"

namespace collector {

// The exit status of a standalone run that asked the client and never had an answer.
constexpr int kClientNeverReached = 3;

// Writes the summary and finishes the task through the platform (which does not return under
// a real BOINC runtime), with status 0, or kClientNeverReached (said on the terminal too) for a
// standalone run that never reached the client. Returns that status.
int end_of_run(Collector& c);

}  // namespace collector
