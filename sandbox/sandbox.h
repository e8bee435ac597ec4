// Everything that runs around Debian's real BOINC client in the sandbox: the project server
// stand-in, the seeded data folder, the client on a loopback port and the watcher of its tasks;
// stopped in reverse order, by the PIDs the sandbox started, when it is destroyed.
//
// Example:
//   Sandbox sandbox;
//   ProjectSpec project;                        // "sbx", app "science", science_app
//   project.jobs = {JobSpec{.name = "wu1", .seconds = 3}, JobSpec{.name = "wu2", .seconds = 3}};
//   if (!sandbox.start("/tmp/data", {project}, SandboxOptions{}, &error)) ...
//   sandbox.watcher->wait_until_gone({"wu1_0", "wu2_0"}, 40000);
//   WatchedTask task = sandbox.watcher->task("wu1_0");   // last state, final times, sizes...
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "sandbox/project.h"
#include "sandbox/project_server.h"
#include "sandbox/real_client.h"
#include "sandbox/seeding.h"
#include "sandbox/task_watcher.h"

namespace collector {

struct SandboxOptions {
  int client_port = 0;  // 0: a free loopback port picked at the start
  int ncpus = 2;        // CPUs the client believes it has
};

class Sandbox {
 public:
  Sandbox() = default;
  ~Sandbox() { stop(); }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Starts the server, seeds the projects into data_dir, starts the client and the watcher.
  bool start(const std::string& data_dir, const std::vector<ProjectSpec>& projects,
             const SandboxOptions& options, std::string* error);
  void stop();
  // The client's own log (its standard output and error).
  std::string log() const;

  ProjectServer server;
  RealClient client;
  std::unique_ptr<TaskWatcher> watcher;
  std::chrono::steady_clock::time_point launched;

 private:
  std::string data_dir_;
};

}  // namespace collector
