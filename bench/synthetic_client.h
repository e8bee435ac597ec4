// A synthetic BOINC client for the benchmark: a data folder shaped like a busy host's (a
// client_state.xml of about 1.7 KB per task, project folders with input, output and application
// files, slot folders) and the GUI RPC replies that match it, for the scripted stand-in of the
// client to serve. Sizes in bytes, times in seconds since 1970.
#pragma once

#include <string>
#include <vector>

#include "support/scripted_client.h"

namespace collector {

struct SyntheticClientOptions {
  int tasks = 1000;
  int projects = 4;
  int apps_per_project = 3;
  int executing = 64;  // the first tasks, spread over the projects; the rest wait
  // The last tasks are done: uploaded and waiting to be reported, with their final times.
  int ended = 0;
  // Tasks the client has reported in its last hour (its history, get_old_results).
  int reported = 0;
};

struct SyntheticClient {
  std::string data_dir{};
  ScenarioStep replies{};  // get_results (active and all), history, host info, status, version
  // Output file paths of the executing tasks, as the collector probes them.
  std::vector<std::string> output_paths{};
};

// Writes the data folder under root (made fresh) and composes the replies.
bool make_synthetic_client(const std::string& root, const SyntheticClientOptions& options,
                           SyntheticClient* client, std::string* error);

}  // namespace collector
