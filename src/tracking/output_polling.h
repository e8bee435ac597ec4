// Between cycles: the output files of every tracked task, watched by size once a second.
#pragma once

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

// The output files N_0, N_1, ... of every tracked task, in its project folder. Their sizes
// (bytes) make the task's upload size; when all that were seen have gone, the client has
// uploaded them and the task's final values are captured at once.
void poll_output_files(Services& s, TrackingState& tables);

}  // namespace collector
