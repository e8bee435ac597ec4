// At the end of the run: the tasks the client received since the last report, counted per
// project and application and written as "New_wu" records.
#pragma once

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

void recherche_new_wu(Services& s, TrackingState& tables);

}  // namespace collector
