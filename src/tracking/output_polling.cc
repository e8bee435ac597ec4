#include "tracking/output_polling.h"

namespace collector {

void poll_output_files(Collector&) {}

}  // namespace collector
