// Between cycles: the output files of every tracked task, watched by size once a second.
#pragma once

#include "run/collector.h"

namespace collector {

void poll_output_files(Collector& c);

}  // namespace collector
