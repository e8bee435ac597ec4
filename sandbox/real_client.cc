/*
 * Runs a BOINC client as a child process and controls it over GUI RPC on loopback. start() writes
 * the configuration and password, spawns the client and polls answers() until a version exchange
 * succeeds. Only then is pid_ set, which is what tells stop() that there is a process to end. The
 * port and password kept by start() serve both boinccmd() and stop(), which asks the client to
 * quit before it turns to signals.
 */
#include "sandbox/real_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "gui_rpc_client.h"
#include "sandbox/file_text.h"

extern char** environ;

namespace collector {

namespace {

// This is a printf format: %d takes ncpus, any other percent sign would have to be doubled, and
// text beyond the 1024-byte buffer in start() would be cut off.
constexpr const char* kQuietConfig =
    "<cc_config><options>\n"
    "<no_gpus>1</no_gpus><no_opencl>1</no_opencl><no_info_fetch>1</no_info_fetch>\n"
    "<dont_contact_ref_site>1</dont_contact_ref_site><skip_cpu_benchmarks>1</skip_cpu_benchmarks>\n"
    "<report_results_immediately>1</report_results_immediately>\n"
    "<dont_use_vbox>1</dont_use_vbox><dont_use_wsl>1</dont_use_wsl>\n"
    "<no_alt_platform>1</no_alt_platform><suppress_net_info>1</suppress_net_info>\n"
    "<ncpus>%d</ncpus>\n"
    "</options></cc_config>\n";

constexpr const char* kRunAtOncePrefs =
    "<global_preferences>\n"
    "<run_on_batteries>1</run_on_batteries><run_if_user_active>1</run_if_user_active>\n"
    "<suspend_cpu_usage>0</suspend_cpu_usage><idle_time_to_run>0</idle_time_to_run>\n"
    "<cpu_usage_limit>100</cpu_usage_limit><max_ncpus_pct>100</max_ncpus_pct>\n"
    "<work_buf_min_days>0</work_buf_min_days><work_buf_additional_days>0</"
    "work_buf_additional_days>\n"
    "<disk_interval>1</disk_interval>\n"
    "</global_preferences>\n";

void write_unless_present(const std::string& path, const std::string& content) {
  if (!file_exists(path)) write_file(path, content);
}

bool answers(int port) {
  RPC_CLIENT rpc;
  if (rpc.init("127.0.0.1", port) != 0) return false;
  VERSION_INFO version;
  // A version exchange shows that a client really replies, where a connection alone would only
  // show an open port.
  int status = rpc.exchange_versions("collector-test", version);
  rpc.close();
  return status == 0 && version.major > 0;
}

// The environment without proxy variables, so the client never tries to reach outside.
std::vector<char*> environment_without_proxies() {
  // The list holds pointers into environ, not copies, so it is meant for use at once, before the
  // environment changes.
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    std::string name = text.substr(0, text.find('='));
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    // Matches anywhere in the name and in either case, so HTTPS_PROXY and no_proxy are both left
    // out.
    if (lower.find("proxy") != std::string::npos) continue;
    env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  // From here the port is free for other processes too, so one may take it before the client binds
  // it; start() picks another on its next attempt. A result of 0 means that no port was obtained.
  close(fd);
  return port;
}

bool RealClient::start(const std::string& data_dir, std::string* error, int port, int ncpus) {
  data_dir_ = data_dir;
  std::filesystem::create_directories(data_dir);
  std::random_device random;
  password_ = "pw" + std::to_string(random()) + std::to_string(random());
  char config[1024];
  snprintf(config, sizeof config, kQuietConfig, ncpus);
  // A file already in the folder wins, and then ncpus has no effect.
  write_unless_present(data_dir + "/cc_config.xml", config);
  write_unless_present(data_dir + "/global_prefs_override.xml", kRunAtOncePrefs);
  // Rewritten on every start, unlike the two files above, because it must match password_. It has
  // to be in place before the client starts and reads it.
  write_file(data_dir + "/gui_rpc_auth.cfg", password_ + "\n");

  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    port_ = port != 0 ? port : free_loopback_port();
    std::string port_text = std::to_string(port_);
    std::string log = data_dir + "/client.log";
    const char* argv[] = {"/usr/bin/boinc", "--dir",           data_dir.c_str(),
                          "--gui_rpc_port", port_text.c_str(), "--skip_cpu_benchmarks",
                          "--no_gpus",      "--no_info_fetch", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so standard error joins the log only once
    // standard output points to it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> env = environment_without_proxies();
    pid_t pid;
    int status =
        posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
      if (error) *error = "cannot start /usr/bin/boinc";
      return false;
    }
    // Up to 100 tries with 100 ms between them give the client about ten seconds, plus the time
    // the calls themselves take.
    for (int wait = 0; wait < 100; ++wait) {
      if (answers(port_)) {
        pid_ = pid;
        return true;
      }
      int exit_status;
      if (waitpid(pid, &exit_status, WNOHANG) == pid) break;  // port taken meanwhile: retry
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (pid_ < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (error) *error = "the client's GUI RPC did not answer; see " + data_dir + "/client.log";
  return false;
}

int RealClient::boinccmd(const std::vector<std::string>& arguments) const {
  std::string host = "127.0.0.1:" + std::to_string(port_);
  std::vector<std::string> words = {"/usr/bin/boinccmd", "--host", host, "--passwd", password_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so that vector must not change until the spawn
  // is done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> env = environment_without_proxies();
  pid_t pid;
  int status = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) return -1;
  int exit_status = 0;
  // A program ended by a signal has no exit status and also gives -1.
  if (waitpid(pid, &exit_status, 0) != pid || !WIFEXITED(exit_status)) return -1;
  return WEXITSTATUS(exit_status);
}

void RealClient::stop() {
  if (pid_ < 0) return;
  {
    RPC_CLIENT rpc;
    // Authorization comes first because quitting is a privileged request. If any of this fails,
    // the signals below still end the client.
    if (rpc.init("127.0.0.1", port_) == 0 && rpc.authorize(password_.c_str()) == 0) rpc.quit();
    rpc.close();
  }
  for (int wait = 0; wait < 100; ++wait) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The signal follows the 81st wait, about 8 seconds in, and leaves 19 more checks, about 2
    // seconds, before SIGKILL. Once waitpid has collected the process, pid_ is reset so that no
    // signal goes to a reused number.
    if (wait == 80) kill(pid_, SIGTERM);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace collector
