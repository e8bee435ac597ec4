// What a task's first sight records once: the size of the input files it brought, when it
// arrived and when it is due (the "delai" record), and its count as a newly arrived task.
// Sizes are bytes as doubles, times whole seconds since 1970.
#pragma once

#include <string>

#include "run/collector.h"

namespace collector {

// Sums the task's input files not yet accounted for any task into Download[N] (from the
// client_state.xml source only; d is the task's project directory).
void record_input_size(Collector& c, const std::string& task_name, const std::string& dir);

// Stores Delai[N], writes the "delai" record and counts the task in New wu when it arrived after
// the last new-task report.
void record_deadline(Collector& c, const RESULT& r);

}  // namespace collector
