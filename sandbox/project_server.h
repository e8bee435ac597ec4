// The loopback stand-in of a BOINC project server: scheduler, upload handler and download
// server for the sandbox's projects, on its own thread. Sizes in bytes.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/project.h"

namespace collector {

// Upload handler requests of one file, as received.
struct Upload {
  std::string project{};  // url_path
  std::string file_name{};
  std::string bytes{};  // the file's bytes (after <data>)
};

// An HTTP/1.1 server on 127.0.0.1 (a free port, nothing else is ever bound), serving every
// registered project under /<url_path>/:
//   POST /<url_path>/cgi            scheduler: <scheduler_reply> with <project_name>, a
//                                   <result_ack> per reported result, new work from the
//                                   project's queue (and <non_cpu_intensive> when flagged)
//   POST /<url_path>/upload         upload handler: <status>0</status>, file sizes 0
//   GET  /<url_path>/download/NAME  an input file of new work
//   anything else                   404
class ProjectServer {
 public:
  ProjectServer() = default;
  ~ProjectServer() { stop(); }
  ProjectServer(const ProjectServer&) = delete;
  ProjectServer& operator=(const ProjectServer&) = delete;

  bool start(std::string* error);
  void stop();
  int port() const { return port_; }

  std::string master_url(const ProjectSpec& project) const;
  // Registers a project; its queued_jobs become the queue of new work.
  void add_project(const ProjectSpec& project);
  // Appends jobs to the queue of new work of a registered project.
  void queue_jobs(const std::string& url_path, const std::vector<JobSpec>& jobs);
  // Stops (false) or resumes handing out new work.
  void set_handing_out(bool handing_out);

  // Result names the scheduler acknowledged, in order of arrival.
  std::vector<std::string> reported() const;
  // Result names handed out as new work, in order.
  std::vector<std::string> handed_out() const;
  int scheduler_requests() const;
  // The diagnostics ("stderr.txt") the client reported with a result; empty when none.
  std::string reported_stderr(const std::string& result_name) const;
  std::vector<Upload> uploads() const;
  // Waits until every name was reported, up to timeout_ms.
  bool wait_reported(const std::vector<std::string>& result_names, int timeout_ms) const;

 private:
  void serve();
  void handle(int fd);
  // The reply body; false for a 404.
  bool answer(const std::string& method, const std::string& path, const std::string& body,
              std::string* reply);
  std::string scheduler_reply(const std::string& url_path, const std::string& request);

  int listen_fd_ = -1;
  int port_ = 0;
  int wake_fd_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, ProjectSpec> projects_;        // by url_path
  std::map<std::string, std::deque<JobSpec>> queues_;  // by url_path
  std::map<std::string, std::size_t> download_sizes_;  // url_path + "/" + name -> bytes
  bool handing_out_ = true;
  std::vector<std::string> reported_;
  std::vector<std::string> handed_out_;
  std::map<std::string, std::string> reported_stderr_;  // by result name
  int scheduler_requests_ = 0;
  std::vector<Upload> uploads_;
};

}  // namespace collector
