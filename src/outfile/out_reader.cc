#include "outfile/out_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "outfile/record_heads.h"

namespace collector::outfile {

namespace {

using Fields = std::vector<std::string_view>;

// Fields of the identity in a task record; "app|friendly" is one of them.
constexpr size_t kIdentityFields = 5;

// Fields of the records of every task with its outcome: one more than the ";" of their formats,
// and four more for the ";" inside the identity (one "%s" for its five fields).
constexpr size_t kOutcomeFields = heads::separators_of(records::kOutcome) + kIdentityFields;
constexpr size_t kUnseenFields = heads::separators_of(records::kUnseen) + kIdentityFields;
static_assert(kOutcomeFields == 13 && kUnseenFields == 17);

// The closing records of one task come in this order.
enum ClosingStep { kUpload, kDownload, kConso, kCheck, kOccupation, kDuree, kRun };

// The fields of text, at most `most` of them: the last holds the rest of the text.
Fields split(std::string_view text, char separator, size_t most = SIZE_MAX) {
  Fields fields;
  size_t start = 0;
  while (true) {
    size_t cut = fields.size() + 1 < most ? text.find(separator, start) : std::string_view::npos;
    if (cut == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, cut - start));
    start = cut + 1;
  }
}

std::string joined(const Fields& fields, size_t first, size_t end) {
  std::string text;
  for (size_t i = first; i < end; ++i) {
    if (i > first) text += ';';
    text.append(fields[i]);
  }
  return text;
}

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole field as "%d" or PRId64 writes it: no blank, no "+", no leading zero but for 0.
std::optional<int64_t> integer_of(std::string_view field) {
  std::string_view digits = field.substr(!field.empty() && field[0] == '-' ? 1 : 0);
  if (!all_digits(digits) || digits.size() > 19) return std::nullopt;
  std::string text(field);
  errno = 0;
  long long value = strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return std::nullopt;
  return value;
}

// A whole field in %f, %g or integer form; anything left over, or no finite value, is unknown.
std::optional<double> real_of(std::string_view field) {
  if (field.empty() || field.size() > 400) return std::nullopt;
  if (field[0] == ' ' || field[0] == '\t' || field[0] == '+') return std::nullopt;
  std::string text(field);
  char* end = nullptr;
  errno = 0;
  double value = strtod(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  // strtod also reads hexadecimal, "inf" and "nan", which the collector never writes.
  if (text.find_first_of("xXnN") != std::string::npos) return std::nullopt;
  return value;
}

bool starts_with(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}

std::optional<Identity> identity_at(const Fields& fields, size_t first) {
  if (fields.size() < first + kIdentityFields) return std::nullopt;
  std::string_view application = fields[first + 2];
  size_t bar = application.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  Identity identity;
  identity.p_model = fields[first];
  identity.project = fields[first + 1];
  identity.application = application.substr(0, bar);
  identity.friendly_name = application.substr(bar + 1);
  identity.platform = fields[first + 3];
  identity.plan_class = fields[first + 4];
  return identity;
}

// "app|friendly" of New_wu, Dl_app, download and delai records.
bool split_application(std::string_view field, std::string& application,
                       std::string& friendly_name) {
  size_t bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  application = field.substr(0, bar);
  friendly_name = field.substr(bar + 1);
  return true;
}

// Calls read with each ";"-separated field of text, in order.
template <typename Read>
void for_each_field(std::string_view text, Read&& read) {
  size_t start = 0;
  while (true) {
    size_t cut = text.find(';', start);
    read(text.substr(start, cut - start));
    if (cut == std::string_view::npos) return;
    start = cut + 1;
  }
}

// A sample record's fields before its samples: time, tag and the five of the identity. Its
// samples stay in one last field, read one by one, so that a long list of them costs its values
// alone.
constexpr size_t kFieldsBeforeSamples = 2 + kIdentityFields;

// The samples of a sample record split at kFieldsBeforeSamples; none when it has no such field.
template <typename Sample, typename Read>
std::vector<Sample> samples_of(const Fields& fields, Read&& read) {
  std::vector<Sample> samples;
  if (fields.size() <= kFieldsBeforeSamples) return samples;
  std::string_view text = fields[kFieldsBeforeSamples];
  samples.reserve(std::count(text.begin(), text.end(), ';') + 1);
  for_each_field(text, [&](std::string_view field) { samples.push_back(read(field)); });
  return samples;
}

// "HH:MM:SS (PID): " opens the process start and cycle records; returns what follows it.
std::optional<std::string_view> after_message_prefix(std::string_view line, std::string& clock,
                                                     int64_t& pid) {
  size_t close = line.find("): ");
  if (close == std::string_view::npos) return std::nullopt;
  size_t open = line.rfind(" (", close);
  if (open == std::string_view::npos || open == 0) return std::nullopt;
  std::string_view time = line.substr(0, open);
  if (time.find_first_of(" ;") != std::string_view::npos) return std::nullopt;
  std::optional<int64_t> number = integer_of(line.substr(open + 2, close - open - 2));
  if (!number) return std::nullopt;
  clock = time;
  pid = *number;
  return line.substr(close + 3);
}

Rejected rejected(std::string reason) { return Rejected{std::move(reason)}; }

// A number field of the outcome and unseen records: empty is unknown; any other text must read
// as the number, or the line is damaged (false).
bool optional_integer(std::string_view field, std::optional<int64_t>& value) {
  value = field.empty() ? std::nullopt : integer_of(field);
  return field.empty() || value;
}
bool optional_real(std::string_view field, std::optional<double>& value) {
  value = field.empty() ? std::nullopt : real_of(field);
  return field.empty() || value;
}

// "STATE;EXIT;CPU;ELAPSED" from fields[first] on, and the source word at fields[source].
bool end_values_at(const Fields& fields, size_t first, size_t source, TaskEndValues& end) {
  std::optional<OutcomeSource> from = outcome_source_of(fields[source]);
  if (!from) return false;
  end.source = *from;
  return optional_integer(fields[first], end.state) &&
         optional_integer(fields[first + 1], end.exit_status) &&
         optional_real(fields[first + 2], end.cpu_time) &&
         optional_real(fields[first + 3], end.elapsed_time);
}

// In the order of OutcomeSource.
constexpr const char* kSourceWords[] = {records::kFromStateFile, records::kFromTaskList,
                                        records::kFromHistory, records::kFromNowhere};

}  // namespace

std::optional<OutcomeSource> outcome_source_of(std::string_view word) {
  for (size_t i = 0; i < std::size(kSourceWords); ++i) {
    if (word == kSourceWords[i]) return static_cast<OutcomeSource>(i);
  }
  return std::nullopt;
}

const char* outcome_source_word(OutcomeSource source) {
  return kSourceWords[static_cast<size_t>(source)];
}

std::string too_long_reason(size_t longest) {
  return "line of " + std::to_string(longest) + " bytes or more";
}

OutReader::OutReader(Sink sink) : sink_(std::move(sink)) {}

void OutReader::emit(Record&& record, uint64_t line) { sink_(std::move(record), line); }

void OutReader::end_group() {
  if (!group_) return;
  HeldGroup group = std::move(*group_);
  group_.reset();
  emit(std::move(group.values), group.first_line);
}

void OutReader::reject_line(uint64_t number, std::string reason) {
  emit(rejected(std::move(reason)), number);
}

std::optional<uint64_t> OutReader::held_since() const {
  if (group_) return group_->first_line;
  if (deadline_) return deadline_->line;
  return std::nullopt;
}

void OutReader::drop_held() {
  group_.reset();
  deadline_.reset();
}

void OutReader::finish() {
  end_group();
  report_unpaired_delai();
}

// A line split at its ";", with its time when it opens with one, and, for a message record, what
// follows the message prefix.
struct OutReader::Line {
  std::string_view text;
  Fields fields;
  uint64_t number = 0;
  std::optional<int64_t> time;  // a timed record's, when it has a second field
  std::string clock;            // a message record's prefix
  int64_t pid = 0;
  std::string_view message;  // what follows the prefix
};

namespace {

// What one closing record of a task says, read by its kind's ClosingRead (false when its fields
// do not fit).
struct ClosingPart {
  TaskClosed values;
  Identity identity;
};
using ClosingRead = bool (*)(const Fields& fields, ClosingPart& part);

bool read_upload(const Fields& fields, ClosingPart& part) {  // t;upload;IDENTITY;output bytes;CPU
  std::optional<Identity> identity = identity_at(fields, 2);
  if (fields.size() != 9 || !identity) return false;
  part.identity = std::move(*identity);
  part.values.output_bytes = real_of(fields[7]);
  part.values.cpu_time = real_of(fields[8]);
  return true;
}

// t;download;project;app|friendly;input bytes;plan class;CPU. A task closed without its final
// capture has no plan class and CPU time to add: the record ends after the input bytes and their
// ";" (tracking/final_capture.cc).
bool read_download(const Fields& fields, ClosingPart& part) {
  if ((fields.size() != 7 && (fields.size() != 6 || !fields[5].empty())) ||
      !split_application(fields[3], part.identity.application, part.identity.friendly_name)) {
    return false;
  }
  part.identity.project = fields[2];
  part.values.input_bytes = real_of(fields[4]);
  if (fields.size() == 7) {
    part.identity.plan_class = fields[5];
    part.values.cpu_time = real_of(fields[6]);
  }
  return true;
}

bool read_conso(const Fields& fields, ClosingPart& part) {  // t;conso|wu;IDENTITY;samples...
  std::optional<Identity> identity = identity_at(fields, 2);
  if (!identity) return false;
  part.identity = std::move(*identity);
  part.values.working_set = samples_of<std::optional<double>>(fields, real_of);
  return true;
}

// t;check|wu;IDENTITY;cpu|checkpoint...
bool read_check(const Fields& fields, ClosingPart& part) {
  std::optional<Identity> identity = identity_at(fields, 2);
  if (!identity) return false;
  part.identity = std::move(*identity);
  part.values.cpu = samples_of<CpuSample>(fields, [](std::string_view pair) {
    CpuSample sample;
    size_t bar = pair.find('|');
    if (bar != std::string_view::npos && pair.find('|', bar + 1) == std::string_view::npos) {
      sample.cpu_time = real_of(pair.substr(0, bar));
      sample.checkpoint_cpu_time = real_of(pair.substr(bar + 1));
    }
    return sample;
  });
  return true;
}

bool read_occupation(const Fields& fields, ClosingPart& part) {  // t;occupation;IDENTITY;samples...
  std::optional<Identity> identity = identity_at(fields, 2);
  if (!identity) return false;
  part.identity = std::move(*identity);
  part.values.slot_disk_kib = samples_of<std::optional<double>>(fields, real_of);
  return true;
}

bool read_duree(const Fields& fields, ClosingPart& part) {  // t;duree|wu;IDENTITY;CPU;elapsed;
  std::optional<Identity> identity = identity_at(fields, 2);
  if (fields.size() != 10 || !identity || !fields[9].empty()) return false;
  part.identity = std::move(*identity);
  part.values.cpu_time = real_of(fields[7]);
  part.values.elapsed_time = real_of(fields[8]);
  return true;
}

bool read_run(const Fields& fields, ClosingPart& part) {  // t;run;name;IDENTITY;cycles;[resources;]
  std::optional<Identity> identity = identity_at(fields, 3);
  if ((fields.size() != 10 && fields.size() != 11) || !identity || fields[2].empty()) return false;
  part.identity = std::move(*identity);
  part.values.task = fields[2];
  part.values.cycles_run = integer_of(fields[8]);
  if (fields.size() == 11) part.values.resources = fields[9];
  return true;
}

}  // namespace

// A kind of closing record of a task: its tag, whether the workunit name follows it, its place
// in the order they come in, the most fields its line is split into, how they are read, and what
// a line whose fields do not fit is rejected as.
struct OutReader::ClosingKind {
  std::string_view tag;
  bool workunit_follows;
  ClosingStep step;
  size_t most_fields;
  ClosingRead read;
  const char* misfit;
};
constexpr size_t kAllFields = SIZE_MAX;
constexpr size_t kSampleFields = kFieldsBeforeSamples + 1;

// From record head to handler: the closing records of a task, each read into the task's values
// and added to its group, and the other records, one handler each.
struct OutReader::Tables {
  static constexpr ClosingKind kClosing[] = {
      {heads::kUpload, false, kUpload, kAllFields, read_upload, "upload record: fields do not fit"},
      {heads::kDownload, false, kDownload, kAllFields, read_download,
       "download record: fields do not fit"},
      {heads::kConso, true, kConso, kSampleFields, read_conso, "sample record: fields do not fit"},
      {heads::kCheck, true, kCheck, kSampleFields, read_check, "check record: fields do not fit"},
      {heads::kOccupation, false, kOccupation, kSampleFields, read_occupation,
       "sample record: fields do not fit"},
      {heads::kDuree, true, kDuree, kAllFields, read_duree, "duree record: fields do not fit"},
      {heads::kRun, false, kRun, kAllFields, read_run, "run record: fields do not fit"},
  };

