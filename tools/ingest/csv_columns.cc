#include "tools/ingest/csv_columns.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

namespace collector::ingest {

const TypedColumn kTypedColumns[] = {
    {"source_file", "loaded_at", ColumnKind::kTime},
    {"source_copy", "loaded_at", ColumnKind::kTime},
    {"host", "first_seen", ColumnKind::kTime},
    {"host", "last_seen", ColumnKind::kTime},
    // start_clock is the host's local HH:MM:SS: the records give it no date.
    {"collector_run", "first_time", ColumnKind::kTime},
    {"collector_run", "last_time", ColumnKind::kTime},
    {"project_host", "first_seen", ColumnKind::kTime},
    {"project_host", "last_seen", ColumnKind::kTime},
    {"task", "resources", ColumnKind::kResources},
    {"task", "received", ColumnKind::kTime},
    {"task", "deadline", ColumnKind::kTime},
    {"task", "input_bytes", ColumnKind::kBytes},
    {"task", "output_bytes", ColumnKind::kBytes},
    {"task", "peak_working_set", ColumnKind::kBytes},
    {"task", "first_seen", ColumnKind::kTime},
    {"task", "last_seen", ColumnKind::kTime},
    {"task_sample", "working_set", ColumnKind::kBytes},
    {"new_tasks", "reported", ColumnKind::kTime},
    {"app_download", "bytes", ColumnKind::kBytes},
    {"app_download", "seen", ColumnKind::kTime},
};
const size_t kTypedColumnCount = std::size(kTypedColumns);

ColumnKind kind_of(std::string_view table, std::string_view column) {
  for (const TypedColumn& typed : kTypedColumns) {
    if (table == typed.table && column == typed.column) return typed.kind;
  }
  return ColumnKind::kAsStored;
}

namespace {

// The first and last second the form "YYYY-MM-DDTHH:MM:SSZ" writes: 0001-01-01T00:00:00Z and
// 9999-12-31T23:59:59Z.
constexpr int64_t kFirstWritable = -62135596800;
constexpr int64_t kLastWritable = 253402300799;

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A count as "%.3g" writes it, up to the first blank of text, which it takes off.
std::optional<double> take_count(std::string_view& text) {
  size_t blank = text.find(' ');
  if (blank == 0 || blank == std::string_view::npos || blank > 32) return std::nullopt;
  std::string digits(text.substr(0, blank));
  // strtod also reads what "%.3g" never writes: a sign, hexadecimal, "inf" and "nan".
  if (digits.find_first_not_of("0123456789.e+-") != std::string::npos || digits[0] == '+' ||
      digits[0] == '-') {
    return std::nullopt;
  }
  char* end = nullptr;
  double count = strtod(digits.c_str(), &end);
  if (*end != '\0' || !std::isfinite(count)) return std::nullopt;
  text.remove_prefix(blank + 1);
  return count;
}

// "(device 1)" or "(devices 0, 1)" at the end, with the blank before it: the devices a
// scheduled task runs on.
std::string_view without_devices(std::string_view text) {
  if (!ends_with(text, ")")) return text;
  size_t open = text.rfind(" (device");
  if (open == std::string_view::npos) return text;
  std::string_view numbers = text.substr(open + 8, text.size() - open - 9);
  if (starts_with(numbers, "s")) numbers.remove_prefix(1);
  if (!starts_with(numbers, " ") || numbers.size() < 2) return text;
  if (numbers.substr(1).find_first_not_of("0123456789, ") != std::string_view::npos) return text;
  return text.substr(0, open);
}

// The kind of the GPU part after " + ": "1 NVIDIA GPU", "0.5 AMD/ATI GPUs (device 0)",
// "NVIDIA GPU (missing)"; false when it is in none of these forms.
bool read_gpu_part(std::string_view text, TaskResources& resources) {
  constexpr std::string_view kMissing = " GPU (missing)";
  if (ends_with(text, kMissing) && text.size() > kMissing.size()) {
    resources.gpus.reset();
    resources.gpu_kind = text.substr(0, text.size() - kMissing.size());
    return true;
  }
  std::optional<double> count = take_count(text);
  if (!count) return false;
  std::string_view name = without_devices(text);
  // "%.3g %s" for one GPU, "%.3g %ss" for any other count.
  if (ends_with(name, " GPUs")) {
    name.remove_suffix(5);
  } else if (ends_with(name, " GPU")) {
    name.remove_suffix(4);
  } else if (*count != 1 && ends_with(name, "s")) {
    name.remove_suffix(1);  // another kind of coprocessor, "Miner ASICs"
  }
  if (name.empty()) return false;
  resources.gpus = count;
  resources.gpu_kind = name;
  return true;
}

}  // namespace

std::optional<std::string> utc_time_text(int64_t seconds) {
  if (seconds < kFirstWritable || seconds > kLastWritable) return std::nullopt;
  time_t time = static_cast<time_t>(seconds);
  struct tm utc;
  if (!gmtime_r(&time, &utc)) return std::nullopt;
  char text[64];  // room for any int the compiler sees, though the year is 1 to 9999
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
           utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return std::string(text);
}

std::string whole_bytes_text(double bytes) {
  char text[400];
  snprintf(text, sizeof text, "%.0f", bytes);
  return text;
}

TaskResources read_resources(std::string_view text) {
  TaskResources resources;
  std::optional<double> cpus = take_count(text);
  if (!cpus) return {};
  // "CPU" for exactly one, "CPUs" otherwise; the collector's own text says "1 CPUs".
  std::string_view rest;
  if (starts_with(text, "CPUs")) {
    rest = text.substr(4);
  } else if (starts_with(text, "CPU")) {
    rest = text.substr(3);
  } else {
    return {};
  }
  resources.cpus = cpus;
  resources.gpus = 0;
  if (rest.empty()) return resources;
  if (!starts_with(rest, " + ") || !read_gpu_part(rest.substr(3), resources)) return {};
  return resources;
}

}  // namespace collector::ingest
