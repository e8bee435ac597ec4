#include "sandbox/out_summary.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "outfile/out_reader.h"
#include "text/records.h"
#include "text/text.h"

namespace collector {

namespace {

constexpr double kBytesPerMb = 1048576.0;
constexpr const char* kUnknown = "-";
constexpr const char* kNoRunName = "_?";

// The largest of the samples that read as numbers; -1 when none does.
double peak_of(const std::vector<std::optional<double>>& samples) {
  double peak = -1;
  for (const std::optional<double>& sample : samples) {
    if (sample && *sample > peak) peak = *sample;
  }
  return peak;
}

void take_identity(TaskSummary& task, const outfile::Identity& identity) {
  task.project = identity.project;
  task.application = identity.application + "|" + identity.friendly_name;
  task.plan_class = identity.plan_class;
}

// The summary keeps each GPU as its line, as the collector's own format writes it.
std::string gpu_line(const outfile::Gpu& gpu) {
  std::string line =
      format_text(records::kGpu, gpu.vendor.c_str(), saturated_int32(gpu.index), gpu.name.c_str(),
                  saturated_int32(gpu.target), saturated_int32(gpu.compute_units),
                  saturated_int32(gpu.clock_mhz));
  line.pop_back();  // the line feed
  return line;
}

// What the records say of one task name, whether it finished or not.
struct SeenTask {
  TaskSummary values;
  int first_sight = 0;
  bool has_deadline = false;
  bool running_at_end = false;
  bool finished = false;
};

// Takes the records of an out file, as the reader hands them on, into the summary.
struct SummaryBuilder {
  OutSummary summary;
  std::vector<TaskSummary> finished;
  std::unordered_map<std::string, SeenTask> seen;
  int sightings = 0;

  SeenTask& seen_task(const std::string& name) {
    auto [entry, added] = seen.try_emplace(name);
    if (added) {
      entry->second.values.name = name;
      entry->second.first_sight = sightings++;
    }
    return entry->second;
  }

  // A restart may report a project again; the summary keeps it once, as last described.
  ProjectSummary& project_named(const std::string& name) {
    for (ProjectSummary& project : summary.projects) {
      if (project.name == name) return project;
    }
    summary.projects.push_back({});
    summary.projects.back().name = name;
    return summary.projects.back();
  }

  void operator()(const outfile::ProcessStart&) { ++summary.process_starts; }
  void operator()(const outfile::CycleStart& cycle) {
    ++summary.cycles;
    summary.last_cycle = std::max(summary.last_cycle, static_cast<int>(cycle.number));
  }
  // Each host survey opens with the host id: the devices listed before it are of an earlier one.
  void operator()(const outfile::HostId& host) {
    summary.host.host_id = static_cast<int>(host.host_id);
    summary.host.display_devices.clear();
    summary.host.gpus.clear();
  }
  void operator()(const outfile::Processor& processor) {
    summary.host.p_model = processor.model;
    summary.host.client_ncpus = static_cast<int>(processor.client_cpus);
    summary.host.os_ncpus = static_cast<int>(processor.os_cpus);
  }
  void operator()(const outfile::DisplayDevice& device) {
    summary.host.display_devices.push_back(device.device_id + " " + device.name);
  }
  void operator()(const outfile::Gpu& gpu) { summary.host.gpus.push_back(gpu_line(gpu)); }

  void operator()(const outfile::TaskSeen& record) {
    SeenTask& task = seen_task(record.task);
    take_identity(task.values, record.identity);
    task.values.resources = record.resources;
    // A first sight written again after a restart from an older checkpoint repeats the same
    // client values; the first one read stands.
    if (record.first_sight && !task.has_deadline) {
      task.values.received = record.received.value_or(0);
      task.values.deadline = record.deadline.value_or(0);
      task.has_deadline = true;
    }
  }
  void operator()(const outfile::ProjectActive& project) {
    ProjectSummary& summarized = project_named(project.project);
    summarized.mhz = static_cast<int>(project.mhz);
    summarized.host_id = project.project_host_id;
  }
  void operator()(const outfile::ProjectUrl& project) {
    project_named(project.project).url = project.url;
  }

