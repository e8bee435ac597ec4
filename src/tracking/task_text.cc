#include "tracking/task_text.h"

namespace collector {

std::string TaskNames::arrival_key() const {
  return project_name + ";" + app_name + "|" + app_friendly_name;
}

std::string run_key(const TrackingState& tables, const std::string& task_name) {
  auto identity = tables.Result.find(task_name);
  return task_name + ";" + (identity == tables.Result.end() ? std::string() : identity->second);
}

std::string workunit_of(const std::string& task_name) {
  size_t cut = task_name.rfind('_');
  return cut == std::string::npos ? task_name : task_name.substr(0, cut);
}

namespace {

// The index i of an output file key N + "_" + i, as "%d" writes it; -1 for any other key.
long long output_index(const std::string& key, size_t prefix_length) {
  std::string digits = key.substr(prefix_length);
  if (digits.empty() || digits.size() > 10) return -1;
  if (digits.size() > 1 && digits[0] == '0') return -1;
  long long index = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return -1;
    index = index * 10 + (ch - '0');
  }
  return index;
}

}  // namespace

void forget_output_files(TrackingState& tables, const std::string& task_name) {
  auto count = tables.Nb_file_result.find(task_name);
  long long highest = count == tables.Nb_file_result.end() ? 0 : count->second;
  // Walks only the task's own keys instead of every index up to the count, so a damaged count
  // in the cache cannot turn this into billions of lookups.
  std::string prefix = task_name + "_";
  auto entry = tables.Size_file_result.lower_bound(prefix);
  while (entry != tables.Size_file_result.end() &&
         entry->first.compare(0, prefix.size(), prefix) == 0) {
    long long index = output_index(entry->first, prefix.size());
    if (index >= 0 && index <= highest) {
      entry = tables.Size_file_result.erase(entry);
    } else {
      ++entry;
    }
  }
  if (count != tables.Nb_file_result.end()) tables.Nb_file_result.erase(count);
}

namespace {

// A name remembered per run in table under key, or the first time asked of the loaded client
// state and remembered; nothing when the state has none.
template <typename Lookup>
std::optional<std::string> remembered_name(TextTable& table, const std::string& key,
                                           Lookup lookup) {
  auto known = table.find(key);
  if (known != table.end()) return known->second;
  std::string name = lookup(key);
  if (name.empty()) return std::nullopt;
  table[key] = name;
  return name;
}

}  // namespace

std::optional<std::string> resolve_project_name(TrackingState& tables, const ClientState& client,
                                                const std::string& project_url) {
  return remembered_name(tables.Project, project_url,
                         [&](const std::string& url) { return client.project_name(url); });
}

std::optional<std::string> resolve_app_friendly_name(TrackingState& tables,
                                                     const ClientState& client,
                                                     const std::string& app_name) {
  return remembered_name(tables.App, app_name,
                         [&](const std::string& app) { return client.app_friendly_name(app); });
}

}  // namespace collector