  // The records that are not closing records: those with a time by their tag, the message
  // records by the text after their prefix, the others by the start of their line. A delai
  // waits for the resources record after it; a handler that does not take it has it reported as
  // without its resources record before the line's own record.
  using Handler = void (OutReader::*)(const Line& line);
  struct RecordKind {
    std::string_view head;
    Handler read;
    bool takes_delai;
  };
  static constexpr RecordKind kTimed[] = {
      {heads::kDelai, &OutReader::read_delai, true},
      {heads::kResources, &OutReader::read_resources, true},
      {heads::kOutcome, &OutReader::read_outcome, false},
      {heads::kUnseen, &OutReader::read_unseen, false},
      {heads::kRun, &OutReader::read_run_at_end, false},
      {heads::kActiveProject, &OutReader::read_active_project, false},
      {heads::kNewTasks, &OutReader::read_new_tasks, false},
      {heads::kApplicationDownload, &OutReader::read_application_download, false},
  };
  static constexpr RecordKind kMessage[] = {
      {heads::kProcessStart, &OutReader::read_process_start, false},
      {heads::kCycle, &OutReader::read_cycle, false},
  };
  // Matched on the line's text up to and with its first ";", but for Activetask, whose head
  // ends with a tab.
  static constexpr RecordKind kLine[] = {
      {heads::kActiveTask, &OutReader::read_active_task, false},
      {heads::kHostId, &OutReader::read_host_id, false},
      {heads::kProcessor, &OutReader::read_processor, false},
      {heads::kDisplayDevice, &OutReader::read_display_device, false},
      {heads::kGpu, &OutReader::read_gpu, false},
      {heads::kProjectUrl, &OutReader::read_project_url, false},
      {heads::kRunLength, &OutReader::read_run_length, false},
      {heads::kCredit, &OutReader::read_credit, false},
  };

