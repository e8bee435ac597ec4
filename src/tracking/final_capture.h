// What the client finally knows about a tracked task: its final CPU and elapsed times (seconds)
// and plan class, which complete its Duree, Upload and Download values.
#pragma once

#include <string>

#include "run/collector.h"

namespace collector {

// wu_terminee's results.
constexpr int kStateAvailable = 0;  // the client state was at hand (task found or not)
constexpr int kStateUnavailable = -1;
// The task has left the active list but the client is still uploading its output: it is not
// closed yet, or its duration and upload records would be lost for good.
constexpr int kStillUploading = 1;

int wu_terminee(Collector& c, std::string task_name);

}  // namespace collector
