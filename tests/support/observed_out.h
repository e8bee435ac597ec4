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

// A task as the collector should have described it.
struct ExpectedTask {
  std::string p_model{};
  std::string project = "Sandbox";
  JobSpec job{};
  WatchedTask task{};        // what the client showed of it
  double output_bytes = -1;  // < 0: the sizes the job writes
};

// The identity text of a task of the observed project.
std::string observed_identity(const std::string& p_model, const JobSpec& job,
                              const std::string& project = "Sandbox");

// The task's "delai" record followed by its first "resources" record.
std::string first_sight_pattern(const ExpectedTask& expected);
// The task's closing records, consecutive and in order, with the final CPU and elapsed times,
// plan class, input and output sizes the client and the job agree on.
std::string closing_pattern(const ExpectedTask& expected);
// The part of a task's closing records that a restart of the collector cannot take away: the
// samples it accumulated, the final times when it could still capture them, the run record
// with or without resources. (Final values the client no longer had when the collector came
// back, and output sizes measured by a stopped process, may be missing.)
std::string closing_core_pattern(const ExpectedTask& expected);
// How many times the pattern matches in the file.
int count_matches(const std::string& out, const std::string& pattern);

// The pattern matches exactly once (else the failure shows the pattern and the file).
::testing::AssertionResult matches_once(const std::string& out, const std::string& pattern);
::testing::AssertionResult first_sight_once(const std::string& out, const ExpectedTask& expected);
::testing::AssertionResult closed_once(const std::string& out, const ExpectedTask& expected);

// The numbers of the "cycle" records, in file order.
std::vector<int> cycle_numbers(const std::string& out);
// Names of the tasks closed by the finished-task records ("run" records ending with ";").
std::vector<std::string> closed_task_names(const std::string& out);
// The records of an out file with their leading cycle time taken off, in file order.
struct TimelessRecords {
  std::vector<std::string> lines{};
  // The records that begin with start.
  std::vector<std::string> with(const std::string& start) const;
};
TimelessRecords timeless_records(const std::string& out);
// Number of lines holding the text.
int count_lines_with(const std::string& out, const std::string& text);
// "LINE: reason" for each line the out-file reader rejects, LINE its number from 1: in a file the
// collector wrote whole there is none, or writer and reader no longer agree on a record.
std::vector<std::string> rejected_lines(const std::string& out);

}  // namespace collector