  // The closing record a timed line is, if it is one. A run record of the end of the run
  // shares the closing one's tag; only the closing one ends with ";".
  static const ClosingKind* closing_kind_of(std::string_view tag, std::string_view text) {
    for (const ClosingKind& kind : kClosing) {
      if (kind.workunit_follows ? !starts_with(tag, kind.tag) : tag != kind.tag) continue;
      if (kind.step == kRun && text.back() != ';') return nullptr;
      return &kind;
    }
    return nullptr;
  }

  template <size_t N>
  static const RecordKind* kind_of(std::string_view head, const RecordKind (&table)[N]) {
    for (const RecordKind& kind : table) {
      if (kind.head == head) return &kind;
    }
    return nullptr;
  }
};

void OutReader::read_line(std::string_view text, uint64_t number) {
  const char* damage = text.empty() ? "empty line" : nullptr;
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t') damage = "not text: control byte";
  }
  if (damage) {
    end_group();
    deadline_.reset();
    emit(rejected(damage), number);
    return;
  }
  Line line;
  line.text = text;
  line.number = number;
  Fields head = split(text, ';', 3);
  if (head.size() >= 2) line.time = integer_of(head[0]);
  if (line.time) {
    if (const ClosingKind* closing = Tables::closing_kind_of(head[1], text)) {
      line.fields = split(text, ';', closing->most_fields);
      report_unpaired_delai();
      return read_closing_record(*closing, line);
    }
  }
  line.fields = split(text, ';');
  end_group();