  void operator()(const outfile::TaskClosed& closed) {
    TaskSummary task;
    take_identity(task, closed.identity);
    task.cpu_time = closed.cpu_time.value_or(-1);
    task.elapsed_time = closed.elapsed_time.value_or(-1);
    task.peak_working_set = peak_of(closed.working_set);
    task.peak_slot_disk_kib = peak_of(closed.slot_disk_kib);
    task.input_bytes = closed.input_bytes.value_or(-1);
    task.output_bytes = closed.output_bytes.value_or(-1);
    task.resources = closed.resources;
    task.finished = true;
    if (closed.task.empty()) {
      // Closed without its run record: the task's name, and so what its other records said of
      // it, is lost.
      task.name = closed.workunit.empty() ? std::string("?") : closed.workunit + kNoRunName;
    } else {
      SeenTask& seen = seen_task(closed.task);
      task.name = closed.task;
      if (task.resources.empty()) task.resources = seen.values.resources;
      task.received = seen.values.received;
      task.deadline = seen.values.deadline;
      seen.finished = true;
    }
    finished.push_back(std::move(task));
  }

  void operator()(const outfile::TaskRunningAtEnd& running) {
    SeenTask& task = seen_task(running.task);
    take_identity(task.values, running.identity);
    if (!running.resources.empty()) task.values.resources = running.resources;
    task.running_at_end = true;
    summary.run_ended = true;
  }
  void operator()(const outfile::ActiveAtEnd&) { summary.run_ended = true; }

