/*
 * Starts a child with posix_spawn and follows it by polling waitpid against a deadline on the
 * steady clock. pid_ carries the state: it is above zero while there is a child to wait for or
 * kill, and goes back to -1 once that child has been reaped, so that later calls do nothing. The
 * free functions mask the changing parts of output and poll a condition or a file up to a time
 * limit.
 */
#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>
#include <utility>

#include "support/temp_dir.h"

extern char** environ;

namespace collector {

namespace {

std::string name_of(const std::string& entry) { return entry.substr(0, entry.find('=')); }

void set_entry(std::vector<std::string>& environment, const std::string& entry) {
  // Removing the old entries first leaves a single one for the name, so the child cannot pick up
  // an earlier value.
  std::erase_if(environment,
                [&](const std::string& old) { return name_of(old) == name_of(entry); });
  environment.push_back(entry);
}

std::string value_of(const std::vector<std::string>& environment, const std::string& name) {
  for (const std::string& entry : environment) {
    // For an entry that is just the name, without "=", the start would lie past its end and substr
    // would throw; min gives the empty text instead.
    if (name_of(entry) == name) return entry.substr(std::min(entry.size(), name.size() + 1));
  }
  return "";
}

// A preloaded library comes before the sanitizer runtime, which ASan refuses unless told not to
// check the order; the other ASAN_OPTIONS of base are kept (a program without ASan ignores them).
std::vector<std::string> child_environment(const char* const* base,
                                           const std::vector<std::string>& extra) {
  std::vector<std::string> environment;
  for (const char* const* entry = base; *entry != nullptr; ++entry) environment.push_back(*entry);
  for (const std::string& entry : extra) set_entry(environment, entry);
  if (!value_of(extra, "LD_PRELOAD").empty()) {
    // Read from the merged environment, so a value in extra wins over an inherited one; "a=1"
    // becomes "a=1:verify_asan_link_order=0".
    std::string asan = value_of(environment, "ASAN_OPTIONS");
    set_entry(environment,
              "ASAN_OPTIONS=" + (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0");
  }
  return environment;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& working_dir,
                           const std::vector<std::string>& extra_environment,
                           const OutputFiles& output) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the order they are added: the folder changes first, so a relative output
  // path is taken from working_dir.
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (auto [stream, path] :
       {std::pair{1, &output.standard_output}, std::pair{2, &output.standard_error}}) {
    if (path->empty()) {
      posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, stream, path->c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  std::vector<std::string> environment = child_environment(environ, extra_environment);
  std::vector<char*> envp;
  // envp points into these strings, so environment must stay unchanged until posix_spawn has
  // returned.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid;
  // On failure pid_ keeps its -1: started() is then false and wait returns -1 at once.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill_now();
}

std::optional<int> ChildProcess::next_status(int timeout_ms, int options) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status;
    // With WNOHANG the call returns 0 at once while there is nothing to report. It comes before
    // the deadline test, so a timeout of 0 still gets one look.
    if (waitpid(pid_, &status, WNOHANG | options) == pid_) return status;
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int ChildProcess::wait(int timeout_ms) {
  if (pid_ <= 0) return -1;
  std::optional<int> status = next_status(timeout_ms, 0);
  if (!status) {
    kill_now();
    return -1;
  }
  // The child is reaped and the system may reuse its number; forgetting it keeps the destructor
  // from killing another process.
  pid_ = -1;
  if (WIFEXITED(*status)) return WEXITSTATUS(*status);
  // A child ended by SIGKILL, signal 9, gives 137.
  return 128 + WTERMSIG(*status);
}

bool ChildProcess::wait_stopped(int timeout_ms) {
  if (pid_ <= 0) return false;
  std::optional<int> status = next_status(timeout_ms, WUNTRACED);
  if (!status) return false;
  // pid_ is kept here, since a stopped child still exists and has to be killed later.
  if (WIFSTOPPED(*status)) return true;
  pid_ = -1;  // it ended by itself: nothing left to kill
  return false;
}

void ChildProcess::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // SIGKILL ends a stopped child too, so this wait without a time limit can reap it.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string mask_varying(const std::string& text) {
  static const std::regex prefix(R"(\d\d:\d\d:\d\d \(\d+\):)");
  static const std::regex clock(R"(method 3;-?\d+)");
  // "12:34:56 (789): method 3;2400" becomes "PFX: method 3;N".
  return std::regex_replace(std::regex_replace(text, prefix, "PFX:"), clock, "method 3;N");
}

bool wait_for_text(const std::string& path, const std::string& text, int timeout_ms) {
  return wait_for_file(
      path, [&](const std::string& content) { return content.find(text) != std::string::npos; },
      timeout_ms);
}

bool wait_for_file(const std::string& path, const std::function<bool(const std::string&)>& holds,
                   int timeout_ms) {
  return wait_until([&] { return holds(read_file(path)); }, timeout_ms);
}

bool wait_until(const std::function<bool()>& holds, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The time is tested before the condition, so a timeout of 0 returns false without calling
  // holds.
  while (std::chrono::steady_clock::now() < deadline) {
    if (holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace collector
