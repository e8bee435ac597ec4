/*
 * Samples a running client from a background thread and keeps a merged history per task. Each
 * round of poll_once gathers the GUI RPC task list and the state file without the lock, then takes
 * mutex_ to fold them, with the output file sizes, into tasks_ and wake the waiters. Readers get
 * copies made under the same mutex, and the wait functions sleep on changed_ until a round makes
 * their predicate true or the time runs out. Only a successful task list creates entries or marks
 * tasks as gone; the state file and the directory only add to entries already there.
 */
#include "sandbox/task_watcher.h"

#include <sys/stat.h>

#include <chrono>
#include <pugixml.hpp>
#include <set>
#include <utility>

#include "gui_rpc_client.h"
#include "sandbox/seeding.h"

namespace collector {

namespace {

// A steady clock, so setting the system time during a run cannot shift or reverse the recorded
// moments.
long now_ms() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

}  // namespace

TaskWatcher::TaskWatcher(int gui_rpc_port, std::string data_dir)
    : port_(gui_rpc_port), data_dir_(std::move(data_dir)) {}

void TaskWatcher::start() {
  // A second start while the thread exists does nothing. The fields below are set before the
  // thread is created, so its first poll already sees them.
  if (thread_.joinable()) return;
  stopping_ = false;
  started_ms_ = now_ms();
  thread_ = std::thread([this] { run(); });
}

void TaskWatcher::stop() {
  {
    // The flag is set under the mutex so that run cannot check it, miss the change and then sleep
    // through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined with the mutex released, because the thread may need it to finish its current poll. The
  // joinable test makes repeated calls harmless, including the one from the destructor.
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

// The predicate runs with mutex_ held, so it must use the map it is given and not call tasks(),
// task() or polls(), which would lock the same mutex again. It is tested once before any waiting,
// and the result at the timeout is its last value.
bool TaskWatcher::wait_for(
    const std::function<bool(const std::map<std::string, WatchedTask>&)>& predicate,
    int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return predicate(tasks_); });
}

// executing_ms is never cleared, so a task that ran and has since finished still counts. An empty
// list of names holds at once.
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

// A name that was never listed does not count as gone, so a misspelt one runs into the timeout.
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
    // This is both the pause between polls and the way out: stop wakes it at once instead of after
    // the full 100 ms. The pause follows the poll, so a slow poll lengthens the period.
    if (changed_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
      return;
    }
  }
}

// The slow parts, the RPC and the reading of the file, come before the lock so that readers are
// not held up by them.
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
  // A failed call says nothing about the tasks. Without this test an unreachable client would look
  // like one whose tasks had all left.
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
      // Only changes are recorded: states seen as 2, 2, 5 are kept as 2, 5. A state that comes and
      // goes between two polls is missed.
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
      task.received_time = result->received_time;
      task.report_deadline = result->report_deadline;
      // A task that is listed again is no longer gone, whereas the first-time moments below keep
      // their first value.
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
      // Tasks known only from the file are passed over. When the file could not be loaded, the
      // earlier texts stay.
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
    // The sizes of a task that has gone are frozen at the last ones seen.
    if (task.gone() || task.project_url.empty()) continue;
    std::string dir = project_dir(data_dir_, task.project_url);
    // Probes one index past the highest seen so far. With nothing seen only RESULT_0 is tried;
    // once 0 is found the next poll tries 0 and 1, so several outputs are discovered one per poll.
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
  // Sent after every poll, even a failed one; waiters simply test their predicate again.
  changed_.notify_all();
}

}  // namespace collector
