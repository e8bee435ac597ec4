// Debian's real BOINC client, started in a throw-away data folder on a free loopback port, and
// stopped (quit over GUI RPC, then signals to its own PID) when its holder ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace collector {

class RealClient {
 public:
  RealClient() = default;
  ~RealClient() { stop(); }
  RealClient(const RealClient&) = delete;
  RealClient& operator=(const RealClient&) = delete;

  // Writes a quiet cc_config.xml, run-at-once preferences and a GUI RPC password into data_dir
  // (unless the test wrote its own), starts the client and waits until its GUI RPC answers.
  // Returns false with a reason when it could not be started. port 0 picks a free loopback port;
  // a caller that must name the port before the client starts (in a task's command line) picks one
  // with free_loopback_port() and gives it here.
  // ncpus is the number of CPUs the client believes it has.
  bool start(const std::string& data_dir, std::string* error, int port = 0, int ncpus = 2);
  void stop();

  int port() const { return port_; }
  const std::string& password() const { return password_; }
  const std::string& data_dir() const { return data_dir_; }
  // Runs boinccmd against this client with the password (no shell); returns its exit status,
  // -1 when it could not be run.
  int boinccmd(const std::vector<std::string>& arguments) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string password_;
  std::string data_dir_;
};

// A TCP port free on 127.0.0.1 right now.
int free_loopback_port();

}  // namespace collector
