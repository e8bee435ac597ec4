// Watching, from outside, what Debian's real BOINC client shows of each task: GUI RPC
// get_results, client_state.xml and the output files in the project dirs, polled on a thread.
// Times in seconds, sizes in bytes, moments in milliseconds since the watcher started.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace collector {

// What the client showed of one task, last values kept after it left the client.
struct WatchedTask {
  std::string name{};
  std::string project_url{};
  // From GUI RPC get_results (all tasks).
  int state = -1;
  std::vector<int> states{};   // every state seen, in order, without repeats
  int active_task_state = -1;  // -1 when there was no active task
  bool ready_to_report = false;
  double final_cpu_time = 0;
  double final_elapsed_time = 0;
  double current_cpu_time = 0;
  double checkpoint_cpu_time = 0;
  double elapsed_time = 0;
  double fraction_done = 0;
  std::string plan_class{};
  std::string resources{};
  double received_time = 0;
  double report_deadline = 0;
  // From client_state.xml: the texts of the result's elements as the client wrote them.
  std::string file_state{};
  std::string file_final_cpu_time{};
  std::string file_final_elapsed_time{};
  std::string file_plan_class{};
  // Output files RESULT_0, RESULT_1, ... in the project dir: last size seen of each index ever
  // present, and whether one of them was present while the task was executing.
  std::map<int, double> output_sizes{};
  bool output_seen_while_executing = false;
  // Milliseconds since the watcher started at which the task was first seen in each phase;
  // -1 until then.
  long first_seen_ms = -1;
  long executing_ms = -1;
  long finished_ms = -1;  // state 3 or more
  long ready_ms = -1;     // ready_to_report
  long gone_ms = -1;      // no longer listed by get_results after having been listed
  bool gone() const { return gone_ms >= 0; }
};

// Polls the client every ~100 ms on its own thread (get_results of all tasks, client_state.xml
// and the output files in the project dirs). Read-only: no password needed.
class TaskWatcher {
 public:
  TaskWatcher(int gui_rpc_port, std::string data_dir);
  ~TaskWatcher() { stop(); }
  TaskWatcher(const TaskWatcher&) = delete;
  TaskWatcher& operator=(const TaskWatcher&) = delete;

  void start();
  void stop();

  std::map<std::string, WatchedTask> tasks() const;
  // The task's last values; a default WatchedTask (state -1) when it was never seen.
  WatchedTask task(const std::string& name) const;
  // Waits up to timeout_ms until the predicate holds for the watched tasks.
  bool wait_for(const std::function<bool(const std::map<std::string, WatchedTask>&)>& predicate,
                int timeout_ms) const;
  bool wait_until_executing(const std::vector<std::string>& names, int timeout_ms) const;
  // Every name was seen and has left the client (reported and acknowledged).
  bool wait_until_gone(const std::vector<std::string>& names, int timeout_ms) const;
  // Number of polls whose get_results succeeded.
  int polls() const;

 private:
  void run();
  void poll_once();

  int port_;
  std::string data_dir_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  int polls_ = 0;
  long started_ms_ = 0;
  std::map<std::string, WatchedTask> tasks_;
};

}  // namespace collector
