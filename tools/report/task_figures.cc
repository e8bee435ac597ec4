/*
 * Each function turns one task's stored text or times into a figure or a name, and settles missing
 * input itself: one CPU, no value, or a placeholder name. The CPU count read from the text may be
 * 0, which cpu_efficiency then turns into no value.
 */
#include "tools/report/task_figures.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace collector::report {

double cpus_from_resources(const std::optional<std::string>& resources) {
  if (!resources) return 1;
  const std::string& text = *resources;
  size_t unit = text.find(" CPU");
  if (unit == std::string::npos) return 1;
  size_t start = unit;
  // Steps back from the unit over digits and dots only, so "0.5 CPUs + 1 NVIDIA GPU" yields "0.5".
  while (start > 0 &&
         (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')) {
    --start;
  }
  if (start == unit) return 1;
  std::string number = text.substr(start, unit - start);
  char* end = nullptr;
  double cpus = std::strtod(number.c_str(), &end);
  // The whole run must parse: "1.2.3" stops at its second dot and counts as 1, as does a number
  // too large for a double.
  if (end == number.c_str() || *end != '\0' || !std::isfinite(cpus)) return 1;
  return cpus;
}

std::optional<double> cpu_efficiency(const std::optional<double>& cpu_time,
                                     const std::optional<double>& elapsed_time, double cpus) {
  if (!cpu_time || !elapsed_time) return std::nullopt;
  double divisor = *elapsed_time * cpus;
  // Negating the comparison also rejects a NaN divisor, which a plain <= 0 test would let through.
  if (!(divisor > 0) || !std::isfinite(divisor) || !std::isfinite(*cpu_time)) return std::nullopt;
  return *cpu_time / divisor;
}

std::string application_label(const std::string& project,
                              const std::optional<std::string>& application,
                              const std::optional<std::string>& friendly_name) {
  std::string label = project + ": ";
  bool has_app = application && !application->empty();
  bool has_friendly = friendly_name && !friendly_name->empty();
  if (has_friendly && has_app && *friendly_name != *application) {
    return label + *friendly_name + " (" + *application + ")";
  }
  if (has_app) return label + *application;
  if (has_friendly) return label + *friendly_name;
  return label + "(application not recorded)";
}

}  // namespace collector::report
