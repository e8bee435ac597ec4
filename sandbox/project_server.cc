/*
 * Answers scheduler, upload and download requests over plain loopback HTTP, one connection at a
 * time. start() opens the listening socket and a wake-up pipe and launches the thread, on which
 * serve() accepts, handle() parses one request and answer() picks the reply, with
 * scheduler_reply() recording results and taking jobs off the queue. Callers on other threads
 * queue work and read the records through methods that share mutex_ with answer(), and changed_
 * wakes those blocked in wait_reported(). start() must come before master_url(), since the port is
 * unknown until then.
 */
#include "sandbox/project_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "sandbox/xml_text.h"

namespace collector {

namespace {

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

// ---- HTTP plumbing.

// Reads until the predicate on the received bytes holds, the peer closes, or the time is up.
bool read_more(int fd, std::string& received, long deadline_ms) {
  // One call does at most one recv; the callers loop and test for themselves whether the request
  // is complete.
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
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return instead of a SIGPIPE, which would by default end the process.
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
  // The leading line break ties the name to the start of a line, so "length" does not match inside
  // "content-length". The match is made in the lowered copy, and the value is cut from the
  // original at the same offsets to keep its case.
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
  // Each call decodes again from the first chunk, so a partial result is dropped here. For
  // "4\r\nabcd\r\n0\r\n" the data starts at 3, 3 + 4 + 2 = 9 bytes are needed for the first chunk,
  // and the zero size found at 9 ends the body.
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

}  // namespace

bool ProjectServer::start(std::string* error) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // The steps run in order and stop at the first failure. Descriptors not opened by then are still
  // -1, so stop() closes just those that exist. getsockname replaces port 0 with the port the
  // kernel chose.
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
  // Launched last, since serve() reads the descriptors without a lock.
  thread_ = std::thread([this] { serve(); });
  return true;
}

// The byte in the pipe ends the poll in serve(), and the join comes before the closes so that the
// thread never polls a closed descriptor. A request in progress is finished first. A second call
// does nothing, as the thread is no longer joinable and the descriptors are -1.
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
  {
    // The lock has its own scope because queue_jobs() takes the same non-recursive mutex and would
    // deadlock if it were still held.
    std::lock_guard<std::mutex> lock(mutex_);
    projects_[project.url_path] = project;
  }
  queue_jobs(project.url_path, project.queued_jobs);
}

void ProjectServer::queue_jobs(const std::string& url_path, const std::vector<JobSpec>& jobs) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const JobSpec& job : jobs) {
    queues_[url_path].push_back(job);
    for (const InputFileSpec& input : job.inputs) {
      // The size stays after the job leaves the queue, because the client downloads only after the
      // reply that handed the job out. A repeated name takes the latest size.
      download_sizes_[url_path + "/" + input.name] = input.bytes;
    }
  }
}

void ProjectServer::set_handing_out(bool handing_out) {
  std::lock_guard<std::mutex> lock(mutex_);
  handing_out_ = handing_out;
}

std::string ProjectServer::reported_stderr(const std::string& result_name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = reported_stderr_.find(result_name);
  return found == reported_stderr_.end() ? std::string() : found->second;
}

std::vector<std::string> ProjectServer::handed_out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handed_out_;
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
  // wait_for gives up the mutex while it waits, so the server thread can record results, and it
  // repeats the check when notified. An empty list succeeds at once; on a timeout the outcome of a
  // last check is returned.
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
    // Tested before the listening socket, so stop() wins over a connection that is waiting.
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
  // One deadline covers headers and body together, so a client that sends byte by byte cannot
  // extend it.
  long deadline = now_ms() + kRequestTimeoutMs;
  std::string received;
  size_t header_end;
  while ((header_end = received.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more(fd, received, deadline)) return;
  }
  // The extra 2 keeps the line break of the last header, which header_value() needs to find where
  // that value ends.
  std::string headers = received.substr(0, header_end + 2);
  std::string raw = received.substr(header_end + 4);
  std::string request_line = headers.substr(0, headers.find("\r\n"));
  size_t space1 = request_line.find(' ');
  size_t space2 = request_line.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return;
  std::string method = request_line.substr(0, space1);
  std::string path = request_line.substr(space1 + 1, space2 - space1 - 1);

  // Such a client may hold its body back until it sees this interim reply, so it has to go out
  // before the body is read.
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

  std::string reply;
  std::string response;
  if (!answer(method, path, body, &reply)) {
    response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  } else {
    response = "HTTP/1.1 200 OK\r\nContent-Type: " +
               std::string(method == "GET" ? "application/octet-stream" : "text/xml") +
               "\r\nContent-Length: " + std::to_string(reply.size()) +
               "\r\nConnection: close\r\n\r\n" + reply;
  }
  send_all(fd, response);
  shutdown(fd, SHUT_WR);
  // Let the client read the reply before the socket closes under it.
  std::string rest;
  // Each pass gets a new 200 ms, so the loop ends when the client closes or stays silent that
  // long. Closing with unread input could reset the connection and lose the reply.
  while (read_more(fd, rest, now_ms() + 200)) {
  }
}

