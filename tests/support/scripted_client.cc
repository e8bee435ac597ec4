#include "support/scripted_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "sandbox/xml_text.h"

namespace collector {
namespace {

constexpr const char* kReplyOpen = "<boinc_gui_rpc_reply>\n";
constexpr const char* kReplyClose = "</boinc_gui_rpc_reply>\n\003";
constexpr const char* kUnknownOp = "<error>unrecognized op</error>\n";

std::string text_element(const char* tag, const std::string& value) {
  return std::string("    <") + tag + ">" + xml_escape(value) + "</" + tag + ">\n";
}

std::string int_element(const char* tag, long long value) {
  return std::string("    <") + tag + ">" + std::to_string(value) + "</" + tag + ">\n";
}

std::string double_element(const char* tag, double value) {
  char number[64];
  snprintf(number, sizeof number, "%f", value);
  return std::string("    <") + tag + ">" + number + "</" + tag + ">\n";
}

std::string flag_element(const char* tag, bool present) {
  return present ? std::string("    <") + tag + "/>\n" : std::string();
}

RpcRequest classify(const std::string& request) {
  auto has = [&](const char* text) { return request.find(text) != std::string::npos; };
  if (has("<exchange_versions")) return {RpcKind::kExchangeVersions, false};
  if (has("<get_cc_status")) return {RpcKind::kGetCcStatus, false};
  if (has("<get_host_info")) return {RpcKind::kGetHostInfo, false};
  if (has("<get_results")) return {RpcKind::kGetResults, has("<active_only>1</active_only>")};
  if (has("<get_state")) return {RpcKind::kGetState, false};
  return {RpcKind::kOther, false};
}

bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

const char* rpc_kind_name(RpcKind kind) {
  switch (kind) {
    case RpcKind::kExchangeVersions:
      return "exchange_versions";
    case RpcKind::kGetCcStatus:
      return "get_cc_status";
    case RpcKind::kGetHostInfo:
      return "get_host_info";
    case RpcKind::kGetResults:
      return "get_results";
    case RpcKind::kGetState:
      return "get_state";
    case RpcKind::kOther:
      return "other";
  }
  return "?";
}

void PrintTo(const RpcRequest& request, std::ostream* os) {
  *os << rpc_kind_name(request.kind);
  if (request.kind == RpcKind::kGetResults)
    *os << (request.active_only ? "(active_only)" : "(all)");
}

std::string version_xml(int major, int minor, int release) {
  return "<server_version>\n" + int_element("major", major) + int_element("minor", minor) +
         int_element("release", release) + "</server_version>\n";
}

std::string cc_status_xml(int network_suspend_reason) {
  return "<cc_status>\n" + int_element("network_status", 2) +
         int_element("task_suspend_reason", 0) + int_element("task_mode", 2) +
         int_element("gpu_mode", 2) + int_element("network_mode", 2) +
         int_element("network_suspend_reason", network_suspend_reason) + "</cc_status>\n";
}

std::string host_info_xml(const HostInfoFields& host) {
  std::string xml =
      "<host_info>\n" + int_element("timezone", 0) + text_element("domain_name", "localhost") +
      int_element("p_ncpus", host.p_ncpus) + text_element("p_vendor", "GenuineIntel") +
      text_element("p_model", host.p_model) + double_element("m_nbytes", 8e9) +
      text_element("os_name", "Linux") + "    <coprocs>\n";
  if (host.nvidia) {
    xml += "<coproc_cuda>\n" + int_element("count", host.nvidia->count) +
           text_element("name", host.nvidia->name) +
           int_element("clockRate", host.nvidia->clock_rate) +
           int_element("multiProcessorCount", host.nvidia->multiprocessor_count) +
           "</coproc_cuda>\n";
  }
  if (host.ati) {
    xml += "<coproc_ati>\n" + int_element("count", host.ati->count) +
           text_element("name", host.ati->name) + int_element("target", host.ati->target) +
           int_element("numberOfSIMD", host.ati->simd_count) +
           int_element("engineClock", host.ati->engine_clock) + "</coproc_ati>\n";
  }
  return xml + "    </coprocs>\n</host_info>\n";
}

std::string result_xml(const ResultFields& r) {
  std::string xml = "<result>\n" + text_element("name", r.name) +
                    text_element("wu_name", r.wu_name) + int_element("version_num", r.version_num);
  if (!r.plan_class.empty()) xml += text_element("plan_class", r.plan_class);
  xml += text_element("project_url", r.project_url) +
         double_element("final_cpu_time", r.final_cpu_time) +
         double_element("final_elapsed_time", r.final_elapsed_time) +
         int_element("exit_status", 0) + int_element("state", r.state) +
         double_element("report_deadline", r.report_deadline) +
         double_element("received_time", r.received_time) +
         double_element("estimated_cpu_time_remaining", r.estimated_cpu_time_remaining) +
         flag_element("ready_to_report", r.ready_to_report) +
         flag_element("suspended_via_gui", r.suspended_via_gui) +
         flag_element("project_suspended_via_gui", r.project_suspended_via_gui);
  if (!r.resources.empty()) xml += text_element("resources", r.resources);
  if (r.active_task) {
    xml += "    <active_task>\n" + int_element("active_task_state", r.active_task_state) +
           int_element("app_version_num", r.version_num) + int_element("slot", r.slot) +
           double_element("checkpoint_cpu_time", r.checkpoint_cpu_time) +
           double_element("current_cpu_time", r.current_cpu_time) +
           double_element("elapsed_time", r.elapsed_time) +
           double_element("working_set_size_smoothed", r.working_set_size_smoothed) +
           "    </active_task>\n";
  }
  return xml + "</result>\n";
}

std::string results_xml(const std::vector<ResultFields>& results) {
  std::string xml = "<results>\n";
  for (const ResultFields& r : results) xml += result_xml(r);
  return xml + "</results>\n";
}

ScriptedClient::ScriptedClient(std::vector<ScenarioStep> steps, std::string data_dir)
    : steps_(std::move(steps)), data_dir_(std::move(data_dir)) {
  if (steps_.empty()) steps_.emplace_back();
}

ScriptedClient::~ScriptedClient() { stop(); }

int ScriptedClient::open_listener(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -errno;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    int error = errno;
    close(fd);
    return -error;
  }
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  return 0;
}

int ScriptedClient::start(int port) {
  if (thread_.joinable()) return -EBUSY;
  if (pipe2(wake_fds_, O_CLOEXEC | O_NONBLOCK) != 0) return -errno;
  int status = open_listener(port);
  if (status != 0) {
    close(wake_fds_[0]);
    close(wake_fds_[1]);
    wake_fds_[0] = wake_fds_[1] = -1;
    return status;
  }
  listening_ = true;
  want_listening_ = true;
  stopping_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    enter_step(0);
  }
  // The server thread must never take a signal meant for the code under test (the BOINC
  // runtime's SIGALRM ticks in particular), so it starts with every signal blocked.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  thread_ = std::thread([this] { serve(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return 0;
}

