// The host survey: host id, processor model and counts, display adapters and graphics
// processors, written once per process in its first cycle (and retried while the host facts are
// incomplete).
#pragma once

#include "run/collector.h"

namespace collector {

// Fills c.host and writes the survey records. Returns false when the host facts are incomplete
// (no processor model or host id 0): nothing is written then, and the cycle is cut short.
bool survey_host(Collector& c);

}  // namespace collector
