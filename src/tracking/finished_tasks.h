// The pass that closes the tasks the client no longer lists as active.
#pragma once

#include "run/collector.h"

namespace collector {

void account_finished_tasks(Collector& c);

}  // namespace collector