void ScriptedClient::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  wake();
  thread_.join();
  if (rewriter_.joinable()) rewriter_.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
  listening_ = false;
  close(wake_fds_[0]);
  close(wake_fds_[1]);
  wake_fds_[0] = wake_fds_[1] = -1;
}

void ScriptedClient::wake() {
  char byte = 1;
  if (write(wake_fds_[1], &byte, 1) < 0) {
    // The pipe is full: the thread has wake-ups pending already.
  }
}

void ScriptedClient::refuse_connections() {
  std::unique_lock<std::mutex> lock(mutex_);
  want_listening_ = false;
  wake();
  changed_.wait(lock, [this] { return !listening_ || stopping_; });
}

int ScriptedClient::accept_connections() {
  std::unique_lock<std::mutex> lock(mutex_);
  want_listening_ = true;
  listen_error_ = 0;
  wake();
  changed_.wait(lock, [this] { return listening_ || listen_error_ != 0 || stopping_; });
  return listening_ ? 0 : listen_error_;
}

void ScriptedClient::set_reply_delay(RpcKind kind, int delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ms_[kind] = delay_ms;
}

void ScriptedClient::drop_next(RpcKind kind, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  drops_left_[kind] += count;
}

std::vector<RpcRequest> ScriptedClient::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void ScriptedClient::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

size_t ScriptedClient::step_index() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return step_;
}

