// What the client finally knows about a tracked task: its final CPU and elapsed times (seconds)
// and plan class, which complete its Duree, Upload and Download values.
#pragma once

#include <string>

#include "run/collector.h"

namespace collector {

// wu_terminee's results.
// The client state was at hand: the task was not in it, or is done (values captured) or ended.
constexpr int kStateAvailable = 0;
constexpr int kStateUnavailable = -1;
// The task has left the active list but the client is still uploading its output: it is not
// closed yet, or its duration and upload records would be lost for good.
constexpr int kStillUploading = 1;
// The client still lists the task as downloading or computing: nothing final to capture yet.
constexpr int kStillComputing = 2;

int wu_terminee(Collector& c, std::string task_name);

}  // namespace collector