  const Tables::RecordKind* kind = nullptr;
  const char* unknown = "unknown record";
  if (line.time) {
    kind = Tables::kind_of(line.fields[1], Tables::kTimed);
  } else if (std::optional<std::string_view> message =
                 after_message_prefix(text, line.clock, line.pid)) {
    line.message = *message;
    unknown = "unknown message record";
    for (const Tables::RecordKind& k : Tables::kMessage) {
      if (starts_with(*message, k.head)) kind = &k;
    }
  } else if (starts_with(text, heads::kActiveTask)) {
    kind = Tables::kind_of(heads::kActiveTask, Tables::kLine);
  } else {
    kind = Tables::kind_of(text.substr(0, text.find(';') + 1), Tables::kLine);
  }
  if (!kind || !kind->takes_delai) report_unpaired_delai();
  if (!kind) return emit(rejected(unknown), number);
  (this->*kind->read)(line);
}

void OutReader::report_unpaired_delai() {
  if (deadline_) emit(rejected("delai record without its resources record"), deadline_->line);
  deadline_.reset();
}

void OutReader::read_closing_record(const ClosingKind& kind, const Line& line) {
  // Each kind comes once per task and in order: one at or before the last read starts the
  // records of another task.
  if (group_ && kind.step <= group_->last_step) end_group();
  ClosingPart part;
  if (!kind.read(line.fields, part)) {
    end_group();
    return emit(rejected(kind.misfit), line.number);
  }
  std::string_view workunit =
      kind.workunit_follows ? line.fields[1].substr(kind.tag.size()) : std::string_view();

  if (!group_) {
    group_.emplace();
    group_->first_line = line.number;
  }
  TaskClosed& group = group_->values;
  TaskClosed& values = part.values;
  group_->last_step = kind.step;
  group.time = *line.time;
  ++group.records;
  if (!workunit.empty()) group.workunit = workunit;
  // The run record's identity is the task's; the download record knows only part of it.
  if (kind.step == kRun || group.identity.project.empty()) {
    if (kind.step == kDownload) {
      group.identity.project = part.identity.project;
      group.identity.application = part.identity.application;
      group.identity.friendly_name = part.identity.friendly_name;
      group.identity.plan_class = part.identity.plan_class;
    } else {
      group.identity = part.identity;
    }
  }
  if (values.input_bytes) group.input_bytes = values.input_bytes;
  if (values.output_bytes) group.output_bytes = values.output_bytes;
  // The duree record's CPU time is the one measured last.
  if (values.cpu_time && (kind.step == kDuree || !group.cpu_time)) group.cpu_time = values.cpu_time;
  if (values.elapsed_time) group.elapsed_time = values.elapsed_time;
  if (kind.step == kConso) group.working_set = std::move(values.working_set);
  if (kind.step == kCheck) group.cpu = std::move(values.cpu);
  if (kind.step == kOccupation) group.slot_disk_kib = std::move(values.slot_disk_kib);
  if (kind.step == kRun) {
    group.task = std::move(values.task);
    group.cycles_run = values.cycles_run;
    group.resources = std::move(values.resources);
    end_group();
  }
}