void ScriptedClient::write_step_files(bool by_rename) {
  namespace fs = std::filesystem;
  for (const auto& [name, content] : steps_[step_].files) {
    fs::path path = fs::path(data_dir_) / name;
    fs::path written = by_rename ? fs::path(path.string() + ".next") : path;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    {
      std::ofstream out(written, std::ios::binary | std::ios::trunc);
      out << content;
    }
    if (by_rename) fs::rename(written, path, ignored);
  }
}

void ScriptedClient::keep_rewriting_files(int every_ms) {
  if (rewriter_.joinable() || data_dir_.empty()) return;
  rewriter_ = std::thread([this, every_ms] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!changed_.wait_for(lock, std::chrono::milliseconds(every_ms),
                              [this] { return stopping_; })) {
      write_step_files(true);
    }
  });
}

void ScriptedClient::enter_step(size_t index) {
  step_ = index;
  const ScenarioStep& step = steps_[index];
  if (data_dir_.empty()) return;
  namespace fs = std::filesystem;
  write_step_files(false);
  for (const std::string& name : step.removed_files) {
    std::error_code ignored;
    fs::remove(fs::path(data_dir_) / name, ignored);
  }
}

bool ScriptedClient::wait_or_stop(int delay_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(delay_ms), [this] { return stopping_; });
  return !stopping_;
}

std::optional<ScriptedClient::Reply> ScriptedClient::answer(const std::string& text) {
  RpcRequest request = classify(text);
  int delay = 0;
  bool drop = false;
  bool cut = false;
  std::string body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (request.kind == RpcKind::kGetResults && request.active_only) {
      if (first_active_seen_ && step_ + 1 < steps_.size()) enter_step(step_ + 1);
      first_active_seen_ = true;
    }
    const ScenarioStep& step = steps_[step_];
    delay = std::max(delay_ms_[request.kind], step.reply_delay_ms);
    int& drops = drops_left_[request.kind];
    if (drops > 0) {
      --drops;
      drop = true;
    }
    for (RpcKind kind : step.dropped) drop = drop || kind == request.kind;
    for (RpcKind kind : step.cut) cut = cut || kind == request.kind;
    switch (request.kind) {
      case RpcKind::kExchangeVersions:
        body = step.version;
        break;
      case RpcKind::kGetCcStatus:
        body = step.cc_status;
        break;
      case RpcKind::kGetHostInfo:
        body = step.host_info;
        break;
      case RpcKind::kGetResults:
        body = request.active_only ? step.active_results : step.all_results;
        break;
      case RpcKind::kGetState:
        body = step.state;
        break;
      case RpcKind::kOther:
        body = kUnknownOp;
        break;
    }
  }
  if (delay > 0 && !wait_or_stop(delay)) return std::nullopt;
  if (drop) return std::nullopt;
  std::string reply = kReplyOpen + body + kReplyClose;
  if (cut) return Reply{reply.substr(0, reply.size() / 2), true};
  return Reply{reply};
}

void ScriptedClient::serve_connection(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    size_t end = pending.find('\003');
    if (end != std::string::npos) {
      std::string request = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::optional<Reply> reply = answer(request);
      if (!reply || !send_all(fd, reply->text) || reply->close_after) return;
      continue;
    }
    // Poll in short slices so that stop() is noticed while a client keeps the connection open.
    pollfd readable = {fd, POLLIN, 0};
    int ready = poll(&readable, 1, 50);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      continue;
    }
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

void ScriptedClient::serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      if (!want_listening_ && listening_) {
        close(listen_fd_);
        listen_fd_ = -1;
        listening_ = false;
        changed_.notify_all();
      } else if (want_listening_ && !listening_ && listen_error_ == 0) {
        listen_error_ = open_listener(port_);
        listening_ = listen_error_ == 0;
        changed_.notify_all();
      }
    }
    pollfd fds[2] = {{wake_fds_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    int count = listening_ ? 2 : 1;
    if (poll(fds, count, -1) < 0) continue;
    if (fds[0].revents) {
      char drain[64];
      while (read(wake_fds_[0], drain, sizeof drain) > 0) {
      }
      continue;
    }
    if (count == 2 && fds[1].revents) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve_connection(fd);
      close(fd);
    }
  }
}

}  // namespace collector
