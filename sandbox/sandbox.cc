/*
 * Brings up the server, the data folder, the client and the watcher in order of dependency and
 * stops them in reverse; a failed start returns at once and leaves what already runs to stop().
 */
#include "sandbox/sandbox.h"

#include "sandbox/file_text.h"

namespace collector {

bool Sandbox::start(const std::string& data_dir, const std::vector<ProjectSpec>& projects,
                    const SandboxOptions& options, std::string* error) {
  data_dir_ = data_dir;
  if (!server.start(error)) return false;
  // Seeding comes after the server start, which fixes the port, and before the client reads the
  // folder.
  if (!seed_projects(data_dir, server, projects, error)) return false;
  launched = std::chrono::steady_clock::now();
  if (!client.start(data_dir, error, options.client_port, options.ncpus)) return false;
  watcher = std::make_unique<TaskWatcher>(client.port(), data_dir);
  watcher->start();
  return true;
}

void Sandbox::stop() {
  if (watcher) watcher->stop();
  client.stop();
  server.stop();
}

std::string Sandbox::log() const { return read_file(data_dir_ + "/client.log"); }

}  // namespace collector
