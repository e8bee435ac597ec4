// The names of the task being handled (c.task), from the tables that remember them per run or,
// the first time, from the client state, which the caller has made available.
#pragma once

#include "run/collector.h"

namespace collector {

// project_name for project_url; remembered in Project. False when the client state has none.
bool resolve_project_name(Collector& c);

// app_friendly_name for app_name; remembered in App. False when the client state has none.
bool resolve_app_friendly_name(Collector& c);

}  // namespace collector
