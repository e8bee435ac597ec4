#include "out_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <map>
#include <vector>

#include "synthetic_hosts.h"
#include "text/records.h"
#include "text/text.h"

namespace collector::bench {

namespace {

namespace rec = collector::records;

constexpr int kCyclePeriod = 60;
constexpr double kCreditPerCycle = 7.0;
// The collector samples a task about a thousand times over its expected length, never more
// often than once a cycle.
constexpr double kSamplesPerTask = 1000.0;
constexpr int64_t kDay = 86400;
// 2024-01-01 00:00:00 UTC: runs start somewhere in the two years after it.
constexpr int64_t kEarliestStart = 1704067200;
// A host reboots or its client restarts about once a day, at random.
constexpr int kShortestLife = 300, kLongestLife = 2700;
// Bytes a first sight takes (delai + resources) per processor, to keep hosts that cannot fit
// their first cycle out of small files.
constexpr int64_t kFirstSightBytes = 320;

// splitmix64: the same numbers on every platform and standard library, unlike <random>'s
// distributions, so that a seed names the same file everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Inclusive bounds.
  int64_t between(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  double real(double low, double high) {
    return low + (high - low) * static_cast<double>(next() >> 11) * 0x1.0p-53;
  }
  bool chance(double p) { return real(0, 1) < p; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(between(0, static_cast<int64_t>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

struct Host {
  int host_id = 0;
  const ProcessorModel* processor = nullptr;
  int client_cpus = 0;
  std::vector<const DisplayModel*> displays;
  const char* platform = "";
  int64_t utc_offset = 0;  // seconds: the message prefix shows the host's local time
  std::vector<int> cpu_apps, gpu_apps;
  std::map<int, std::string> project_host_ids;  // by project index
  int gpus(GpuVendor vendor) const {
    return static_cast<int>(
        std::count_if(displays.begin(), displays.end(),
                      [&](const DisplayModel* d) { return d->vendor == vendor; }));
  }
};

struct Task {
  int app = 0;
  std::string name, workunit, identity, resources;
  double cpus = 1;            // processors its resources text claims
  double cpu_efficiency = 1;  // CPU seconds per elapsed second and claimed processor
  int duration = 0;           // cycles it runs
  int executed = 0;
  int change_at = -1;  // executed cycles at which its resources text changes; -1 never
  int checkpoint_every = 1;
  double cpu_time = 0, checkpoint_cpu_time = 0;
  double working_set = 0, slot_kib = 0, input_bytes = 0, output_bytes = 0;
  int64_t received = 0, deadline = 0;
  double sample_gap = 0;
  int64_t next_sample = 0;
  double run_value = 0;                  // cycles run, weighted by the correction factor
  std::string conso, check, occupation;  // sample lists, each sample after a ";"
  bool seen = false;                     // by this run's tables: its first sight is written
  bool listed = false;                   // in the client's list of the current cycle
  bool upload_known = true, download_known = true;
  int upload_cycles = 0;  // cycles the client still uploads it once done, holding its closing

  bool done() const { return executed >= duration; }
};

// What the collector's tables and the client hold; copied whole to replay a cycle that a
// restart interrupted.
struct RunState {
  Random random{0};
  int64_t now = 0;
  int64_t last_cycle_time = 0;
  int64_t run_start = 0;
  int cycle = 0;
  int pid = 0;
  int mhz = 0;
  bool surveyed = false;  // by the current process
  double claimed_cpus = 0;
  std::vector<Task> tasks;  // in the client's order; done ones wait there to be closed
  std::vector<int> reported_projects;
  std::map<std::string, std::string> application_sizes;  // Dl_app, by application name
  std::map<std::string, int> new_tasks;                  // New_wu, by arrival key
  std::vector<std::string> active_tasks;                 // Activetask, of the last cycle
  int64_t workunit_serial = 0;
  int64_t long_line_bytes = 0;  // still due to the next task closed with samples
};

class Writer {
 public:
  explicit Writer(std::FILE* out) : out_(out) {}
  void write(const std::string& text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) ok_ = false;
    bytes_ += static_cast<int64_t>(text.size());
  }
  int64_t bytes() const { return bytes_; }
  bool ok() const { return ok_; }

 private:
  std::FILE* out_;
  int64_t bytes_ = 0;
  bool ok_ = true;
};

// "HH:MM:SS (pid):" in the host's local time, as the collector's messages start.
std::string message_prefix(const Host& host, int64_t time, int pid) {
  time_t local = static_cast<time_t>(time + host.utc_offset);
  tm parts{};
  gmtime_r(&local, &parts);
  return format_text("%02d:%02d:%02d (%d):", parts.tm_hour, parts.tm_min, parts.tm_sec, pid);
}

const ApplicationModel& app_of(const Task& task) { return applications()[task.app]; }
const ProjectModel& project_of(const Task& task) { return projects()[app_of(task).project]; }

double claimed(const char* resources) { return std::atof(resources); }

Host make_host(Random& random, int64_t target_bytes) {
  Host host;
  host.host_id = static_cast<int>(random.between(10000, 9999999));
  std::vector<const ProcessorModel*> fitting;
  for (const ProcessorModel& p : processors()) {
    if (p.os_cpus * kFirstSightBytes * 4 <= target_bytes) fitting.push_back(&p);
  }
  if (fitting.empty()) {
    fitting.push_back(&*std::min_element(
        processors().begin(), processors().end(),
        [](const ProcessorModel& a, const ProcessorModel& b) { return a.os_cpus < b.os_cpus; }));
  }
  host.processor = random.pick(fitting);
  int os_cpus = host.processor->os_cpus;
  // Most volunteers give BOINC every processor; some keep half, or one, for themselves.
  int share = static_cast<int>(random.between(0, 9));
  host.client_cpus = share < 7   ? os_cpus
                     : share < 9 ? std::max(1, os_cpus / 2)
                                 : std::max(1, os_cpus - 1);

  // Graphics setups, by index into display_devices(): servers show their board's chip.
  static const std::vector<std::vector<int>> kSetups = {{4}, {1}, {4, 2}, {3}, {0}, {0, 1}, {2}};
  for (int index : random.pick(kSetups)) host.displays.push_back(&display_devices()[index]);
  host.platform = platforms()[static_cast<size_t>(random.between(0, std::ssize(platforms()) - 1))];
  host.utc_offset = random.between(-8, 9) * 3600;

  std::vector<int> attached = {kObservingProject};
  int wanted = static_cast<int>(random.between(1, 3));
  while (static_cast<int>(attached.size()) < wanted + 1) {
    int project = static_cast<int>(random.between(1, std::ssize(projects()) - 1));
    if (std::find(attached.begin(), attached.end(), project) == attached.end()) {
      attached.push_back(project);
    }
  }
  for (int project : attached) {
    host.project_host_ids[project] = std::to_string(random.between(100000, 99999999));
  }
  for (size_t i = 1; i < applications().size(); ++i) {
    const ApplicationModel& app = applications()[i];
    if (std::find(attached.begin(), attached.end(), app.project) == attached.end()) continue;
    if (app.gpu == GpuVendor::kNone) {
      host.cpu_apps.push_back(static_cast<int>(i));
    } else if (host.gpus(app.gpu) > 0) {
      host.gpu_apps.push_back(static_cast<int>(i));
    }
  }
  return host;
}

// A task the client holds; `already_running` for those running before the collector started.
Task make_task(RunState& s, const Host& host, int app_index, bool already_running) {
  Random& random = s.random;
  const ApplicationModel& app = applications()[app_index];
  Task task;
  task.app = app_index;
  ++s.workunit_serial;
  task.workunit = format_text(app.workunit_format, static_cast<int>(random.between(1000, 9999)),
                              static_cast<int>(s.workunit_serial % 100000));
  task.name = task.workunit + "_" + std::to_string(random.chance(0.8) ? 0 : random.between(1, 2));
  const ProjectModel& project = projects()[app.project];
  task.identity = std::string(host.processor->p_model) + ";" + project.name + ";" + app.name + "|" +
                  app.friendly_name + ";" + host.platform + ";" + app.plan_class;
  task.resources = app.resources;
  task.cpus = claimed(app.resources);
  task.cpu_efficiency = random.real(0.9, 0.995);
  task.duration = static_cast<int>(random.between(app.shortest_cycles, app.longest_cycles));
  if (already_running) task.executed = static_cast<int>(random.between(0, task.duration - 1));
  if (app.changed_resources && random.chance(0.15)) {
    task.change_at = static_cast<int>(random.between(task.executed + 1, task.duration));
  }
  task.checkpoint_every = static_cast<int>(random.between(1, 10));
  task.cpu_time = task.executed * kCyclePeriod * task.cpus * task.cpu_efficiency;
  task.checkpoint_cpu_time = task.cpu_time;
  task.working_set = app.working_set_bytes * random.real(0.7, 1.1);
  task.slot_kib = app.slot_kib * random.real(0.8, 1.2);
  task.input_bytes = std::floor(app.input_bytes * random.real(0.8, 1.2));
  task.output_bytes = std::floor(app.output_bytes * random.real(0.8, 1.2));
  int64_t queued = random.between(kCyclePeriod, 8 * 3600);
  if (already_running) queued += task.executed * kCyclePeriod;
  task.received = s.now - queued;
  task.deadline = task.received + app.deadline_days * kDay + random.between(0, 3600);
  double expected_seconds =
      static_cast<double>(task.duration) * kCyclePeriod * random.real(0.7, 1.4);
  task.sample_gap = expected_seconds / kSamplesPerTask;
  task.upload_known = random.chance(0.97);
  task.download_known = random.chance(0.97);
  task.upload_cycles = random.chance(0.3) ? static_cast<int>(random.between(1, 3)) : 0;
  return task;
}

// The collector's own task, running from the run's start to its end; the client expects it to
// last the planned cycles.
Task collector_task(RunState& s, const Host& host, const std::string& name, int planned_cycles) {
  Task task = make_task(s, host, 0, false);
  task.sample_gap = static_cast<double>(planned_cycles) * kCyclePeriod / kSamplesPerTask;
  task.name = name;
  task.workunit = name.substr(0, name.rfind('_'));
  task.received = s.now - s.random.between(5, 600);
  task.executed = 0;
  task.cpu_time = task.checkpoint_cpu_time = 0;
  return task;
}

// The client starts work wherever processors or GPUs are free.
void start_tasks(RunState& s, const Host& host, bool already_running) {
  double cpus_used = 0;
  std::map<GpuVendor, int> gpus_used;
  for (const Task& task : s.tasks) {
    if (task.done()) continue;
    const ApplicationModel& app = app_of(task);
    if (app.gpu == GpuVendor::kNone) {
      if (task.app != 0) cpus_used += task.cpus;
    } else {
      ++gpus_used[app.gpu];
    }
  }
  for (int app_index : host.gpu_apps) {
    GpuVendor vendor = applications()[app_index].gpu;
    while (gpus_used[vendor] < host.gpus(vendor)) {
      s.tasks.push_back(make_task(s, host, app_index, already_running));
      ++gpus_used[vendor];
    }
  }
  while (!host.cpu_apps.empty()) {
    std::vector<int> fitting;
    for (int app_index : host.cpu_apps) {
      if (cpus_used + claimed(applications()[app_index].resources) <= host.client_cpus) {
        fitting.push_back(app_index);
      }
    }
    if (fitting.empty()) break;
    int app_index = s.random.pick(fitting);
    s.tasks.push_back(make_task(s, host, app_index, already_running));
    cpus_used += s.tasks.back().cpus;
  }
}

void write_survey(const Host& host, std::string& text) {
  append_format(text, rec::kHostId, host.host_id);
  append_format(text, rec::kProcessor, host.processor->p_model, host.client_cpus,
                host.processor->os_cpus);
  for (const DisplayModel* display : host.displays) {
    append_format(text, rec::kDisplayDevice, display->device_id, display->device_name);
  }
  // The client describes its GPUs only when it has some.
  std::map<std::string, int> index_of_vendor;
  for (const DisplayModel* display : host.displays) {
    if (!display->gpu_vendor) continue;
    append_format(text, rec::kGpu, display->gpu_vendor, index_of_vendor[display->gpu_vendor]++,
                  display->gpu_name, display->target, display->compute_units, display->clock_mhz);
  }
}

// What the collector's first sight writes and remembers of a task.
void first_sight(RunState& s, Task& task, std::string& text) {
  const ApplicationModel& app = app_of(task);
  const ProjectModel& project = project_of(task);
  append_format(text, rec::kDeadline, s.last_cycle_time, project.name, app.name, app.friendly_name,
                std::to_string(task.received).c_str(), std::to_string(task.deadline).c_str());
  append_format(text, rec::kResources, s.last_cycle_time, task.name.c_str(), task.identity.c_str(),
                task.resources.c_str());
  if (!s.application_sizes.count(app.name)) {
    s.application_sizes[app.name] =
        format_text(rec::kApplicationSize, project.name, app.name, app.friendly_name,
                    std::floor(app.application_bytes));
  }
  if (task.received > s.run_start) {
    ++s.new_tasks[std::string(project.name) + ";" + app.name + "|" + app.friendly_name];
  }
  task.seen = true;
}

void take_samples(RunState& s, Task& task) {
  if (!(static_cast<double>(s.last_cycle_time) > static_cast<double>(task.next_sample))) return;
  task.next_sample = s.last_cycle_time + static_cast<int64_t>(task.sample_gap);
  double progress = static_cast<double>(task.executed) / std::max(1, task.duration);
  // The slot fills as the task writes its results; the working set climbs to its plateau in
  // the first few percent of the run, and reads 0 before the first smoothing.
  double slot_kib = task.input_bytes / 1024 + (task.slot_kib - task.input_bytes / 1024) *
                                                  std::min(1.0, 0.2 + progress) *
                                                  s.random.real(0.98, 1.0);
  double working_set =
      task.executed == 0 ? 0 : task.working_set * std::min(1.0, 0.4 + progress * 12);
  working_set = std::floor(working_set / 4096) * 4096;
  task.occupation += ";" + stream_form(std::max(0.0, slot_kib));
  task.conso += ";" + decimal_truncated(working_set);
  task.check +=
      ";" + decimal_truncated(task.cpu_time) + "|" + decimal_truncated(task.checkpoint_cpu_time);
}

// A minute of work for an executing task.
void progress(RunState& s, Task& task) {
  ++task.executed;
  task.cpu_time += kCyclePeriod * task.cpus * task.cpu_efficiency * s.random.real(0.97, 1.0);
  if (task.executed % task.checkpoint_every == 0) task.checkpoint_cpu_time = task.cpu_time;
}

// The samples of the cycles a task ran past its estimate, one a cycle, until its check text
// takes bytes.
void sample_overrun(Task& task, int64_t bytes) {
  double cpu_time = task.cpu_time;
  while (static_cast<int64_t>(task.check.size()) < bytes) {
    cpu_time += kCyclePeriod * task.cpus * task.cpu_efficiency;
    task.occupation += ";" + stream_form(task.slot_kib);
    task.conso += ";" + decimal_truncated(task.working_set);
    task.check += ";" + decimal_truncated(cpu_time) + "|" + decimal_truncated(cpu_time);
  }
  task.cpu_time = cpu_time;
}

void close_task(RunState& s, Task& task, std::string& text) {
  if (s.long_line_bytes > 0 && !task.conso.empty()) {
    sample_overrun(task, s.long_line_bytes);
    s.long_line_bytes = 0;
  }
  const ApplicationModel& app = app_of(task);
  const ProjectModel& project = project_of(task);
  int64_t t = s.last_cycle_time;
  std::string cpu = six_decimals(task.cpu_time);
  double elapsed = task.executed * kCyclePeriod + static_cast<double>(s.random.between(0, 59)) +
                   s.random.real(0, 1);
  if (task.upload_known) {
    append_format(text, rec::kUpload, t,
                  (task.identity + ";" + six_decimals(task.output_bytes) + ";" + cpu).c_str());
  }
  if (task.download_known) {
    append_format(text, rec::kDownload, t,
                  format_text("%s;%s|%s;%s;%s;%s", project.name, app.name, app.friendly_name,
                              six_decimals(task.input_bytes).c_str(), app.plan_class, cpu.c_str())
                      .c_str());
  }
  if (!task.conso.empty()) {
    append_format(text, rec::kConso, t, task.workunit.c_str(),
                  (task.identity + task.conso).c_str());
    append_format(text, rec::kCheck, t, task.workunit.c_str(),
                  (task.identity + task.check).c_str());
    append_format(text, rec::kOccupation, t, (task.identity + task.occupation).c_str());
  }
  append_format(text, rec::kDuree, t, task.workunit.c_str(),
                (task.identity + ";" + cpu + ";" + six_decimals(elapsed)).c_str());
  append_format(text, rec::kTaskRunWithResources, t, task.name.c_str(), task.identity.c_str(),
                truncate_saturated_int32(task.run_value), task.resources.c_str());
}

// One cycle of the collector, its records appended to text; returns the tasks it closed.
int run_cycle(RunState& s, const Host& host, std::string& text) {
  s.last_cycle_time = s.now;
  ++s.cycle;
  append_format(text, rec::kCycle, message_prefix(host, s.now, s.pid).c_str(), s.cycle);
  if (!s.surveyed) {
    write_survey(host, text);
    s.surveyed = true;
  }

  double whole_claim = std::trunc(s.claimed_cpus);
  int os_cpus = host.processor->os_cpus;
  double correction = whole_claim > os_cpus ? os_cpus / whole_claim : 1.0;

  // The client lists the tasks not done when the cycle starts; one that ends during the cycle
  // is closed by the next.
  for (Task& task : s.tasks) task.listed = !task.done();
  s.claimed_cpus = 0;
  s.active_tasks.clear();
  for (Task& task : s.tasks) {
    if (!task.listed) continue;
    if (!task.seen) {
      first_sight(s, task, text);
    } else if (task.executed == task.change_at) {
      task.resources = app_of(task).changed_resources;
      task.cpus = claimed(task.resources.c_str());
      append_format(text, rec::kResources, s.last_cycle_time, task.name.c_str(),
                    task.identity.c_str(), task.resources.c_str());
    }
    s.claimed_cpus += task.cpus;
    s.active_tasks.push_back(task.identity + ";" + task.resources);
    int project = app_of(task).project;
    if (std::find(s.reported_projects.begin(), s.reported_projects.end(), project) ==
        s.reported_projects.end()) {
      const ProjectModel& model = projects()[project];
      append_format(text, rec::kActiveProject, s.last_cycle_time, model.name,
                    host.processor->p_model, host.client_cpus, s.mhz,
                    host.project_host_ids.at(project).c_str());
      append_format(text, rec::kProject, model.url, model.name);
      s.reported_projects.push_back(project);
    }
    task.run_value += correction;
    take_samples(s, task);
    progress(s, task);
  }

  // Done tasks are closed once their upload is over, in the order of the collector's table.
  std::vector<Task*> closing;
  for (Task& task : s.tasks) {
    if (task.listed || !task.seen) continue;
    if (task.upload_cycles > 0) {
      --task.upload_cycles;
      continue;
    }
    closing.push_back(&task);
  }
  std::sort(closing.begin(), closing.end(),
            [](const Task* a, const Task* b) { return a->name < b->name; });
  for (Task* task : closing) {
    close_task(s, *task, text);
    task->seen = false;  // marks it for removal
  }
  std::erase_if(s.tasks, [](const Task& task) { return task.done() && !task.seen; });
  return static_cast<int>(closing.size());
}

void write_opening(const RunState& s, const Host& host, int planned_cycles, std::string& text) {
  append_format(text, rec::kMethod, message_prefix(host, s.now, s.pid).c_str(), s.mhz);
  append_format(text, rec::kRunLength, planned_cycles * kCyclePeriod);
  append_format(text, rec::kCredit, kCreditPerCycle, planned_cycles);
}

void write_end_of_run(RunState& s, const Host& host, std::string& text) {
  // The client also lists the tasks it holds but has not started yet.
  for (int app_index : host.cpu_apps) {
    if (!s.random.chance(0.5)) continue;
    const ApplicationModel& app = applications()[app_index];
    s.new_tasks[std::string(projects()[app.project].name) + ";" + app.name + "|" +
                app.friendly_name] += static_cast<int>(s.random.between(1, host.client_cpus));
  }
  int64_t report_time = s.last_cycle_time + kCyclePeriod - 1;
  for (const auto& [arrival, count] : s.new_tasks) {
    append_format(text, rec::kNewTasks, report_time, arrival.c_str(), count);
  }
  for (const auto& [app, description] : s.application_sizes) {
    append_format(text, rec::kApplicationDownload, s.last_cycle_time, description.c_str());
  }
  std::map<std::string, const Task*> runs;
  for (const Task& task : s.tasks) {
    if (task.seen) runs[task.name + ";" + task.identity] = &task;
  }
  for (const auto& [run_key, task] : runs) {
    append_format(text, rec::kRunTotalWithResources, s.last_cycle_time, run_key.c_str(),
                  truncate_saturated_int32(task->run_value), task->resources.c_str());
  }
  for (const std::string& active : s.active_tasks)
    append_format(text, rec::kActiveTask, active.c_str());
}

// Bytes the end of the run will take, to stop the cycles in time for it.
int64_t end_of_run_bytes(const RunState& s) {
  int64_t bytes = static_cast<int64_t>(s.application_sizes.size() + s.new_tasks.size() + 4) * 110;
  for (const Task& task : s.tasks) {
    bytes += static_cast<int64_t>(2 * task.identity.size() + task.name.size() + 50);
  }
  return bytes;
}

void start_process(RunState& s, const Host& host, Random& life) {
  s.pid = static_cast<int>(life.between(900, 4194303));
  s.mhz = static_cast<int>(host.processor->mhz * life.real(0.985, 1.015));
  s.surveyed = false;
}

uint64_t host_seed(const OutFileShape& shape) { return shape.seed * 0x2545f4914f6cdd1dULL + 17; }

}  // namespace

std::string collector_task_name(const OutFileShape& shape) {
  Random random(host_seed(shape) ^ 0x6f62735f6e616d65ULL);
  return format_text("obs_%06d_%04d_0", static_cast<int>(shape.seed % 1000000),
                     static_cast<int>(random.between(0, 9999)));
}

WrittenOutFile write_out_file(std::FILE* out, const OutFileShape& shape) {
  Random setup(host_seed(shape));
  // Restarts draw from their own sequence, so that replaying an interrupted cycle repeats the
  // client's choices exactly.
  Random life(setup.next());
  Host host = make_host(setup, shape.target_bytes);
  RunState s;
  s.random = Random(setup.next());
  s.long_line_bytes = shape.long_line_bytes;
  s.now = kEarliestStart + setup.between(0, 2 * 365 * kDay);
  // The run is planned for about as many cycles as the size asks for; its end comes when the
  // size is reached, as a run extended cycle by cycle would end.
  int64_t per_cycle = 40 + 12 * host.client_cpus;
  int planned_cycles = static_cast<int>(
      std::clamp<int64_t>((shape.target_bytes / per_cycle + 59) / 60 * 60, 180, 1 << 24));

  Writer writer(out);
  WrittenOutFile result;
  result.host_id = host.host_id;
  std::string text;
  start_process(s, host, life);
  // New_wu counts the tasks received since the run began, whatever restarts came between.
  s.run_start = s.now;
  s.tasks.push_back(collector_task(s, host, collector_task_name(shape), planned_cycles));
  start_tasks(s, host, true);
  write_opening(s, host, planned_cycles, text);

  // Every file has a restart near its middle; long ones one about every day besides.
  int64_t first_restart_at = static_cast<int64_t>(shape.target_bytes * life.real(0.3, 0.7));
  bool restarted = false;
  int64_t next_restart_cycle = life.between(kShortestLife, kLongestLife);

  while (writer.bytes() + static_cast<int64_t>(text.size()) + end_of_run_bytes(s) <
         shape.target_bytes) {
    // The client starts its tasks between cycles: a restart finds them there.
    start_tasks(s, host, false);
    int64_t written = writer.bytes() + static_cast<int64_t>(text.size());
    if ((!restarted && written >= first_restart_at) || s.cycle >= next_restart_cycle) {
      restarted = true;
      next_restart_cycle = s.cycle + life.between(kShortestLife, kLongestLife);
      ++result.restarts;
      if (life.chance(0.3)) {
        // Stopped in the middle of a cycle without the commit that would cut its records off:
        // the restart repeats the cycle, number and records, from the tables of the cycle
        // before.
        RunState before = s;
        std::string interrupted;
        run_cycle(s, host, interrupted);
        size_t lines =
            static_cast<size_t>(std::count(interrupted.begin(), interrupted.end(), '\n'));
        size_t keep = static_cast<size_t>(life.between(1, static_cast<int64_t>(lines)));
        size_t cut = 0;
        for (size_t i = 0; i < keep; ++i) cut = interrupted.find('\n', cut) + 1;
        text.append(interrupted, 0, cut);
        ++result.cycles;
        s = before;
      }
      // Down for minutes (a client restart) to most of a day (a host switched off); the tasks
      // go back to their last checkpoint.
      s.now += life.chance(0.5) ? life.between(60, 1800) : life.between(1800, 14 * 3600);
      for (Task& task : s.tasks) task.cpu_time = task.checkpoint_cpu_time;
      start_process(s, host, life);
      write_opening(s, host, planned_cycles, text);
    }
    result.closed_tasks += run_cycle(s, host, text);
    ++result.cycles;
    s.now = s.last_cycle_time + kCyclePeriod + (s.random.chance(0.1) ? 1 : 0);
    if (text.size() >= (1 << 16)) {
      writer.write(text);
      text.clear();
    }
  }
  write_end_of_run(s, host, text);
  writer.write(text);
  result.ok = writer.ok();
  result.bytes = writer.bytes();
  return result;
}

}  // namespace collector::bench
