#include "tracking/output_file_names.h"

#include <optional>
#include <string_view>

namespace collector {

namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// N_i for a name N_r<digits>_i, read from the right: the random number is the last part the
// server added, and a task's own name may hold "_r" and digits of its own.
std::optional<std::string> old_style_name(std::string_view name) {
  size_t index_start = name.rfind('_');
  if (index_start == std::string_view::npos) return std::nullopt;
  std::string_view index = name.substr(index_start + 1);
  std::string_view base = name.substr(0, index_start);
  size_t random_start = base.rfind("_r");
  if (random_start == std::string_view::npos || random_start == 0) return std::nullopt;
  if (!all_digits(index) || !all_digits(base.substr(random_start + 2))) return std::nullopt;
  return std::string(base.substr(0, random_start)) + "_" + std::string(index);
}

}  // namespace

std::map<std::string, std::string> randomized_output_names(const std::vector<std::string>& names) {
  std::map<std::string, std::string> by_key;
  for (const std::string& name : names) {
    std::optional<std::string> key = old_style_name(name);
    if (!key) continue;
    auto [entry, added] = by_key.emplace(*key, name);
    if (!added && name < entry->second) entry->second = name;
  }
  return by_key;
}

}  // namespace collector
