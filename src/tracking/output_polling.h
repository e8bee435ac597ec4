// Between cycles: the output files of every tracked task, watched by size once a second.
#pragma once

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

// The output files of every tracked task, in its project folder: file i of task N is N_i as old
// servers name it, or N_r<digits>_i as BOINC 7.20.5's servers do (a random number drawn per
// task), and the old name is taken when both are there. Either way the tables know the file as
// N_i, so a cache from before keeps its meaning. Their sizes (bytes) make the task's upload size;
// when all that were seen have gone, the client has uploaded them and the task's final values
// are captured at once.
void poll_output_files(Services& s, TrackingState& tables);

}  // namespace collector