  // The summary leaves out the planned run and what arrived during it, and the outcomes the
  // collector writes only with "-a".
  void operator()(const outfile::TaskOutcome&) {}
  void operator()(const outfile::TaskUnseen&) {}
  void operator()(const outfile::RunLength&) {}
  void operator()(const outfile::CreditPerCycle&) {}
  void operator()(const outfile::NewTasks&) {}
  void operator()(const outfile::ApplicationDownload&) {}
  void operator()(const outfile::Rejected&) {}
};

std::string fixed(double value, int decimals) {
  if (value < 0) return kUnknown;
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string or_unknown(const std::string& text) { return text.empty() ? kUnknown : text; }

std::string count_or_unknown(long value) {
  return value == 0 ? std::string(kUnknown) : std::to_string(value);
}

std::string utc_minute(long seconds) {
  if (seconds == 0) return kUnknown;
  time_t when = static_cast<time_t>(seconds);
  struct tm parts;
  if (!gmtime_r(&when, &parts)) return kUnknown;
  char text[64];
  if (strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts) == 0) return kUnknown;
  return text;
}

std::string friendly_name(const std::string& application) {
  size_t bar = application.find('|');
  return or_unknown(bar == std::string::npos ? application : application.substr(bar + 1));
}

struct Column {
  const char* heading;
  bool right_aligned;
};

// Indented two blanks, columns two blanks apart and as wide as their widest cell.
void append_table(std::string& text, const std::vector<Column>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const Column& column : columns) widths.push_back(std::string_view(column.heading).size());
  for (const auto& row : rows) {
    for (size_t i = 0; i < columns.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  auto append_row = [&](const std::vector<std::string>& cells) {
    std::string line = " ";
    for (size_t i = 0; i < columns.size(); ++i) {
      std::string pad(widths[i] - cells[i].size(), ' ');
      line += ' ';
      line += columns[i].right_aligned ? pad + cells[i] : cells[i] + pad;
      line += ' ';
    }
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  };
  std::vector<std::string> headings;
  for (const Column& column : columns) headings.push_back(column.heading);
  append_row(headings);
  for (const auto& row : rows) append_row(row);
}

void append_field(std::string& text, const char* label, const std::string& value) {
  char head[32];
  snprintf(head, sizeof head, "  %-16s", label);
  text += head + value + "\n";
}

void append_list(std::string& text, const char* label, const std::vector<std::string>& items) {
  if (items.empty()) {
    append_field(text, label, "none");
    return;
  }
  append_field(text, label, items[0]);
  for (size_t i = 1; i < items.size(); ++i) append_field(text, "", items[i]);
}

}  // namespace

OutSummary summarize_out(const std::string& out_text) {
  SummaryBuilder builder;
  outfile::read_out_text(out_text,
                         [&](outfile::Record&& record, uint64_t) { std::visit(builder, record); });

  OutSummary summary = std::move(builder.summary);
  summary.tasks = std::move(builder.finished);
  std::vector<const SeenTask*> running;
  for (const auto& [name, seen] : builder.seen) {
    if (seen.running_at_end && !seen.finished) running.push_back(&seen);
  }
  std::sort(running.begin(), running.end(),
            [](const SeenTask* a, const SeenTask* b) { return a->first_sight < b->first_sight; });
  for (const SeenTask* seen : running) summary.tasks.push_back(seen->values);
  return summary;
}

std::string format_summary(const OutSummary& summary) {
  std::string text = "Collector output\n";
  append_field(
      text, "cycles",
      std::to_string(summary.cycles) + ", last number " + std::to_string(summary.last_cycle));
  append_field(text, "process starts", std::to_string(summary.process_starts));
  append_field(text, "end of run", summary.run_ended ? "seen" : "not seen");

  const HostSummary& host = summary.host;
  text += "\nHost\n";
  append_field(text, "host id", count_or_unknown(host.host_id));
  append_field(text, "processor", or_unknown(host.p_model));
  append_field(text, "CPUs",
               "client " + count_or_unknown(host.client_ncpus) + ", system " +
                   count_or_unknown(host.os_ncpus));
  append_list(text, "display devices", host.display_devices);
  append_list(text, "GPUs", host.gpus);

  text += "\nProjects\n";
  if (summary.projects.empty()) {
    text += "  none\n";
  } else {
    std::vector<std::vector<std::string>> rows;
    for (const ProjectSummary& p : summary.projects) {
      rows.push_back(
          {or_unknown(p.name), or_unknown(p.url), or_unknown(p.host_id), count_or_unknown(p.mhz)});
    }
    append_table(text, {{"name", false}, {"url", false}, {"host id", true}, {"MHz", true}}, rows);
  }

  size_t running = std::count_if(summary.tasks.begin(), summary.tasks.end(),
                                 [](const TaskSummary& t) { return !t.finished; });
  text += "\nTasks: " + std::to_string(summary.tasks.size() - running) + " finished, " +
          std::to_string(running) + " still running at the end\n";
  if (summary.tasks.empty()) return text;

  // Names and usage in two tables joined by the task number, to stay within 100 columns.
  std::vector<std::vector<std::string>> names, usage;
  for (size_t i = 0; i < summary.tasks.size(); ++i) {
    const TaskSummary& t = summary.tasks[i];
    std::string number = std::to_string(i + 1);
    names.push_back({number, or_unknown(t.name), friendly_name(t.application),
                     or_unknown(t.plan_class), or_unknown(t.resources), utc_minute(t.deadline),
                     t.finished ? "" : "running"});
    usage.push_back({number, fixed(t.cpu_time, 1), fixed(t.elapsed_time, 1),
                     fixed(t.peak_working_set < 0 ? -1 : t.peak_working_set / kBytesPerMb, 1),
                     fixed(t.peak_slot_disk_kib, 0), fixed(t.input_bytes, 0),
                     fixed(t.output_bytes, 0)});
  }
  append_table(text,
               {{"#", true},
                {"task", false},
                {"application", false},
                {"plan class", false},
                {"resources", false},
                {"deadline (UTC)", false},
                {"", false}},
               names);
  text += "\n";
  append_table(text,
               {{"#", true},
                {"CPU s", true},
                {"elapsed s", true},
                {"peak WS MB", true},
                {"slot disk KiB", true},
                {"input bytes", true},
                {"output bytes", true}},
               usage);
  return text;
}

}  // namespace collector
