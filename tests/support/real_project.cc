/*
 * Runs the base class's start on this object's own data folder and turns a false return into a
 * gtest failure carrying the error text.
 */
#include "support/real_project.h"

namespace collector {

::testing::AssertionResult RealSandbox::start(const std::vector<ProjectSpec>& projects,
                                              int client_port, int ncpus) {
  std::string error;
  SandboxOptions options;
  options.client_port = client_port;
  options.ncpus = ncpus;
  if (!Sandbox::start(data.path(), projects, options, &error)) {
    return ::testing::AssertionFailure() << error;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace collector
