// Texts the task passes compose from the client's values: the identity text of a task, its run
// key, and numbers as the records write them. Times are seconds since 1970, sizes bytes.
#pragma once

#include <string>

#include "run/collector.h"

namespace collector {

// A real value truncated toward zero and written in decimal. Values that do not fit 32 bits
// (working sets of 2 GiB and more are common) keep their 64-bit value instead of wrapping.
std::string decimal_truncated(double value);

// "%f": six decimals, no grouping.
std::string six_decimals(double value);

// N + ";" + Result[N]: the key of Run and Resources.
std::string run_key(const TrackingState& tables, const std::string& task_name);

// project name + ";" + application name + "|" + user-friendly name of the task being handled:
// the key of New wu and the start of its Download text.
std::string arrival_key(const TaskContext& task);

// A task's workunit name as the closing records show it: the name without its last "_" and
// what follows it.
std::string workunit_of(const std::string& task_name);

// Removes the remembered output file sizes N_0 .. N_n of task N, n = Nb_file_result[N], and
// its Nb_file_result entry.
void forget_output_files(TrackingState& tables, const std::string& task_name);

}  // namespace collector
