// What the client finally knows about a tracked task: its final CPU and elapsed times (seconds)
// and plan class, which complete its Duree, Upload and Download values.
#pragma once

#include <string>

#include "store/tracking_tables.h"
#include "tracking/services.h"

namespace collector {

enum class FinalCapture {
  // The client state was at hand: the task was not in it, or is done (values captured) or ended.
  kStateAvailable,
  // Neither the state file nor the client's task list could be had.
  kStateUnavailable,
  // The task has left the active list but the client is still uploading its output: it is not
  // closed yet, or its duration and upload records would be lost for good.
  kStillUploading,
  // The client still lists the task as downloading or computing: nothing final to capture yet.
  kStillComputing,
};

// wu_terminee ("task finished"): captures the final values of a task the client is done with.
// Loads the client state if it is not loaded, finds the task and, when it is done, completes its
// values in the tables.
FinalCapture wu_terminee(Services& s, TrackingState& tables, const std::string& task_name);

}  // namespace collector
