#include "support/real_project.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <pugixml.hpp>
#include <set>
#include <utility>

#include "gui_rpc_client.h"
#include "support/temp_dir.h"
#include "support/xml_text.h"
#include "url.h"

namespace collector {

namespace {

constexpr const char* kPlatform = "x86_64-pc-linux-gnu";
constexpr double kFlops = 1e9;
// How long one connection may take to send its request before the server gives up on it.
constexpr int kRequestTimeoutMs = 5000;

long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// The text between <tag> and </tag> from position `from`; empty when absent.
std::string element_text(const std::string& xml, const std::string& tag, size_t from = 0) {
  std::string open = "<" + tag + ">", close = "</" + tag + ">";
  size_t start = xml.find(open, from);
  if (start == std::string::npos) return "";
  start += open.size();
  size_t end = xml.find(close, start);
  if (end == std::string::npos) return "";
  return xml.substr(start, end - start);
}

std::string number(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.6f", value);
  return text;
}

// ---- HTTP plumbing.

// Reads until the predicate on the received bytes holds, the peer closes, or the time is up.
bool read_more(int fd, std::string& received, long deadline_ms) {
  char buffer[65536];
  long left = deadline_ms - now_ms();
  if (left <= 0) return false;
  pollfd ready{fd, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
  ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  if (got <= 0) return false;
  received.append(buffer, static_cast<size_t>(got));
  return true;
}

void send_all(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The value of a header (name in lower case) in the header block; empty when absent.
std::string header_value(const std::string& headers, const std::string& name) {
  std::string low = lower(headers);
  size_t at = low.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  size_t start = at + 3 + name.size();
  size_t end = headers.find("\r\n", start);
  std::string value = headers.substr(start, end - start);
  size_t first = value.find_first_not_of(" \t");
  return first == std::string::npos ? "" : value.substr(first);
}

// Decodes a chunked body; false while incomplete.
bool dechunk(const std::string& raw, std::string* body) {
  body->clear();
  size_t at = 0;
  for (;;) {
    size_t line_end = raw.find("\r\n", at);
    if (line_end == std::string::npos) return false;
    size_t size = strtoul(raw.substr(at, line_end - at).c_str(), nullptr, 16);
    at = line_end + 2;
    if (size == 0) return true;
    if (raw.size() < at + size + 2) return false;
    body->append(raw, at, size);
    at += size + 2;
  }
}

bool copy_or_generate(const AppFileSpec& file, const std::string& to, std::string* error) {
  if (file.source.empty()) {
    write_file(to, science_output_content(file.bytes));
  } else {
    std::error_code failed;
    std::filesystem::copy_file(file.source, to, std::filesystem::copy_options::overwrite_existing,
                               failed);
    if (failed) {
      if (error) *error = "cannot copy " + file.source + ": " + failed.message();
      return false;
    }
  }
  chmod(to.c_str(), 0755);
  return true;
}

}  // namespace

// ---- Descriptions.

std::string JobSpec::science_command_line() const {
  std::string line = "--seconds " + number(seconds) + " --inputs " + std::to_string(inputs.size());
  if (!output_bytes.empty()) {
    line += " --outputs ";
    for (size_t i = 0; i < output_bytes.size(); ++i) {
      if (i) line += ",";
      line += std::to_string(output_bytes[i]);
    }
  }
  if (exit_status != 0) line += " --exit-status " + std::to_string(exit_status);
  if (settle_seconds != 1.5) line += " --settle " + number(settle_seconds);
  return line;
}

std::string science_app_path() { return std::string(COLLECTOR_APPS_DIR) + "/science_app"; }

AppFileSpec science_app_file(const std::string& version_file_name) {
  AppFileSpec file;
  file.source = science_app_path();
  file.name = version_file_name;
  return file;
}

std::string science_output_content(std::size_t bytes) {
  std::string content(bytes, '\0');
  for (size_t p = 0; p < bytes; ++p) {
    content[p] = p % 64 == 63 ? '\n' : static_cast<char>('a' + p % 26);
  }
  return content;
}

// ---- ProjectServer.

bool ProjectServer::start(std::string* error) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_fd_, O_CLOEXEC) != 0) {
    if (error) *error = "cannot listen on 127.0.0.1";
    stop();
    return false;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ProjectServer::stop() {
  if (thread_.joinable()) {
    if (write(wake_fd_[1], "x", 1) != 1) {
    }
    thread_.join();
  }
  for (int* fd : {&listen_fd_, &wake_fd_[0], &wake_fd_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string ProjectServer::master_url(const ProjectSpec& project) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + project.url_path + "/";
}

void ProjectServer::add_project(const ProjectSpec& project) {
  std::lock_guard<std::mutex> lock(mutex_);
  projects_[project.url_path] = project;
}

std::vector<std::string> ProjectServer::reported() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reported_;
}

int ProjectServer::scheduler_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return scheduler_requests_;
}

std::vector<Upload> ProjectServer::uploads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uploads_;
}

bool ProjectServer::wait_reported(const std::vector<std::string>& result_names,
                                  int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const std::string& name : result_names) {
      bool found = false;
      for (const std::string& done : reported_) found = found || done == name;
      if (!found) return false;
    }
    return true;
  });
}