// A delai record names no task: it is kept for the resources record written right after it. A
// damaged one drops the delai before it unreported, as a damaged resources record drops its
// delai.
void OutReader::read_delai(const Line& line) {  // t;delai;project;app|friendly;;received;deadline
  const Fields& fields = line.fields;
  HeldDeadline pending;
  pending.line = line.number;
  pending.time = *line.time;
  pending.project = fields.size() > 2 ? fields[2] : "";
  if (fields.size() != 7 || !fields[4].empty() ||
      !split_application(fields[3], pending.application, pending.friendly_name)) {
    deadline_.reset();
    return emit(rejected("delai record: fields do not fit"), line.number);
  }
  pending.received = integer_of(fields[5]);
  pending.deadline = integer_of(fields[6]);
  report_unpaired_delai();
  deadline_ = std::move(pending);
}

void OutReader::read_resources(const Line& line) {  // t;resources;name;IDENTITY;resources
  const Fields& fields = line.fields;
  std::optional<Identity> identity = identity_at(fields, 3);
  if (fields.size() != 9 || !identity || fields[2].empty()) {
    deadline_.reset();
    return emit(rejected("resources record: fields do not fit"), line.number);
  }
  TaskSeen seen;
  seen.time = *line.time;
  seen.task = fields[2];
  seen.identity = std::move(*identity);
  seen.resources = fields[8];
  if (deadline_ && deadline_->project == seen.identity.project &&
      deadline_->application == seen.identity.application) {
    seen.first_sight = true;
    seen.received = deadline_->received;
    seen.deadline = deadline_->deadline;
    deadline_.reset();
  }
  report_unpaired_delai();
  emit(std::move(seen), line.number);
}

