#include "sandbox/out_summary.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace collector {

namespace {

using Fields = std::vector<std::string_view>;

// Where IDENTITY (p_model;project;app|friendly;platform;plan_class) starts in the task records.
constexpr size_t kIdentityField = 2;
constexpr size_t kIdentityFields = 5;
constexpr size_t kAfterIdentity = kIdentityField + kIdentityFields;

// The closing records of one finished task are written in this order, the run record last.
enum ClosingStep { kUpload, kDownload, kConso, kCheck, kOccupation, kDuree };

constexpr double kBytesPerMb = 1048576.0;
constexpr const char* kUnknown = "-";
constexpr const char* kNoRunName = "_?";

Fields split_fields(std::string_view line) {
  Fields fields;
  size_t start = 0;
  while (true) {
    size_t cut = line.find(';', start);
    if (cut == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, cut - start));
    start = cut + 1;
  }
}

// Fields from `first` on, as one text: the last field of a record may hold the separator.
std::string joined_from(const Fields& fields, size_t first) {
  std::string text;
  for (size_t i = first; i < fields.size(); ++i) {
    if (i > first) text += ';';
    text.append(fields[i]);
  }
  return text;
}

// A whole field in %f, %g or integer form; anything left over, or no finite value, is unknown.
std::optional<double> number_of(std::string_view field) {
  std::string text(field);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  double value = strtod(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long> integer_of(std::string_view field) {
  std::string text(field);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long value = strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE) return std::nullopt;
  return value;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// As "%d" writes it: no blank, no "+".
bool is_decimal(std::string_view text) {
  return all_digits(text.substr(!text.empty() && text[0] == '-' ? 1 : 0));
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

// The largest of the samples from `first` on that read as numbers; -1 when none does.
double peak_of(const Fields& fields, size_t first) {
  double peak = -1;
  for (size_t i = first; i < fields.size(); ++i) {
    std::optional<double> sample = number_of(fields[i]);
    if (sample && *sample > peak) peak = *sample;
  }
  return peak;
}

void take_identity(TaskSummary& task, const Fields& fields, size_t first) {
  task.project = std::string(fields[first + 1]);
  task.application = std::string(fields[first + 2]);
  task.plan_class = std::string(fields[first + 4]);
}

struct Deadline {
  long received = 0, deadline = 0;
};

// What the records say of one task name, whether it finished or not.
struct SeenTask {
  TaskSummary values;
  int first_sight = 0;
  bool has_deadline = false;
  bool running_at_end = false;
  bool finished = false;
};

// Closing records read so far that no run record has named yet.
struct ClosingGroup {
  int last_step = -1;
  std::string workunit;
  TaskSummary values;
};

struct OutReader {
  OutSummary summary;
  std::vector<TaskSummary> finished;
  std::unordered_map<std::string, SeenTask> seen;
  int sightings = 0;
  // A delai record names no task: it belongs to the next task whose resources record comes
  // without a deadline. A first sight cut short and retried writes it again, so the newest wins.
  std::optional<Deadline> pending_deadline;
  std::optional<ClosingGroup> group;
};

SeenTask& seen_task(OutReader& r, std::string_view name) {
  auto [entry, added] = r.seen.try_emplace(std::string(name));
  if (added) {
    entry->second.values.name = entry->first;
    entry->second.first_sight = r.sightings++;
  }
  return entry->second;
}

// A restart may report a project again; the summary keeps it once, as last described.
ProjectSummary& project_named(OutReader& r, const std::string& name) {
  auto& projects = r.summary.projects;
  for (ProjectSummary& project : projects) {
    if (project.name == name) return project;
  }
  projects.push_back({});
  projects.back().name = name;
  return projects.back();
}

// A group that ends without its run record still is a task that finished; its name is lost.
void close_group_without_run(OutReader& r) {
  if (!r.group) return;
  TaskSummary task = r.group->values;
  task.name = r.group->workunit.empty() ? std::string("?") : r.group->workunit + kNoRunName;
  task.finished = true;
  r.finished.push_back(std::move(task));
  r.group.reset();
}

// The group the record of `step` belongs to: a kind at or before the last one read cannot be
// of the same task, as one task's closing records come once each and in order.
ClosingGroup& group_for(OutReader& r, int step) {
  if (r.group && step <= r.group->last_step) close_group_without_run(r);
  if (!r.group) r.group.emplace();
  r.group->last_step = step;
  return *r.group;
}

ClosingGroup& identified_group(OutReader& r, int step, const Fields& fields) {
  ClosingGroup& group = group_for(r, step);
  take_identity(group.values, fields, kIdentityField);
  return group;
}

// Returns false when the line is no closing record of a finished task.
bool read_closing_record(OutReader& r, const Fields& fields) {
  std::string_view kind = fields[1];
  std::string_view workunit;
  size_t bar = kind.find('|');
  if (bar != std::string_view::npos) {
    workunit = kind.substr(bar + 1);
    kind = kind.substr(0, bar);
  }
  bool named = bar != std::string_view::npos;

  if (!named && kind == "upload" && fields.size() >= kAfterIdentity + 2) {
    identified_group(r, kUpload, fields).values.output_bytes =
        number_of(fields[kAfterIdentity]).value_or(-1);
    return true;
  }
  if (!named && kind == "download" && fields.size() >= 5) {
    ClosingGroup& group = group_for(r, kDownload);
    group.values.project = std::string(fields[2]);
    group.values.application = std::string(fields[3]);
    group.values.input_bytes = number_of(fields[4]).value_or(-1);
    // A download cut short ends before its plan class.
    if (fields.size() >= 7) group.values.plan_class = std::string(fields[5]);
    return true;
  }
  if (named && kind == "conso" && fields.size() >= kAfterIdentity) {
    ClosingGroup& group = identified_group(r, kConso, fields);
    group.workunit = std::string(workunit);
    group.values.peak_working_set = peak_of(fields, kAfterIdentity);
    return true;
  }
  if (named && kind == "check" && fields.size() >= kAfterIdentity) {
    identified_group(r, kCheck, fields).workunit = std::string(workunit);
    return true;
  }
  if (!named && kind == "occupation" && fields.size() >= kAfterIdentity) {
    identified_group(r, kOccupation, fields).values.peak_slot_disk_kib =
        peak_of(fields, kAfterIdentity);
    return true;
  }
  if (named && kind == "duree" && fields.size() >= kAfterIdentity + 2) {
    ClosingGroup& group = identified_group(r, kDuree, fields);
    group.workunit = std::string(workunit);
    group.values.cpu_time = number_of(fields[kAfterIdentity]).value_or(-1);
    group.values.elapsed_time = number_of(fields[kAfterIdentity + 1]).value_or(-1);
    return true;
  }
  return false;
}

// "t;run;NAME;IDENTITY;value[;RESOURCES]": with a trailing ";" it closes a finished task, without
// one it names a task still running when the run ended.
bool read_run_record(OutReader& r, std::string_view line, const Fields& fields) {
  if (fields[1] != "run" || fields.size() < kAfterIdentity + 2) return false;
  std::string_view name = fields[kIdentityField];
  size_t identity = kIdentityField + 1;
  size_t first_resource = identity + kIdentityFields + 1;
  SeenTask& seen = seen_task(r, name);

  if (line.back() == ';') {
    TaskSummary task;
    if (r.group) task = r.group->values;
    r.group.reset();
    task.name = std::string(name);
    take_identity(task, fields, identity);
    if (fields.size() > first_resource + 1) {
      Fields resources(fields.begin() + first_resource, fields.end() - 1);
      task.resources = joined_from(resources, 0);
    } else {
      task.resources = seen.values.resources;
    }
    task.received = seen.values.received;
    task.deadline = seen.values.deadline;
    task.finished = true;
    seen.finished = true;
    r.finished.push_back(std::move(task));
    return true;
  }

  close_group_without_run(r);
  take_identity(seen.values, fields, identity);
  if (fields.size() > first_resource) seen.values.resources = joined_from(fields, first_resource);
  seen.running_at_end = true;
  r.summary.run_ended = true;
  return true;
}

void read_task_record(OutReader& r, std::string_view line, const Fields& fields) {
  if (read_closing_record(r, fields)) return;
  if (read_run_record(r, line, fields)) return;
  close_group_without_run(r);

  std::string_view kind = fields[1];
  if (kind == "delai" && fields.size() >= 7) {
    Deadline d;
    d.received = integer_of(fields[5]).value_or(0);
    d.deadline = integer_of(fields[6]).value_or(0);
    r.pending_deadline = d;
  } else if (kind == "resources" && fields.size() >= kAfterIdentity + 2) {
    SeenTask& seen = seen_task(r, fields[kIdentityField]);
    take_identity(seen.values, fields, kIdentityField + 1);
    seen.values.resources = joined_from(fields, kAfterIdentity + 1);
    if (!seen.has_deadline && r.pending_deadline) {
      seen.values.received = r.pending_deadline->received;
      seen.values.deadline = r.pending_deadline->deadline;
      seen.has_deadline = true;
      r.pending_deadline.reset();
    }
  } else if (kind == "active_project" && fields.size() >= 7) {
    ProjectSummary& project = project_named(r, std::string(fields[2]));
    project.mhz = static_cast<int>(integer_of(fields[5]).value_or(0));
    project.host_id = std::string(fields[6]);
  }
}

// "HH:MM:SS (PID): " opens the cycle and process start records; returns what follows it.
std::optional<std::string_view> after_message_prefix(std::string_view line) {
  size_t close = line.find("): ");
  if (close == std::string_view::npos) return std::nullopt;
  size_t open = line.rfind(" (", close);
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  std::string_view time = line.substr(0, open);
  if (time.find_first_of(" ;") != std::string_view::npos) return std::nullopt;
  if (!all_digits(line.substr(open + 2, close - open - 2))) return std::nullopt;
  return line.substr(close + 3);
}

void read_message_record(OutReader& r, std::string_view message) {
  constexpr std::string_view kCycle = "cycle";
  constexpr std::string_view kProcessStart = "method 3;";
  if (starts_with(message, kCycle)) {
    std::string_view number = message.substr(kCycle.size());
    std::optional<long> cycle = integer_of(number);
    if (!all_digits(number) || !cycle) return;
    ++r.summary.cycles;
    r.summary.last_cycle = std::max(r.summary.last_cycle, static_cast<int>(*cycle));
  } else if (starts_with(message, kProcessStart) &&
             is_decimal(message.substr(kProcessStart.size()))) {
    ++r.summary.process_starts;
  }
}

void read_host_record(OutReader& r, std::string_view line, const Fields& fields) {
  HostSummary& host = r.summary.host;
  if (fields[0] == "hostid" && fields.size() == 2) {
    std::optional<long> id = integer_of(fields[1]);
    if (!id) return;
    host.host_id = static_cast<int>(*id);
    host.display_devices.clear();
    host.gpus.clear();
  } else if (fields[0] == "p_model" && fields.size() >= 4) {
    std::optional<long> client = integer_of(fields[fields.size() - 2]);
    std::optional<long> os = integer_of(fields.back());
    if (!client || !os) return;
    Fields model(fields.begin() + 1, fields.end() - 2);
    host.p_model = joined_from(model, 0);
    host.client_ncpus = static_cast<int>(*client);
    host.os_ncpus = static_cast<int>(*os);
  } else if (fields[0] == "edd" && fields.size() >= 3) {
    host.display_devices.push_back(std::string(fields[1]) + " " + joined_from(fields, 2));
  } else if (starts_with(line, "GPU;")) {
    host.gpus.emplace_back(line);
  }
}

void read_line(OutReader& r, std::string_view line) {
  Fields fields = split_fields(line);
  if (fields.size() >= 2 && is_decimal(fields[0])) {
    read_task_record(r, line, fields);
    return;
  }
  close_group_without_run(r);
  if (std::optional<std::string_view> message = after_message_prefix(line)) {
    read_message_record(r, *message);
  } else if (starts_with(line, "Activetask\t")) {
    r.summary.run_ended = true;
  } else if (fields[0] == "projet" && fields.size() >= 3) {
    project_named(r, joined_from(fields, 2)).url = std::string(fields[1]);
  } else {
    read_host_record(r, line, fields);
  }
}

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
  OutReader r;
  std::string_view text(out_text);
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string_view::npos;
       start = end + 1, end = text.find('\n', start)) {
    read_line(r, text.substr(start, end - start));
  }
  close_group_without_run(r);

  r.summary.tasks = std::move(r.finished);
  std::vector<const SeenTask*> running;
  for (const auto& [name, seen] : r.seen) {
    if (seen.running_at_end && !seen.finished) running.push_back(&seen);
  }
  std::sort(running.begin(), running.end(),
            [](const SeenTask* a, const SeenTask* b) { return a->first_sight < b->first_sight; });
  for (const SeenTask* seen : running) r.summary.tasks.push_back(seen->values);
  return r.summary;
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
