#include "tracking/output_polling.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "text/text.h"
#include "tracking/final_capture.h"
#include "tracking/output_file_names.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

// A task writes a handful of output files; a count beyond this one can only come from a damaged
// cache, and probing up to it (two billion paths at worst) would stall the collector.
constexpr int64_t kMostOutputFiles = 4096;

// The project folders listed in one pass, by folder, with their 7.20.5-named output files. A
// folder can hold thousands of files and the pass runs once a second: it is listed once, and
// only when a probe of the old name has missed.
class RandomizedOutputs {
 public:
  explicit RandomizedOutputs(Disk& disk) : disk_(disk) {}
  // The size of the file a 7.20.5 server named for key (N_i) in folder, or nothing.
  std::optional<double> size_of(const std::string& folder, const std::string& key) {
    auto listed = folders_.find(folder);
    if (listed == folders_.end()) {
      listed = folders_.emplace(folder, randomized_output_names(disk_.list(folder))).first;
    }
    auto name = listed->second.find(key);
    if (name == listed->second.end()) return std::nullopt;
    return disk_.file_size(folder + "/" + name->second);
  }

 private:
  Disk& disk_;
  std::map<std::string, std::map<std::string, std::string>> folders_;
};

}  // namespace

void poll_output_files(Services& s, TrackingState& t) {
  // Every task whose files have all gone in this pass is looked up in one load of the state.
  s.client.start_pass(StatePass::kFinishedTasks);
  RandomizedOutputs randomized(s.disk);
  for (const auto& [name, identity] : t.Result) {
    auto dir = t.Dir.find(name);
    // An empty directory is a project URL that names no host: there is nothing to watch.
    if (dir == t.Dir.end() || dir->second.empty()) continue;
    double total = 0.0;
    int64_t last = 0;
    // Each pass probes one index beyond the known ones, so files are discovered one by one.
    int64_t known = t.Nb_file_result[name];
    // The old name serves old servers and wins where both are. A task whose first file has it is
    // named the old way throughout: the probes of its other files, the one beyond the known ones
    // that misses at every pass among them, need no listing of the folder.
    bool old_names = false;
    for (int64_t index = 0; index <= known && index <= kMostOutputFiles; ++index) {
      std::string key = name + "_" + std::to_string(index);
      std::optional<double> size = s.disk.file_size(dir->second + "/" + key);
      if (index == 0) old_names = size.has_value();
      if (!size && !old_names) size = randomized.size_of(dir->second, key);
      if (size) {
        total += *size;
        t.Size_file_result[key] = *size;
        last = index + 1;
      } else {
        auto remembered = t.Size_file_result.find(key);
        if (remembered != t.Size_file_result.end()) total += remembered->second;
      }
    }
    if (last > 0) {
      t.Size_result[name] = six_decimals(total);
      if (last > t.Nb_file_result[name] && last <= INT32_MAX) {
        t.Nb_file_result[name] = static_cast<int32_t>(last);
      }
      continue;
    }
    if (known > 0) {
      // Files that vanish while the client still computes the task were being rewritten, not
      // uploaded: the watch goes on so that the upload size is the one of the final files.
      if (wu_terminee(s, t, name) == FinalCapture::kStateAvailable) {
        t.Dir.erase(name);
        forget_output_files(t, name);
      }
    }
  }
}

}  // namespace collector