// t;outcome;name;IDENTITY;state;exit;CPU;elapsed;source
void OutReader::read_outcome(const Line& line) {
  const Fields& fields = line.fields;
  std::optional<Identity> identity = identity_at(fields, 3);
  TaskOutcome outcome;
  if (fields.size() != kOutcomeFields || !identity || fields[2].empty() ||
      !end_values_at(fields, 8, 12, outcome.end)) {
    return emit(rejected("outcome record: fields do not fit"), line.number);
  }
  outcome.time = *line.time;
  outcome.task = fields[2];
  outcome.identity = std::move(*identity);
  emit(std::move(outcome), line.number);
}

// t;unseen;name;IDENTITY;received;deadline;state;exit;CPU;elapsed;input;output;source
void OutReader::read_unseen(const Line& line) {
  const Fields& fields = line.fields;
  std::optional<Identity> identity = identity_at(fields, 3);
  TaskUnseen unseen;
  if (fields.size() != kUnseenFields || !identity || fields[2].empty() ||
      !optional_integer(fields[8], unseen.received) ||
      !optional_integer(fields[9], unseen.deadline) || !end_values_at(fields, 10, 16, unseen.end) ||
      !optional_real(fields[14], unseen.input_bytes) ||
      !optional_real(fields[15], unseen.output_bytes)) {
    return emit(rejected("unseen record: fields do not fit"), line.number);
  }
  unseen.time = *line.time;
  unseen.task = fields[2];
  unseen.identity = std::move(*identity);
  emit(std::move(unseen), line.number);
}

