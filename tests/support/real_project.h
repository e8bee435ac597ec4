// The sandbox around Debian's real BOINC client, for end-to-end tests: the project server
// stand-in, a seeded throw-away data folder, the client and the watcher of its tasks, stopped
// in reverse order even when an assertion ends the test early.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox/sandbox.h"
#include "support/temp_dir.h"

namespace collector {

struct RealSandbox : Sandbox {
  TempDir data{false};

  // Stops everything before the data folder goes.
  ~RealSandbox() { stop(); }
  ::testing::AssertionResult start(const std::vector<ProjectSpec>& projects, int client_port = 0,
                                   int ncpus = 2);
};

}  // namespace collector