void ProjectServer::serve() {
  for (;;) {
    pollfd ready[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_[0], POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) continue;
    if (ready[1].revents) return;
    if (!(ready[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    handle(fd);
    close(fd);
  }
}

// One request per connection: the reply says Connection: close.
void ProjectServer::handle(int fd) {
  long deadline = now_ms() + kRequestTimeoutMs;
  std::string received;
  size_t header_end;
  while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more(fd, received, deadline)) return;
  }
  std::string headers = received.substr(0, header_end + 2);
  std::string raw = received.substr(header_end + 4);
  std::string request_line = headers.substr(0, headers.find("\r\n"));
  size_t space1 = request_line.find(' ');
  size_t space2 = request_line.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return;
  std::string method = request_line.substr(0, space1);
  std::string path = request_line.substr(space1 + 1, space2 - space1 - 1);

  if (lower(header_value(headers, "expect")) == "100-continue") {
    send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  std::string body;
  if (lower(header_value(headers, "transfer-encoding")) == "chunked") {
    while (!dechunk(raw, &body)) {
      if (!read_more(fd, raw, deadline)) return;
    }
  } else {
    size_t length = strtoul(header_value(headers, "content-length").c_str(), nullptr, 10);
    while (raw.size() < length) {
      if (!read_more(fd, raw, deadline)) return;
    }
    body = raw.substr(0, length);
  }

  std::string reply = answer(method, path, body);
  std::string response;
  if (reply.empty() && method != "POST") {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else {
    response = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
               std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
  }
  send_all(fd, response);
  shutdown(fd, SHUT_WR);
  // Let the client read the reply before the socket closes under it.
  std::string rest;
  while (read_more(fd, rest, now_ms() + 200)) {
  }
}

// The body of the reply to a request; empty for a 404.
std::string ProjectServer::answer(const std::string& method, const std::string& path,
                                  const std::string& body) {
  if (method != "POST" || path.size() < 2 || path[0] != '/') return "";
  size_t slash = path.find('/', 1);
  if (slash == std::string::npos) return "";
  std::string project_path = path.substr(1, slash - 1);
  std::string handler = path.substr(slash + 1);

  std::lock_guard<std::mutex> lock(mutex_);
  auto project = projects_.find(project_path);
  if (project == projects_.end()) return "";
  if (handler == "cgi") {
    ++scheduler_requests_;
    std::string reply = "<scheduler_reply>\n<scheduler_version>720</scheduler_version>\n";
    reply += "<project_name>" + xml_escape(project->second.project_name) + "</project_name>\n";
    // A reply without it would clear the flag the project was seeded with.
    if (project->second.non_cpu_intensive) reply += "<non_cpu_intensive>1</non_cpu_intensive>\n";
    size_t at = 0;
    while ((at = body.find("<result>", at)) != std::string::npos) {
      size_t end = body.find("</result>", at);
      if (end == std::string::npos) break;
      std::string name = element_text(body.substr(at, end - at), "name");
      reported_.push_back(xml_unescape(name));
      reply += "<result_ack>\n    <name>" + name + "</name>\n</result_ack>\n";
      at = end;
    }
    reply += "</scheduler_reply>\n";
    changed_.notify_all();
    return reply;
  }
  if (handler == "upload") {
    std::string reply = "<data_server_reply>\n    <status>0</status>\n";
    if (body.find("<get_file_size>") != std::string::npos) {
      reply += "    <file_size>0</file_size>\n";
    } else if (body.find("<file_upload>") != std::string::npos) {
      Upload upload;
      upload.project = project_path;
      std::string info = element_text(body, "file_info");
      upload.file_name = xml_unescape(element_text(info, "name"));
      size_t data = body.find("<data>\n");
      if (data != std::string::npos) upload.bytes = body.substr(data + 7);
      uploads_.push_back(std::move(upload));
      changed_.notify_all();
    }
    reply += "</data_server_reply>\n";
    return reply;
  }
  return "";
}

// ---- Seeding.

std::string project_dir(const std::string& data_dir, const std::string& master_url) {
  char in[1024], out[1024];
  snprintf(in, sizeof in, "%s", master_url.c_str());
  escape_project_url(in, out);
  return data_dir + "/projects/" + out;
}

namespace {

std::string escaped_url(const std::string& master_url) {
  char in[1024], out[1024];
  snprintf(in, sizeof in, "%s", master_url.c_str());
  escape_project_url(in, out);
  return out;
}

std::string file_info_xml(const std::string& name, std::size_t bytes, bool executable) {
  return "<file_info>\n    <name>" + xml_escape(name) + "</name>\n    <nbytes>" +
         std::to_string(bytes) + ".000000</nbytes>\n    <max_nbytes>0.000000</max_nbytes>\n" +
         "    <status>1</status>\n" + (executable ? "    <executable/>\n" : "") + "</file_info>\n";
}

bool seed_project(const std::string& data_dir, const std::string& master_url,
                  const std::string& base_url, const ProjectSpec& project, double now,
                  std::string* state, std::string* error) {
  std::string dir = project_dir(data_dir, master_url);
  std::filesystem::create_directories(dir);
  write_file(data_dir + "/account_" + escaped_url(master_url) + ".xml",
             "<account>\n    <master_url>" + master_url + "</master_url>\n" +
                 "    <authenticator>collector_test_authenticator</authenticator>\n" +
                 "    <project_name>" + xml_escape(project.project_name) + "</project_name>\n" +
                 "</account>\n");

  std::string& xml = *state;
  xml += "<project>\n    <master_url>" + master_url + "</master_url>\n";
  xml += "    <project_name>" + xml_escape(project.project_name) + "</project_name>\n";
  xml += "    <user_name>collector</user_name>\n";
  xml += "    <scheduler_url>" + base_url + "cgi</scheduler_url>\n";
  xml += "    <hostid>" + std::to_string(project.hostid) + "</hostid>\n";
  xml += "    <master_url_fetch_pending>0</master_url_fetch_pending>\n";
  xml += "    <sched_rpc_pending>0</sched_rpc_pending>\n";
  xml += "    <dont_use_dcf/>\n";
  if (project.non_cpu_intensive) xml += "    <non_cpu_intensive/>\n";
  xml += "</project>\n";
  xml += "<app>\n    <name>" + xml_escape(project.app_name) + "</name>\n    <user_friendly_name>" +
         xml_escape(project.app_friendly_name) + "</user_friendly_name>\n</app>\n";

  std::vector<AppFileSpec> app_files = project.app_files;
  if (app_files.empty()) app_files.push_back(science_app_file());
  std::string refs;
  for (size_t i = 0; i < app_files.size(); ++i) {
    const AppFileSpec& file = app_files[i];
    std::string path = dir + "/" + file.name;
    if (!copy_or_generate(file, path, error)) return false;
    xml += file_info_xml(file.name, std::filesystem::file_size(path), true);
    refs += "    <file_ref>\n        <file_name>" + xml_escape(file.name) + "</file_name>\n";
    if (!file.open_name.empty()) {
      refs += "        <open_name>" + xml_escape(file.open_name) + "</open_name>\n";
    }
    if (i == 0) refs += "        <main_program/>\n";
    if (file.copy_file) refs += "        <copy_file/>\n";
    refs += "    </file_ref>\n";
  }
  xml += "<app_version>\n    <app_name>" + xml_escape(project.app_name) + "</app_name>\n";
  xml += "    <version_num>" + std::to_string(project.version_num) + "</version_num>\n";
  xml += std::string("    <platform>") + kPlatform + "</platform>\n";
  xml += "    <avg_ncpus>" + number(project.avg_ncpus) + "</avg_ncpus>\n";
  xml += "    <flops>" + number(kFlops) + "</flops>\n";
  if (!project.plan_class.empty()) {
    xml += "    <plan_class>" + xml_escape(project.plan_class) + "</plan_class>\n";
  }
  xml += refs + "</app_version>\n";

  std::set<std::string> inputs_written;
  std::string workunits, results;
  for (const JobSpec& job : project.jobs) {
    if (!job.output_open_names.empty() && job.output_open_names.size() != job.output_bytes.size()) {
      if (error) *error = "job " + job.name + ": one open name per output, please";
      return false;
    }
    std::string wu = "<workunit>\n    <name>" + xml_escape(job.name) + "</name>\n";
    wu += "    <app_name>" + xml_escape(project.app_name) + "</app_name>\n";
    wu += "    <version_num>" + std::to_string(project.version_num) + "</version_num>\n";
    std::string command_line =
        job.command_line.empty() ? job.science_command_line() : job.command_line;
    wu += "    <command_line>" + xml_escape(command_line) + "</command_line>\n";
    double fpops = (job.seconds > 0 ? job.seconds : 1.0) * kFlops;
    wu += "    <rsc_fpops_est>" + number(fpops) + "</rsc_fpops_est>\n";
    wu += "    <rsc_fpops_bound>" + number(fpops * 100) + "</rsc_fpops_bound>\n";
    wu += "    <rsc_memory_bound>" + number(512e6) + "</rsc_memory_bound>\n";
    wu += "    <rsc_disk_bound>" + number(1e9) + "</rsc_disk_bound>\n";
    for (size_t i = 0; i < job.inputs.size(); ++i) {
      const InputFileSpec& input = job.inputs[i];
      if (inputs_written.insert(input.name).second) {
        write_file(dir + "/" + input.name, science_output_content(input.bytes));
        xml += file_info_xml(input.name, input.bytes, false);
      }
      wu += "    <file_ref>\n        <file_name>" + xml_escape(input.name) +
            "</file_name>\n        <open_name>in" + std::to_string(i) +
            "</open_name>\n    </file_ref>\n";
    }
    wu += "</workunit>\n";
    workunits += wu;

    std::string result_name = job.result_name();
    std::string result = "<result>\n    <name>" + xml_escape(result_name) + "</name>\n";
    result += "    <final_cpu_time>0.000000</final_cpu_time>\n    <exit_status>0</exit_status>\n";
    result += "    <state>2</state>\n";
    result += std::string("    <platform>") + kPlatform + "</platform>\n";
    result += "    <version_num>" + std::to_string(project.version_num) + "</version_num>\n";
    if (!project.plan_class.empty()) {
      result += "    <plan_class>" + xml_escape(project.plan_class) + "</plan_class>\n";
    }
    result += "    <wu_name>" + xml_escape(job.name) + "</wu_name>\n";
    double deadline = job.report_deadline != 0 ? job.report_deadline : now + 7 * 86400.0;
    double received = job.received_time != 0 ? job.received_time : now;
    result += "    <report_deadline>" + number(deadline) + "</report_deadline>\n";
    result += "    <received_time>" + number(received) + "</received_time>\n";
    for (size_t i = 0; i < job.output_bytes.size(); ++i) {
      std::string file_name = result_name + "_" + std::to_string(i);
      xml += "<file_info>\n    <name>" + xml_escape(file_name) + "</name>\n" +
             "    <nbytes>0.000000</nbytes>\n    <max_nbytes>" + number(1e9) + "</max_nbytes>\n" +
             "    <status>0</status>\n    <upload_url>" + base_url + "upload</upload_url>\n" +
             "</file_info>\n";
      std::string open_name =
          job.output_open_names.empty() ? "out" + std::to_string(i) : job.output_open_names[i];
      result += "    <file_ref>\n        <file_name>" + xml_escape(file_name) +
                "</file_name>\n        <open_name>" + xml_escape(open_name) +
                "</open_name>\n    </file_ref>\n";
    }
    result += "</result>\n";
    results += result;
  }
  xml += workunits + results;
  return true;
}

}  // namespace

bool seed_projects(const std::string& data_dir, ProjectServer& server,
                   const std::vector<ProjectSpec>& projects, std::string* error) {
  if (server.port() == 0) {
    if (error) *error = "start the project server before seeding";
    return false;
  }
  std::filesystem::create_directories(data_dir + "/projects");
  double now = static_cast<double>(time(nullptr));
  std::string state = "<client_state>\n";
  state += std::string("<platform_name>") + kPlatform + "</platform_name>\n";
  state += "<core_client_major_version>7</core_client_major_version>\n";
  state += "<core_client_minor_version>20</core_client_minor_version>\n";
  state += "<core_client_release>5</core_client_release>\n";
  for (const ProjectSpec& project : projects) {
    std::string master_url = server.master_url(project);
    if (!seed_project(data_dir, master_url, master_url, project, now, &state, error)) return false;
    server.add_project(project);
  }
  state += "</client_state>\n";
  write_file(data_dir + "/client_state.xml", state);
  return true;
}

std::vector<std::string> result_names(const std::vector<ProjectSpec>& projects) {
  std::vector<std::string> names;
  for (const ProjectSpec& project : projects) {
    for (const JobSpec& job : project.jobs) names.push_back(job.result_name());
  }
  return names;
}

// ---- TaskWatcher.

TaskWatcher::TaskWatcher(int gui_rpc_port, std::string data_dir)
    : port_(gui_rpc_port), data_dir_(std::move(data_dir)) {}

void TaskWatcher::start() {
  if (thread_.joinable()) return;
  stopping_ = false;
  started_ms_ = now_ms();
  thread_ = std::thread([this] { run(); });
}

void TaskWatcher::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

std::map<std::string, WatchedTask> TaskWatcher::tasks() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_;
}

WatchedTask TaskWatcher::task(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = tasks_.find(name);
  return found == tasks_.end() ? WatchedTask{} : found->second;
}

int TaskWatcher::polls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return polls_;
}

bool TaskWatcher::wait_for(
    const std::function<bool(const std::map<std::string, WatchedTask>&)>& predicate,
    int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return predicate(tasks_); });
}

