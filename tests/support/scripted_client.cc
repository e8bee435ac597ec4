/*
 * Composes GUI RPC replies as XML text and serves them from a scenario over a loopback socket on a
 * background thread. That thread loops in serve(), takes one connection at a time, splits its
 * bytes into requests and lets answer() record each one, move the scenario and pick the body.
 * Callers change the shared flags under mutex_, send a byte through the wake channel to end the
 * thread's poll, and wait on changed_ until it has acted. accept_connections() therefore needs a
 * started server, and stop() joins the thread before its sockets are closed.
 */
#include "support/scripted_client.h"

#ifdef _WIN32
// winsock2.h first: windows.h would otherwise bring the old winsock.h, which clashes with it.
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "sandbox/xml_text.h"

namespace collector {
namespace {

// ---- The few socket calls whose form differs between POSIX and Winsock. Sockets are ints here
// as in libboinc: a Winsock SOCKET is a small handle value.

#ifdef _WIN32

// Winsock serves a process only after WSAStartup; the code under test runs on the fake platform,
// which never calls it, so the stand-in does, once, and leaves it up until the process ends.
void start_sockets() {
  // The initialiser of a function-local static runs once even if several threads get here
  // together; later calls skip it.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  (void)started;
}

int last_socket_error() { return WSAGetLastError(); }
// Winsock calls are not cut short by signals.
bool interrupted() { return false; }

SOCKET as_socket(int fd) { return static_cast<SOCKET>(fd); }

// Not inherited by the programs the code under test starts, as SOCK_CLOEXEC does on Linux.
int open_stream_socket() {
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  // INVALID_SOCKET is an unsigned value, so it is turned into -1 for the callers, which test for a
  // negative descriptor as on POSIX.
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

int accept_connection(int listener) {
  SOCKET s = accept(as_socket(listener), nullptr, nullptr);
  return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}

void close_socket(int fd) { closesocket(as_socket(fd)); }

// Windows lets a listener take its port again while closed connections linger on it, with no
// option; its SO_REUSEADDR would go further and share the port of another program's listener
// (the real client's 31416, say).
void allow_rebinding(int) {}

// No SIGPIPE on Windows: a send to a closed peer only fails.
ssize_t send_some(int fd, const char* data, size_t size) {
  return send(as_socket(fd), data, static_cast<int>(size), 0);
}

ssize_t receive_some(int fd, char* buffer, size_t size) {
  return recv(as_socket(fd), buffer, static_cast<int>(size), 0);
}

int poll_sockets(pollfd* fds, int count, int timeout_ms) {
  return WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
}

// Windows has no pipe that WSAPoll watches: the wake-up channel is a loopback connection made to
// a listener of its own, which is closed once the pair is connected. Both ends never block.
int open_wake_channel(int fds[2]) {
  int listener = open_stream_socket();
  if (listener < 0) return -last_socket_error();
  // The port stays 0, so bind picks a free one; getsockname then puts it into the same addr, which
  // connect uses.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof addr;
  int writer = -1;
  int reader = -1;
  // The listener's backlog completes the connect before accept is called, so one thread can make
  // both ends in turn.
  if (bind(as_socket(listener), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      listen(as_socket(listener), 1) == 0 &&
      getsockname(as_socket(listener), reinterpret_cast<sockaddr*>(&addr), &length) == 0 &&
      (writer = open_stream_socket()) >= 0 &&
      connect(as_socket(writer), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    reader = accept_connection(listener);
  }
  // Read before the sockets are closed, since closing may replace the last error.
  int error = reader < 0 ? last_socket_error() : 0;
  close_socket(listener);
  if (reader < 0) {
    if (writer >= 0) close_socket(writer);
    return -error;
  }
  // Set only now: a non-blocking connect would have returned before the connection was made.
  u_long non_blocking = 1;
  ioctlsocket(as_socket(reader), FIONBIO, &non_blocking);
  ioctlsocket(as_socket(writer), FIONBIO, &non_blocking);
  fds[0] = reader;
  fds[1] = writer;
  return 0;
}

void close_wake_channel(int fds[2]) {
  close_socket(fds[0]);
  close_socket(fds[1]);
}

bool signal_wake(int writer) { return send_some(writer, "\1", 1) == 1; }

void drain_wake(int reader) {
  char drain[64];
  // The reader never blocks, so the loop ends when the channel is empty, and several pending
  // wake-ups become a single pass of serve().
  while (receive_some(reader, drain, sizeof drain) > 0) {
  }
}

// The BOINC runtime's timer is a thread of its own on Windows: no signal to keep off the server.
std::thread thread_without_signals(std::function<void()> body) { return std::thread(body); }

#else

void start_sockets() {}

int last_socket_error() { return errno; }
bool interrupted() { return errno == EINTR; }

int open_stream_socket() { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// On Linux an accepted socket does not take over the close-on-exec flag of its listener, so it is
// given again here.
int accept_connection(int listener) { return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }

void close_socket(int fd) { close(fd); }

// Listening again on the port after refuse_connections() must not wait for the closed
// connections that linger on it.
void allow_rebinding(int fd) {
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE; the default SIGPIPE would end the
// whole test process.
ssize_t send_some(int fd, const char* data, size_t size) {
  return send(fd, data, size, MSG_NOSIGNAL);
}

ssize_t receive_some(int fd, char* buffer, size_t size) { return recv(fd, buffer, size, 0); }

int poll_sockets(pollfd* fds, int count, int timeout_ms) {
  return poll(fds, static_cast<nfds_t>(count), timeout_ms);
}

// O_NONBLOCK matters at both ends: the reader can be drained until empty, and a full pipe cannot
// hang wake(), which some callers run while holding mutex_.
int open_wake_channel(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0 ? 0 : -errno; }

void close_wake_channel(int fds[2]) {
  close(fds[0]);
  close(fds[1]);
}

bool signal_wake(int writer) {
  char byte = 1;
  return write(writer, &byte, 1) == 1;
}

void drain_wake(int reader) {
  char drain[64];
  while (read(reader, drain, sizeof drain) > 0) {
  }
}

// The server thread must never take a signal meant for the code under test (the BOINC
// runtime's SIGALRM ticks in particular), so it starts with every signal blocked.
std::thread thread_without_signals(std::function<void()> body) {
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread copies the signal mask of its creator, so the signals are blocked here before it
  // exists; blocking them inside the body would leave a gap at its start.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  std::thread thread(body);
  // The caller gets its own mask back, or the code under test would stop receiving its signals
  // too.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

#endif

// The cast goes through decltype because the descriptor field is an int on POSIX and a SOCKET in
// Winsock.
pollfd readable(int fd) {
  pollfd watched{};
  watched.fd = static_cast<decltype(watched.fd)>(fd);
  watched.events = POLLIN;
  return watched;
}

// ---- Reply bodies and the wire

constexpr const char* kReplyOpen = "<boinc_gui_rpc_reply>\n";
constexpr const char* kReplyClose = "</boinc_gui_rpc_reply>\n\003";
constexpr const char* kUnknownOp = "<error>unrecognized op</error>\n";

// Only the value is escaped; the tag goes in as it is and has to be a plain element name.
std::string text_element(const char* tag, const std::string& value) {
  return std::string("    <") + tag + ">" + xml_escape(value) + "</" + tag + ">\n";
}

std::string int_element(const char* tag, long long value) {
  return std::string("    <") + tag + ">" + std::to_string(value) + "</" + tag + ">\n";
}

// "%f" writes six decimals and no exponent: 8e9 becomes 8000000000.000000. snprintf cuts a longer
// number to fit the buffer.
std::string double_element(const char* tag, double value) {
  char number[64];
  snprintf(number, sizeof number, "%f", value);
  return std::string("    <") + tag + ">" + number + "</" + tag + ">\n";
}

// False is expressed by leaving the element out, so the result is then an empty string.
std::string flag_element(const char* tag, bool present) {
  return present ? std::string("    <") + tag + "/>\n" : std::string();
}

// Looks for the opening of the request's tag anywhere in the text. The leading "<" keeps the kinds
// apart: "<get_results" does not match inside "<get_old_results". The first match wins.
RpcRequest classify(const std::string& request) {
  auto has = [&](const char* text) { return request.find(text) != std::string::npos; };
  if (has("<exchange_versions")) return {RpcKind::kExchangeVersions, false};
  if (has("<get_cc_status")) return {RpcKind::kGetCcStatus, false};
  if (has("<get_host_info")) return {RpcKind::kGetHostInfo, false};
  // Only this exact spelling counts as active_only; a request with the value 0 or without the
  // element asks for all results.
  if (has("<get_results")) return {RpcKind::kGetResults, has("<active_only>1</active_only>")};
  if (has("<get_state")) return {RpcKind::kGetState, false};
  if (has("<get_old_results")) return {RpcKind::kGetOldResults, false};
  return {RpcKind::kOther, false};
}

// One send may take only part of the data, so the loop goes on from the first unsent byte. False
// means the connection is of no more use.
bool send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send_some(fd, data.data() + sent, data.size() - sent);
    if (n < 0 && interrupted()) continue;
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
    case RpcKind::kGetOldResults:
      return "get_old_results";
    case RpcKind::kOther:
      return "other";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind lacks its name.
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

// The coprocs element is written even without a GPU, and is then empty. With both kinds present
// the NVIDIA one comes first.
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
         int_element("exit_status", r.exit_status) + int_element("state", r.state) +
         double_element("report_deadline", r.report_deadline) +
         double_element("received_time", r.received_time) +
         double_element("estimated_cpu_time_remaining", r.estimated_cpu_time_remaining) +
         flag_element("ready_to_report", r.ready_to_report) +
         flag_element("suspended_via_gui", r.suspended_via_gui) +
         flag_element("project_suspended_via_gui", r.project_suspended_via_gui);
  if (!r.resources.empty()) xml += text_element("resources", r.resources);
  if (r.active_task) {
    // The version number appears twice in an active task, here and above as version_num, from the
    // same field so that the two agree.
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

// An empty list still gives the enclosing element, "<results>" followed by "</results>", which is
// the default answer of a ScenarioStep.
std::string results_xml(const std::vector<ResultFields>& results) {
  std::string xml = "<results>\n";
  for (const ResultFields& r : results) xml += result_xml(r);
  return xml + "</results>\n";
}

std::string old_results_xml(const std::vector<OldResultFields>& old_results) {
  std::string xml = "<old_results>\n";
  for (const OldResultFields& r : old_results) {
    xml += "  <old_result>\n" + text_element("project_url", r.project_url) +
           text_element("result_name", r.result_name) + text_element("app_name", r.app_name) +
           int_element("exit_status", r.exit_status) +
           double_element("elapsed_time", r.elapsed_time) + double_element("cpu_time", r.cpu_time) +
           double_element("completed_time", r.completed_time) +
           double_element("create_time", r.create_time) + "  </old_result>\n";
  }
  return xml + "</old_results>\n";
}

ScriptedClient::ScriptedClient(std::vector<ScenarioStep> steps, std::string data_dir)
    : steps_(std::move(steps)), data_dir_(std::move(data_dir)) {
  // There is at least one step from here on: enter_step(0) and answer() index steps_ without
  // checking for an empty list.
  if (steps_.empty()) steps_.emplace_back();
  start_sockets();
}

// Destroying a std::thread that is still joinable ends the process, so the server thread is joined
// first.
ScriptedClient::~ScriptedClient() { stop(); }

// Sets listen_fd_ and port_ only on success; on failure the new socket is closed and both keep
// their values.
int ScriptedClient::open_listener(int port) {
  int fd = open_stream_socket();
  if (fd < 0) return -last_socket_error();
  allow_rebinding(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // Connections are served one after the other, so up to about 16 more can wait in the backlog
  // meanwhile.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    // Saved before close_socket, which may overwrite it.
    int error = last_socket_error();
    close_socket(fd);
    return -error;
  }
  socklen_t length = sizeof addr;
  // Asks for the port really bound. With port 0 the system may have chosen 40123, say; port_ then
  // becomes 40123, and accept_connections() listens on that same number again.
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  listen_fd_ = fd;
  port_ = ntohs(addr.sin_port);
  return 0;
}

int ScriptedClient::start(int port) {
  // A running server is left untouched; stop() has to come before another start().
  if (thread_.joinable()) return -EBUSY;
  int status = open_wake_channel(wake_fds_);
  if (status != 0) return status;
  status = open_listener(port);
  if (status != 0) {
    // Undone in full, so that a failed start leaves no descriptors behind and can be tried again
    // with another port.
    close_wake_channel(wake_fds_);
    wake_fds_[0] = wake_fds_[1] = -1;
    return status;
  }
  listening_ = true;
  want_listening_ = true;
  stopping_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Done before the thread exists, so the files of step 0 are in place before the first request
    // can be answered.
    enter_step(0);
  }
  thread_ = thread_without_signals([this] { serve(); });
  return 0;
}

void ScriptedClient::stop() {
  // Makes a second call harmless, such as the destructor's after an explicit stop().
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that no waiter can check its condition, miss the notification and
    // then sleep on.
    stopping_ = true;
  }
  // Ends a delayed reply, the rewriter's pause and callers waiting for the listener; the wake-up
  // after it ends the poll in serve(), which does not watch changed_.
  changed_.notify_all();
  wake();
  // Both threads are joined before any descriptor is closed, because the server thread polls the
  // listener and the wake channel until it returns.
  thread_.join();
  if (rewriter_.joinable()) rewriter_.join();
  if (listen_fd_ >= 0) close_socket(listen_fd_);
  listen_fd_ = -1;
  listening_ = false;
  close_wake_channel(wake_fds_);
  wake_fds_[0] = wake_fds_[1] = -1;
}

void ScriptedClient::wake() {
  if (!signal_wake(wake_fds_[1])) {
    // The channel is full: the thread has wake-ups pending already.
  }
}

void ScriptedClient::refuse_connections() {
  std::unique_lock<std::mutex> lock(mutex_);
  want_listening_ = false;
  wake();
  // Waiting releases the mutex, which the server thread needs to close the listener. If a
  // connection is being served, that has to end first.
  changed_.wait(lock, [this] { return !listening_ || stopping_; });
}

int ScriptedClient::accept_connections() {
  std::unique_lock<std::mutex> lock(mutex_);
  want_listening_ = true;
  // serve() tries to listen only while this is 0, so clearing it is what allows another attempt
  // after a failure.
  listen_error_ = 0;
  wake();
  // Ends on success, on a failed attempt or on stop(), whichever comes first.
  changed_.wait(lock, [this] { return listening_ || listen_error_ != 0 || stopping_; });
  return listening_ ? 0 : listen_error_;
}

void ScriptedClient::set_reply_delay(RpcKind kind, int delay_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ms_[kind] = delay_ms;
}

void ScriptedClient::drop_next(RpcKind kind, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Counts add up: two calls with 1 drop the next two requests of the kind.
  drops_left_[kind] += count;
}

std::vector<RpcRequest> ScriptedClient::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so a test can compare it while the server thread records further requests.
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
    // With by_rename, client_state.xml is first written as client_state.xml.next and then renamed,
    // so a reader does not meet a half-written file under the real name.
    fs::path written = by_rename ? fs::path(path.string() + ".next") : path;
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    {
      // The inner scope closes the stream before the rename; until then part of the content may
      // still sit in its buffer.
      std::ofstream out(written, std::ios::binary | std::ios::trunc);
      out << content;
    }
    if (by_rename) fs::rename(written, path, ignored);
  }
}

void ScriptedClient::keep_rewriting_files(int every_ms) {
  // A second call does nothing and the first interval stays in force.
  if (rewriter_.joinable() || data_dir_.empty()) return;
  rewriter_ = std::thread([this, every_ms] {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for returns false when the interval passes without a stop, and only then are the files
    // written. Other notifications just resume the wait. The mutex is held while writing, so the
    // step cannot change halfway through.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(every_ms),
                              [this] { return stopping_; })) {
      write_step_files(true);
    }
  });
}

void ScriptedClient::enter_step(size_t index) {
  step_ = index;
  const ScenarioStep& step = steps_[index];
  // The step has already moved at this point: without a data dir only the replies change.
  if (data_dir_.empty()) return;
  namespace fs = std::filesystem;
  write_step_files(false);
  // Removal comes after writing, so a name in both lists ends up removed. A file that is not there
  // is no error.
  for (const std::string& name : step.removed_files) {
    std::error_code ignored;
    fs::remove(fs::path(data_dir_) / name, ignored);
  }
}

// Takes mutex_ itself, so the caller must not hold it. A notification for another reason does not
// shorten the delay, as the condition is checked again.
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
    // Recorded before any delay or drop, so a test sees the request even while its reply is held
    // back.
    requests_.push_back(request);
    if (request.kind == RpcKind::kGetResults && request.active_only) {
      // With two steps, the first active request is answered from step 0 and the second from step
      // 1; for the third, 1 + 1 < 2 is false and step 1 stays.
      if (first_active_seen_ && step_ + 1 < steps_.size()) enter_step(step_ + 1);
      first_active_seen_ = true;
    }
    // Taken after the move, so the delay, drops and cuts are those of the step that answers.
    const ScenarioStep& step = steps_[step_];
    // The longer delay wins and they are not added: 300 ms for the kind and 100 ms for the step
    // give 300 ms.
    delay = std::max(delay_ms_[request.kind], step.reply_delay_ms);
    int& drops = drops_left_[request.kind];
    // The counter goes down even if the step drops this kind anyway.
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
      case RpcKind::kGetOldResults:
        body = step.old_results;
        break;
      case RpcKind::kOther:
        body = kUnknownOp;
        break;
    }
  }
  // The lock is released by now and the body is a copy, so tests can use the other methods during
  // the delay. A request to be dropped is held back too, and its connection closes only
  // afterwards.
  if (delay > 0 && !wait_or_stop(delay)) return std::nullopt;
  if (drop) return std::nullopt;
  std::string reply = kReplyOpen + body + kReplyClose;
  // For an unrecognized request the reply has 22 + 31 + 24 = 77 characters, so 38 are sent and the
  // text stops inside the error element, without the final byte 3 that marks a complete reply.
  if (cut) return Reply{reply.substr(0, reply.size() / 2), true};
  return Reply{reply};
}

