// The figures the report derives from one task row: the CPUs it used (from the client's
// resources text), its CPU efficiency and the name of its application. Times are seconds;
// efficiency is a ratio (1 = every CPU it used kept busy the whole time).
#pragma once

#include <optional>
#include <string>

namespace collector::report {

// The number before " CPUs" in the client's resources text ("2 CPUs", "0.5 CPUs + 1 NVIDIA
// GPU"): 1 when the text is missing or names no CPU count, as the client then runs the task on
// one CPU.
double cpus_from_resources(const std::optional<std::string>& resources);

// cpu_time / (elapsed_time x cpus); nothing when a value is missing or the divisor is not
// positive (a task that ran no time, or a GPU task the client gave no CPU).
std::optional<double> cpu_efficiency(const std::optional<double>& cpu_time,
                                     const std::optional<double>& elapsed_time, double cpus);

// How a task's application is named on the page: "project: friendly name (application)",
// shortened where the two names are the same or one is missing.
std::string application_label(const std::string& project,
                              const std::optional<std::string>& application,
                              const std::optional<std::string>& friendly_name);

}  // namespace collector::report