bool TaskWatcher::wait_until_executing(const std::vector<std::string>& names,
                                       int timeout_ms) const {
  return wait_for(
      [&](const std::map<std::string, WatchedTask>& tasks) {
        for (const std::string& name : names) {
          auto found = tasks.find(name);
          if (found == tasks.end() || found->second.executing_ms < 0) return false;
        }
        return true;
      },
      timeout_ms);
}

bool TaskWatcher::wait_until_gone(const std::vector<std::string>& names, int timeout_ms) const {
  return wait_for(
      [&](const std::map<std::string, WatchedTask>& tasks) {
        for (const std::string& name : names) {
          auto found = tasks.find(name);
          if (found == tasks.end() || !found->second.gone()) return false;
        }
        return true;
      },
      timeout_ms);
}

void TaskWatcher::run() {
  for (;;) {
    poll_once();
    std::unique_lock<std::mutex> lock(mutex_);
    if (changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      return;
    }
  }
}

void TaskWatcher::poll_once() {
  RESULTS results;
  bool listed = false;
  {
    RPC_CLIENT rpc;
    if (rpc.init("127.0.0.1", port_) == 0 && rpc.get_results(results, false) == 0) listed = true;
    rpc.close();
  }

  // The state file as the client last wrote it; absent for an instant while it is replaced.
  pugi::xml_document state;
  bool have_state = state.load_file((data_dir_ + "/client_state.xml").c_str());

  long now = now_ms() - started_ms_;
  std::lock_guard<std::mutex> lock(mutex_);
  if (listed) {
    ++polls_;
    std::set<std::string> present;
    for (const RESULT* result : results.results) {
      present.insert(result->name);
      WatchedTask& task = tasks_[result->name];
      if (task.first_seen_ms < 0) task.first_seen_ms = now;
      task.name = result->name;
      task.project_url = result->project_url;
      task.state = result->state;
      if (task.states.empty() || task.states.back() != task.state)
        task.states.push_back(task.state);
      task.active_task_state = result->active_task ? result->active_task_state : -1;
      task.ready_to_report = result->ready_to_report;
      task.final_cpu_time = result->final_cpu_time;
      task.final_elapsed_time = result->final_elapsed_time;
      task.current_cpu_time = result->current_cpu_time;
      task.checkpoint_cpu_time = result->checkpoint_cpu_time;
      task.elapsed_time = result->elapsed_time;
      task.fraction_done = result->fraction_done;
      task.plan_class = result->plan_class;
      task.resources = result->resources;
      task.gone_ms = -1;
      if (task.executing_ms < 0 && task.active_task_state == 1) task.executing_ms = now;
      if (task.finished_ms < 0 && task.state >= 3) task.finished_ms = now;
      if (task.ready_ms < 0 && task.ready_to_report) task.ready_ms = now;
    }
    for (auto& [name, task] : tasks_) {
      if (!present.count(name) && task.gone_ms < 0) task.gone_ms = now;
    }
  }
  results.clear();

  if (have_state) {
    for (pugi::xml_node node : state.child("client_state").children("result")) {
      auto found = tasks_.find(node.child_value("name"));
      if (found == tasks_.end()) continue;
      WatchedTask& task = found->second;
      task.file_state = node.child_value("state");
      task.file_final_cpu_time = node.child_value("final_cpu_time");
      task.file_final_elapsed_time = node.child_value("final_elapsed_time");
      task.file_plan_class = node.child_value("plan_class");
    }
  }

  for (auto& [name, task] : tasks_) {
    if (task.gone() || task.project_url.empty()) continue;
    std::string dir = project_dir(data_dir_, task.project_url);
    int bound = task.output_sizes.empty() ? 0 : task.output_sizes.rbegin()->first + 1;
    bool any = false;
    for (int i = 0; i <= bound; ++i) {
      struct stat info {};
      if (stat((dir + "/" + name + "_" + std::to_string(i)).c_str(), &info) != 0) continue;
      task.output_sizes[i] = static_cast<double>(info.st_size);
      any = true;
    }
    if (any && task.active_task_state == 1) task.output_seen_while_executing = true;
  }
  changed_.notify_all();
}

RealSandbox::~RealSandbox() {
  if (watcher) watcher->stop();
  client.stop();
  server.stop();
}

::testing::AssertionResult RealSandbox::start(const std::vector<ProjectSpec>& projects,
                                              int client_port) {
  std::string error;
  if (!server.start(&error)) return ::testing::AssertionFailure() << error;
  if (!seed_projects(data.path(), server, projects, &error)) {
    return ::testing::AssertionFailure() << error;
  }
  launched = std::chrono::steady_clock::now();
  if (!client.start(data.path(), &error, client_port)) {
    return ::testing::AssertionFailure() << error;
  }
  watcher = std::make_unique<TaskWatcher>(client.port(), data.path());
  watcher->start();
  return ::testing::AssertionSuccess();
}

}  // namespace collector
