// Starting a built program of the project in a folder, for the end-to-end tests: wait for it
// with a time limit, see it stop itself, or kill it by its PID mid-run. Times in milliseconds.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace collector {

// Files that receive a child's standard output and standard error (created or emptied); an
// empty path is /dev/null.
struct OutputFiles {
  std::string standard_output;
  std::string standard_error;
};

class ChildProcess {
 public:
  // Starts program with arguments in working_dir; its standard input is /dev/null, its output
  // and error go where output says, /dev/null by default (the collector writes its diagnostics
  // to stderr.txt itself). It inherits this process's environment, with the "NAME=value"
  // entries of extra_environment added or replacing; with LD_PRELOAD among them, ASan's check of
  // the library order is turned off for the child.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& working_dir,
               const std::vector<std::string>& extra_environment = {},
               const OutputFiles& output = {});
  ~ChildProcess();
  bool started() const { return pid_ > 0; }
  // Waits up to timeout_ms; returns the exit status, 128 + signal when killed by a signal, or
  // -1 when it is still running (it is then killed).
  int wait(int timeout_ms);
  // Waits up to timeout_ms until it is stopped by a signal (it stays stopped, to be killed);
  // false when it ran on, or ended, instead.
  bool wait_stopped(int timeout_ms);
  void kill_now();  // SIGKILL, then reaps it

 private:
  // Polls waitpid (WNOHANG plus options) until it reports a status, or nullopt after timeout_ms.
  std::optional<int> next_status(int timeout_ms, int options);

  pid_t pid_ = -1;
};

// Replaces the BOINC message prefix "HH:MM:SS (pid):" by "PFX:" and the measured clock of the
// "method 3" record by "N", the only parts of the output that vary from run to run.
std::string mask_varying(const std::string& text);

// Waits up to timeout_ms until holds() is true, asking it every 20 ms.
bool wait_until(const std::function<bool()>& holds, int timeout_ms);
// Waits up to timeout_ms until the file contains text.
bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms);
// Waits up to timeout_ms until the file's text (empty while it cannot be read) satisfies holds.
bool wait_for_file(const std::string& path, const std::function<bool(const std::string&)>& holds,
                   int timeout_ms);

}  // namespace collector
