#include "tracking/output_polling.h"

#include <cstdint>

#include "text/text.h"
#include "tracking/final_capture.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

// A task writes a handful of output files; a count beyond this one can only come from a damaged
// cache, and probing up to it (two billion paths at worst) would stall the collector.
constexpr int64_t kMostOutputFiles = 4096;

}  // namespace

void poll_output_files(Services& s, TrackingState& t) {
  // Every task whose files have all gone in this pass is looked up in one load of the state.
  s.client.start_pass(StatePass::kFinishedTasks);
  for (const auto& [name, identity] : t.Result) {
    auto dir = t.Dir.find(name);
    // An empty directory is a project URL that names no host: there is nothing to watch.
    if (dir == t.Dir.end() || dir->second.empty()) continue;
    double total = 0.0;
    int64_t last = 0;
    // Each pass probes one index beyond the known ones, so files are discovered one by one.
    int64_t known = t.Nb_file_result[name];
    for (int64_t index = 0; index <= known && index <= kMostOutputFiles; ++index) {
      std::string key = name + "_" + std::to_string(index);
      std::optional<double> size = s.disk.file_size(dir->second + "/" + key);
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