bool ProjectServer::answer(const std::string& method, const std::string& path,
                           const std::string& body, std::string* reply) {
  if (path.size() < 2 || path[0] != '/') return false;
  // For "/sbx/upload" the second slash is at 4, so the project is the 3 characters from position
  // 1, "sbx", and the handler is "upload".
  size_t slash = path.find('/', 1);
  if (slash == std::string::npos) return false;
  std::string project_path = path.substr(1, slash - 1);
  std::string handler = path.substr(slash + 1);

  std::lock_guard<std::mutex> lock(mutex_);
  // This check also ensures that the lookup with [] in scheduler_reply() finds an entry instead of
  // creating an empty project.
  if (projects_.find(project_path) == projects_.end()) return false;
  if (method == "GET" && handler.rfind("download/", 0) == 0) {
    // Only the inputs of queued work are served: the name is a key, never a path.
    auto file = download_sizes_.find(project_path + "/" + handler.substr(9));
    if (file == download_sizes_.end()) return false;
    *reply = science_output_content(file->second);
    return true;
  }
  if (method != "POST") return false;
  if (handler == "cgi") {
    *reply = scheduler_reply(project_path, body);
    changed_.notify_all();
    return true;
  }
  if (handler == "upload") {
    *reply = "<data_server_reply>\n    <status>0</status>\n";
    if (body.find("<get_file_size>") != std::string::npos) {
      *reply += "    <file_size>0</file_size>\n";
    } else if (body.find("<file_upload>") != std::string::npos) {
      Upload upload;
      upload.project = project_path;
      std::string info = element_text(body, "file_info");
      upload.file_name = xml_unescape(element_text(info, "name"));
      size_t data = body.find("<data>\n");
      // The 7 skips "<data>\n" itself; everything after it, up to the end of the body, is taken as
      // file content.
      if (data != std::string::npos) upload.bytes = body.substr(data + 7);
      uploads_.push_back(std::move(upload));
      changed_.notify_all();
    }
    *reply += "</data_server_reply>\n";
    return true;
  }
  return false;
}

// Called with the mutex held.
std::string ProjectServer::scheduler_reply(const std::string& url_path,
                                           const std::string& request) {
  const ProjectSpec& project = projects_[url_path];
  ++scheduler_requests_;
  std::string reply = "<scheduler_reply>\n<scheduler_version>720</scheduler_version>\n";
  reply += "<project_name>" + xml_escape(project.project_name) + "</project_name>\n";
  // A reply without it would clear the flag the project was seeded with.
  if (project.non_cpu_intensive) reply += "<non_cpu_intensive>1</non_cpu_intensive>\n";
  size_t reported = 0;
  size_t at = 0;
  while ((at = request.find("<result>", at)) != std::string::npos) {
    size_t end = request.find("</result>", at);
    if (end == std::string::npos) break;
    std::string block = request.substr(at, end - at);
    std::string name = element_text(block, "name");
    // Stored unescaped so that lookups use the plain name, while the acknowledgement below repeats
    // the text as received, still escaped. A result reported twice is listed twice, and its later
    // diagnostics replace the earlier ones.
    reported_.push_back(xml_unescape(name));
    // The client writes it as "<stderr_txt>\n" + the file, inside a CDATA section.
    std::string diagnostics = element_text(block, "stderr_txt");
    if (!diagnostics.empty() && diagnostics[0] == '\n') diagnostics.erase(0, 1);
    reported_stderr_[xml_unescape(name)] = diagnostics;
    reply += "<result_ack>\n    <name>" + name + "</name>\n</result_ack>\n";
    ++reported;
    at = end;
  }

  // New work keeps the number of tasks steady: one job for each reported result, or one when
  // the client asks for work without reporting anything.
  bool asks = atof(element_text(request, "work_req_seconds").c_str()) > 0 ||
              atof(element_text(request, "cpu_req_secs").c_str()) > 0;
  size_t wanted = reported > 0 ? reported : (asks ? 1 : 0);
  std::deque<JobSpec>& queue = queues_[url_path];
  if (handing_out_ && wanted > 0 && !queue.empty()) {
    std::string file_infos, workunits, results;
    std::vector<std::string> inputs_described;
    JobUrls urls{master_url(project) + "upload", master_url(project) + "download/"};
    double now = static_cast<double>(time(nullptr));
    for (size_t n = 0; n < wanted && !queue.empty(); ++n) {
      JobXml job = job_xml(project, queue.front(), urls, now, &inputs_described);
      handed_out_.push_back(queue.front().result_name());
      queue.pop_front();
      file_infos += job.file_infos;
      workunits += job.workunit;
      results += job.result;
    }
    // File descriptions of all jobs go first, then the workunits, then the results, so that an
    // entry follows those it refers to.
    reply += file_infos + workunits + results;
  }
  reply += "</scheduler_reply>\n";
  return reply;
}

}  // namespace collector
