#include "tracking/finished_tasks.h"

namespace collector {

void account_finished_tasks(Collector&) {}

}  // namespace collector