void OutReader::read_run_at_end(const Line& line) {  // t;run;name;IDENTITY;cycles[;resources]
  const Fields& fields = line.fields;
  std::optional<Identity> identity = identity_at(fields, 3);
  if ((fields.size() != 9 && fields.size() != 10) || !identity || fields[2].empty()) {
    return emit(rejected("run record: fields do not fit"), line.number);
  }
  TaskRunningAtEnd running;
  running.time = *line.time;
  running.task = fields[2];
  running.identity = std::move(*identity);
  running.cycles_run = integer_of(fields[8]);
  if (fields.size() == 10) running.resources = fields[9];
  emit(std::move(running), line.number);
}

// t;active_project;project;p_model;cpus;mhz;hostid
void OutReader::read_active_project(const Line& line) {
  const Fields& fields = line.fields;
  std::optional<int64_t> cpus = fields.size() == 7 ? integer_of(fields[4]) : std::nullopt;
  std::optional<int64_t> mhz = fields.size() == 7 ? integer_of(fields[5]) : std::nullopt;
  if (!cpus || !mhz) return emit(rejected("active_project record: fields do not fit"), line.number);
  emit(ProjectActive{*line.time, std::string(fields[2]), std::string(fields[3]), *cpus, *mhz,
                     std::string(fields[6])},
       line.number);
}

void OutReader::read_new_tasks(const Line& line) {  // t;New_wu;project;app|friendly;count
  const Fields& fields = line.fields;
  NewTasks news;
  news.time = *line.time;
  std::optional<int64_t> count = fields.size() == 5 ? integer_of(fields[4]) : std::nullopt;
  if (!count || !split_application(fields[3], news.application, news.friendly_name)) {
    return emit(rejected("New_wu record: fields do not fit"), line.number);
  }
  news.project = fields[2];
  news.count = *count;
  emit(std::move(news), line.number);
}

// t;Dl_app;project;app|friendly;bytes;
void OutReader::read_application_download(const Line& line) {
  const Fields& fields = line.fields;
  ApplicationDownload download;
  download.time = *line.time;
  if (fields.size() != 6 || !fields[5].empty() ||
      !split_application(fields[3], download.application, download.friendly_name)) {
    return emit(rejected("Dl_app record: fields do not fit"), line.number);
  }
  download.project = fields[2];
  download.bytes = real_of(fields[4]);
  emit(std::move(download), line.number);
}

void OutReader::read_process_start(const Line& line) {  // PREFIX method 3;mhz
  std::optional<int64_t> mhz = integer_of(line.message.substr(heads::kProcessStart.size()));
  if (!mhz) return emit(rejected("unknown message record"), line.number);
  emit(ProcessStart{line.clock, line.pid, *mhz}, line.number);
}

void OutReader::read_cycle(const Line& line) {  // PREFIX cycleN
  std::optional<int64_t> cycle = integer_of(line.message.substr(heads::kCycle.size()));
  if (!cycle || *cycle < 0) return emit(rejected("unknown message record"), line.number);
  emit(CycleStart{line.clock, line.pid, *cycle}, line.number);
}

void OutReader::read_active_task(const Line& line) {  // Activetask\tIDENTITY;resources
  Fields values = split(line.text.substr(heads::kActiveTask.size()), ';');
  std::optional<Identity> identity = identity_at(values, 0);
  if (values.size() != 6 || !identity) {
    return emit(rejected("Activetask record: fields do not fit"), line.number);
  }
  emit(ActiveAtEnd{std::move(*identity), std::string(values[5])}, line.number);
}

void OutReader::read_host_id(const Line& line) {  // hostid;id
  const Fields& fields = line.fields;
  std::optional<int64_t> id = fields.size() == 2 ? integer_of(fields[1]) : std::nullopt;
  if (!id) return emit(rejected("hostid record: fields do not fit"), line.number);
  emit(HostId{*id}, line.number);
}

