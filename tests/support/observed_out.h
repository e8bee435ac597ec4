// Exact checks on the "out" file of a collector that ran as a task of the sandbox's observed
// project: the records it must hold for each science task, built from the job the task ran
// and from what the client itself showed of it (final times as client_state.xml wrote them).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/project.h"
#include "sandbox/task_watcher.h"

namespace collector {

// The identity text of a task of the observed project.
std::string observed_identity(const std::string& p_model, const JobSpec& job);

// The task's "delai" record followed by its first "resources" record, once in the whole file.
::testing::AssertionResult first_sight_once(const std::string& out, const std::string& p_model,
                                            const JobSpec& job, const WatchedTask& task);
// The task's closing records, consecutive and in order, once in the whole file, with the final
// CPU and elapsed times, plan class, input and output sizes the client and the job agree on.
::testing::AssertionResult closed_once(const std::string& out, const std::string& p_model,
                                       const JobSpec& job, const WatchedTask& task);

// The numbers of the "cycle" records, in file order.
std::vector<int> cycle_numbers(const std::string& out);
// Names of the tasks closed by the finished-task records ("run" records ending with ";").
std::vector<std::string> closed_task_names(const std::string& out);
// Number of lines holding the text.
int count_lines_with(const std::string& out, const std::string& text);

}  // namespace collector
