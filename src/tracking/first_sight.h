// What a task's first sight records once: the size of the input files it brought, the size of
// its application's files, when it arrived and when it is due (the "delai" record), and its
// count as a newly arrived task. Sizes are bytes as doubles, times whole seconds since 1970.
#pragma once

#include <string>
#include <vector>

#include "store/tracking_tables.h"
#include "tracking/services.h"
#include "tracking/task_text.h"

namespace collector {

// Sums the task's input files (their names as the client names them, in its project folder
// dir) not yet accounted for any task into Download[N], from the client_state.xml source only.
void record_input_size(Services& s, TrackingState& tables, const TaskNames& task,
                       const std::vector<std::string>& input_files, const std::string& dir);

// Measures an application's files (in its project folder dir) into Dl_app, once per
// application: an entry of Dl_app is never replaced, and a zero total makes none, so that the
// first sight of a version not yet in Platform tries again.
void record_application_size(Services& s, TrackingState& tables, const TaskNames& task,
                             const std::vector<std::string>& file_names, const std::string& dir);

// Stores Delai[N], writes the "delai" record and counts the task in New wu when it arrived after
// the last new-task report.
void record_deadline(Services& s, int64_t cycle_time, TrackingState& tables, const TaskNames& task,
                     const RESULT& r);

}  // namespace collector
