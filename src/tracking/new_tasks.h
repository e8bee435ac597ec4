// At the end of the run: the tasks the client received since the last report, counted per
// project and application and written as "New_wu" records.
#pragma once

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

// recherche_new_wu ("search for new tasks"): counts the tasks received since Last_new_wu and
// writes the counts.
void recherche_new_wu(Services& s, TrackingState& tables);

}  // namespace collector