void ScriptedClient::serve_connection(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    // Requests are split at byte 3, wherever the reads happened to cut them. After "A\003B"
    // arrives, A is answered and B stays in pending until its own end comes.
    size_t end = pending.find('\003');
    if (end != std::string::npos) {
      std::string request = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::optional<Reply> reply = answer(request);
      if (!reply || !send_all(fd, reply->text) || reply->close_after) return;
      // Looks at pending again before polling, since the next request may already be there in full
      // and no further bytes would announce it.
      continue;
    }
    // Poll in short slices so that stop() is noticed while a client keeps the connection open.
    pollfd peer = readable(fd);
    int ready = poll_sockets(&peer, 1, 50);
    if (ready < 0 && !interrupted()) return;
    // Nothing arrived within the 50 ms or a signal cut the poll short: give up only if the server
    // is stopping.
    if (ready <= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      continue;
    }
    ssize_t n = receive_some(fd, buffer, sizeof buffer);
    if (n < 0 && interrupted()) continue;
    // Zero means that the peer closed the connection; an unfinished request in pending is
    // discarded.
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

void ScriptedClient::serve() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      // While the server runs, only this thread opens and closes the listener, so the descriptor
      // cannot vanish during its own poll or accept.
      if (!want_listening_ && listening_) {
        close_socket(listen_fd_);
        listen_fd_ = -1;
        listening_ = false;
        changed_.notify_all();
      } else if (want_listening_ && !listening_ && listen_error_ == 0) {
        // A failure stays in listen_error_, which keeps the next pass from trying again until
        // accept_connections() clears it.
        listen_error_ = open_listener(port_);
        listening_ = listen_error_ == 0;
        changed_.notify_all();
      }
    }
    pollfd fds[2] = {readable(wake_fds_[0]), readable(listen_fd_)};
    // While refusing, the second entry holds -1 and is left out of the poll; only the wake channel
    // is watched.
    int count = listening_ ? 2 : 1;
    // Waits without a time limit, so a change of stopping_ or want_listening_ takes effect here
    // only if wake() follows it.
    if (poll_sockets(fds, count, -1) < 0) continue;
    // Wake-ups go before connections: the flags are read again first, so a requested refusal is
    // carried out before another client is accepted.
    if (fds[0].revents) {
      drain_wake(wake_fds_[0]);
      continue;
    }
    if (count == 2 && fds[1].revents) {
      int fd = accept_connection(listen_fd_);
      if (fd < 0) continue;
      // Returns when the connection is finished or the server is stopping; until then wake-ups and
      // new connections wait.
      serve_connection(fd);
      close_socket(fd);
    }
  }
}

}  // namespace collector