void OutReader::read_processor(const Line& line) {  // p_model;model;client cpus;os cpus
  const Fields& fields = line.fields;
  if (fields.size() >= 4) {
    std::optional<int64_t> client = integer_of(fields[fields.size() - 2]);
    std::optional<int64_t> os = integer_of(fields.back());
    // The model is the client's text: only the counts at the end place it.
    if (client && os) {
      return emit(Processor{joined(fields, 1, fields.size() - 2), *client, *os}, line.number);
    }
  }
  emit(rejected("p_model record: fields do not fit"), line.number);
}

void OutReader::read_display_device(const Line& line) {  // edd;id;name
  const Fields& fields = line.fields;
  if (fields.size() < 3) return emit(rejected("edd record: fields do not fit"), line.number);
  emit(DisplayDevice{std::string(fields[1]), joined(fields, 2, fields.size())}, line.number);
}

void OutReader::read_gpu(const Line& line) {  // GPU;vendor;index;name;target;compute units;MHz
  const Fields& fields = line.fields;
  if (fields.size() >= 7) {
    size_t n = fields.size();
    std::optional<int64_t> index = integer_of(fields[2]);
    std::optional<int64_t> target = integer_of(fields[n - 3]);
    std::optional<int64_t> units = integer_of(fields[n - 2]);
    std::optional<int64_t> mhz = integer_of(fields[n - 1]);
    if (index && target && units && mhz) {
      return emit(
          Gpu{std::string(fields[1]), *index, joined(fields, 3, n - 3), *target, *units, *mhz},
          line.number);
    }
  }
  emit(rejected("GPU record: fields do not fit"), line.number);
}

void OutReader::read_project_url(const Line& line) {  // projet;url;name
  const Fields& fields = line.fields;
  if (fields.size() < 3) return emit(rejected("projet record: fields do not fit"), line.number);
  emit(ProjectUrl{std::string(fields[1]), joined(fields, 2, fields.size())}, line.number);
}

void OutReader::read_run_length(const Line& line) {  // Longueur_wu;seconds
  const Fields& fields = line.fields;
  std::optional<int64_t> seconds = fields.size() == 2 ? integer_of(fields[1]) : std::nullopt;
  if (!seconds) return emit(rejected("Longueur_wu record: fields do not fit"), line.number);
  emit(RunLength{*seconds}, line.number);
}

void OutReader::read_credit(const Line& line) {  // Credit_cycle;credit;cycles
  const Fields& fields = line.fields;
  std::optional<double> credit = fields.size() == 3 ? real_of(fields[1]) : std::nullopt;
  std::optional<int64_t> cycles = fields.size() == 3 ? integer_of(fields[2]) : std::nullopt;
  if (!credit || !cycles) {
    return emit(rejected("Credit_cycle record: fields do not fit"), line.number);
  }
  emit(CreditPerCycle{*credit, *cycles}, line.number);
}

void LineSplitter::feed(std::string_view bytes, const LineFn& on_line) {
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    // Of a line too long to be a record only its length is counted.
    if (pending_length_ + piece.size() < longest_) pending_.append(piece);
    pending_length_ += piece.size();
    if (end == std::string_view::npos) return;
    ++lines_;
    whole_bytes_ += pending_length_ + 1;
    bool too_long = pending_length_ >= longest_;
    on_line(too_long ? std::string_view() : std::string_view(pending_), lines_, too_long);
    pending_.clear();
    pending_length_ = 0;
    bytes.remove_prefix(end + 1);
  }
}

void read_out_text(std::string_view text, const OutReader::Sink& sink, size_t longest) {
  OutReader reader(sink);
  LineSplitter lines(longest);
  lines.feed(text, [&](std::string_view line, uint64_t number, bool too_long) {
    if (too_long) {
      reader.reject_line(number, too_long_reason(lines.longest()));
    } else {
      reader.read_line(line, number);
    }
  });
  reader.finish();
  if (lines.pending_bytes() > 0) {
    sink(Rejected{"cut short: no line feed at the end"}, lines.lines() + 1);
  }
}

}  // namespace collector::outfile
