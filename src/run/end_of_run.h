// The end of the run: the summary records, a last checkpoint and the end of the BOINC task.
#pragma once

#include "run/collector.h"

namespace collector {

// Writes the summary and finishes the task through the platform (which does not return under
// a real BOINC runtime).
void end_of_run(Collector& c);

}  // namespace collector
