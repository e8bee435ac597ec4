// Each project is reported once per run, at its first executing task: the "active_project"
// record ties it to the host (processor model and count, measured clock in MHz, host id at the
// project), the "projet" record ties its name to its master URL.
#pragma once

#include "run/collector.h"

namespace collector {

void note_project_activity(Collector& c);

}  // namespace collector
