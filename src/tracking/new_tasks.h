// At the end of the run: the tasks the client received since the last report, counted per
// project and application and written as "New_wu" records.
#pragma once

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

// recherche_new_wu ("search for new tasks"): counts the tasks the client received since
// Last_new_wu that no first sight counted, writes the counts gathered and empties them.
// Last_new_wu moves to the report time only when the client's task list and state could be had.
void recherche_new_wu(Services& s, TrackingState& tables);

}  // namespace collector
