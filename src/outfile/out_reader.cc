#include "outfile/out_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

Fields split(std::string_view text, char separator) {
  Fields fields;
  size_t start = 0;
  while (true) {
    size_t cut = text.find(separator, start);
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

std::vector<std::optional<double>> samples_from(const Fields& fields, size_t first) {
  std::vector<std::optional<double>> samples;
  for (size_t i = first; i < fields.size(); ++i) samples.push_back(real_of(fields[i]));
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
  if (deadline_) emit(rejected("delai record without its resources record"), deadline_->line);
  deadline_.reset();
}

// Returns false when the line is no closing record of a finished task.
bool OutReader::read_closing_record(std::string_view line, uint64_t number) {
  Fields fields = split(line, ';');
  if (fields.size() < 2 || !integer_of(fields[0])) return false;
  std::string_view kind = fields[1];
  int step;
  std::string_view workunit;
  if (kind == heads::upload()) {
    step = kUpload;
  } else if (kind == heads::download()) {
    step = kDownload;
  } else if (starts_with(kind, heads::conso())) {
    step = kConso;
    workunit = kind.substr(heads::conso().size());
  } else if (starts_with(kind, heads::check())) {
    step = kCheck;
    workunit = kind.substr(heads::check().size());
  } else if (kind == heads::occupation()) {
    step = kOccupation;
  } else if (starts_with(kind, heads::duree())) {
    step = kDuree;
    workunit = kind.substr(heads::duree().size());
  } else if (kind == heads::run() && line.back() == ';') {
    step = kRun;
  } else {
    return false;
  }

  // A delai is followed by its resources record or by none.
  if (deadline_) emit(rejected("delai record without its resources record"), deadline_->line);
  deadline_.reset();
  // Each kind comes once per task and in order: one at or before the last read starts the
  // records of another task.
  if (group_ && step <= group_->last_step) end_group();
  auto bad = [&](const char* what) {
    end_group();
    emit(rejected(std::string(what)), number);
    return true;
  };

  int64_t time = *integer_of(fields[0]);
  TaskClosed values;
  std::optional<Identity> identity;
  switch (step) {
    case kUpload:  // t;upload;IDENTITY;output bytes;CPU
      identity = identity_at(fields, 2);
      if (fields.size() != 9 || !identity) return bad("upload record: fields do not fit");
      values.output_bytes = real_of(fields[7]);
      values.cpu_time = real_of(fields[8]);
      break;
    case kDownload:  // t;download;project;app|friendly;input bytes;plan class;CPU
      identity.emplace();
      // A task closed without its final capture has no plan class and CPU time to add: the
      // record ends after the input bytes and their ";" (tracking/final_capture.cc).
      if ((fields.size() != 7 && (fields.size() != 6 || !fields[5].empty())) ||
          !split_application(fields[3], identity->application, identity->friendly_name)) {
        return bad("download record: fields do not fit");
      }
      identity->project = fields[2];
      values.input_bytes = real_of(fields[4]);
      if (fields.size() == 7) {
        identity->plan_class = fields[5];
        values.cpu_time = real_of(fields[6]);
      }
      break;
    case kConso:  // t;conso|wu;IDENTITY;samples...
    case kOccupation:
      identity = identity_at(fields, 2);
      if (!identity) return bad("sample record: fields do not fit");
      (step == kConso ? values.working_set : values.slot_disk_kib) = samples_from(fields, 7);
      break;
    case kCheck:  // t;check|wu;IDENTITY;cpu|checkpoint...
      identity = identity_at(fields, 2);
      if (!identity) return bad("check record: fields do not fit");
      for (size_t i = 7; i < fields.size(); ++i) {
        Fields pair = split(fields[i], '|');
        CpuSample sample;
        if (pair.size() == 2) {
          sample.cpu_time = real_of(pair[0]);
          sample.checkpoint_cpu_time = real_of(pair[1]);
        }
        values.cpu.push_back(sample);
      }
      break;
    case kDuree:  // t;duree|wu;IDENTITY;CPU;elapsed;
      identity = identity_at(fields, 2);
      if (fields.size() != 10 || !identity || !fields[9].empty()) {
        return bad("duree record: fields do not fit");
      }
      values.cpu_time = real_of(fields[7]);
      values.elapsed_time = real_of(fields[8]);
      break;
    case kRun:  // t;run;name;IDENTITY;cycles;[resources;]
      identity = identity_at(fields, 3);
      if ((fields.size() != 10 && fields.size() != 11) || !identity || fields[2].empty()) {
        return bad("run record: fields do not fit");
      }
      values.task = fields[2];
      values.cycles_run = integer_of(fields[8]);
      if (fields.size() == 11) values.resources = fields[9];
      break;
  }

  if (!group_) {
    group_.emplace();
    group_->first_line = number;
  }
  TaskClosed& group = group_->values;
  group_->last_step = step;
  group.time = time;
  ++group.records;
  if (!workunit.empty()) group.workunit = workunit;
  // The run record's identity is the task's; the download record knows only part of it.
  if (step == kRun || group.identity.project.empty()) {
    if (step == kDownload) {
      group.identity.project = identity->project;
      group.identity.application = identity->application;
      group.identity.friendly_name = identity->friendly_name;
      group.identity.plan_class = identity->plan_class;
    } else {
      group.identity = *identity;
    }
  }
  if (values.input_bytes) group.input_bytes = values.input_bytes;
  if (values.output_bytes) group.output_bytes = values.output_bytes;
  // The duree record's CPU time is the one measured last.
  if (values.cpu_time && (step == kDuree || !group.cpu_time)) group.cpu_time = values.cpu_time;
  if (values.elapsed_time) group.elapsed_time = values.elapsed_time;
  if (step == kConso) group.working_set = std::move(values.working_set);
  if (step == kCheck) group.cpu = std::move(values.cpu);
  if (step == kOccupation) group.slot_disk_kib = std::move(values.slot_disk_kib);
  if (step == kRun) {
    group.task = std::move(values.task);
    group.cycles_run = values.cycles_run;
    group.resources = std::move(values.resources);
    end_group();
  }
  return true;
}

void OutReader::read_line(std::string_view line, uint64_t number) {
  for (unsigned char c : line) {
    if (c < 0x20 && c != '\t') {
      end_group();
      deadline_.reset();
      emit(rejected("not text: control byte"), number);
      return;
    }
  }
  if (line.empty()) {
    end_group();
    deadline_.reset();
    emit(rejected("empty line"), number);
    return;
  }
  if (read_closing_record(line, number)) return;
  end_group();

  // A delai record names no task: it is kept for the resources record written right after it.
  std::optional<HeldDeadline> deadline = std::move(deadline_);
  deadline_.reset();

  Fields fields = split(line, ';');
  std::optional<int64_t> time = integer_of(fields[0]);
  if (time && fields.size() >= 2) {
    std::string_view kind = fields[1];
    if (kind == heads::delai()) {  // t;delai;project;app|friendly;;received;deadline
      HeldDeadline pending;
      pending.line = number;
      pending.time = *time;
      pending.project = fields.size() > 2 ? fields[2] : "";
      if (fields.size() != 7 || !fields[4].empty() ||
          !split_application(fields[3], pending.application, pending.friendly_name)) {
        emit(rejected("delai record: fields do not fit"), number);
        return;
      }
      pending.received = integer_of(fields[5]);
      pending.deadline = integer_of(fields[6]);
      if (deadline) emit(rejected("delai record without its resources record"), deadline->line);
      deadline_ = std::move(pending);
      return;
    }
    if (kind == heads::resources()) {  // t;resources;name;IDENTITY;resources
      std::optional<Identity> identity = identity_at(fields, 3);
      if (fields.size() != 9 || !identity || fields[2].empty()) {
        emit(rejected("resources record: fields do not fit"), number);
        return;
      }
      TaskSeen seen;
      seen.time = *time;
      seen.task = fields[2];
      seen.identity = std::move(*identity);
      seen.resources = fields[8];
      if (deadline && deadline->project == seen.identity.project &&
          deadline->application == seen.identity.application) {
        seen.first_sight = true;
        seen.received = deadline->received;
        seen.deadline = deadline->deadline;
        deadline.reset();
      }
      if (deadline) emit(rejected("delai record without its resources record"), deadline->line);
      emit(std::move(seen), number);
      return;
    }
    if (deadline) emit(rejected("delai record without its resources record"), deadline->line);
    // t;outcome;name;IDENTITY;state;exit;CPU;elapsed;source
    if (kind == heads::outcome()) {
      std::optional<Identity> identity = identity_at(fields, 3);
      TaskOutcome outcome;
      if (fields.size() != kOutcomeFields || !identity || fields[2].empty() ||
          !end_values_at(fields, 8, 12, outcome.end)) {
        emit(rejected("outcome record: fields do not fit"), number);
        return;
      }
      outcome.time = *time;
      outcome.task = fields[2];
      outcome.identity = std::move(*identity);
      emit(std::move(outcome), number);
      return;
    }
    // t;unseen;name;IDENTITY;received;deadline;state;exit;CPU;elapsed;input;output;source
    if (kind == heads::unseen()) {
      std::optional<Identity> identity = identity_at(fields, 3);
      TaskUnseen unseen;
      if (fields.size() != kUnseenFields || !identity || fields[2].empty() ||
          !optional_integer(fields[8], unseen.received) ||
          !optional_integer(fields[9], unseen.deadline) ||
          !end_values_at(fields, 10, 16, unseen.end) ||
          !optional_real(fields[14], unseen.input_bytes) ||
          !optional_real(fields[15], unseen.output_bytes)) {
        emit(rejected("unseen record: fields do not fit"), number);
        return;
      }
      unseen.time = *time;
      unseen.task = fields[2];
      unseen.identity = std::move(*identity);
      emit(std::move(unseen), number);
      return;
    }
    if (kind == heads::run()) {  // end of run: t;run;name;IDENTITY;cycles[;resources]
      std::optional<Identity> identity = identity_at(fields, 3);
      if ((fields.size() != 9 && fields.size() != 10) || !identity || fields[2].empty()) {
        emit(rejected("run record: fields do not fit"), number);
        return;
      }
      TaskRunningAtEnd running;
      running.time = *time;
      running.task = fields[2];
      running.identity = std::move(*identity);
      running.cycles_run = integer_of(fields[8]);
      if (fields.size() == 10) running.resources = fields[9];
      emit(std::move(running), number);
      return;
    }
    if (kind == heads::active_project()) {  // t;active_project;project;p_model;cpus;mhz;hostid
      std::optional<int64_t> cpus = fields.size() == 7 ? integer_of(fields[4]) : std::nullopt;
      std::optional<int64_t> mhz = fields.size() == 7 ? integer_of(fields[5]) : std::nullopt;
      if (!cpus || !mhz) {
        emit(rejected("active_project record: fields do not fit"), number);
        return;
      }
      emit(ProjectActive{*time, std::string(fields[2]), std::string(fields[3]), *cpus, *mhz,
                         std::string(fields[6])},
           number);
      return;
    }
    if (kind == heads::new_tasks()) {  // t;New_wu;project;app|friendly;count
      NewTasks news;
      news.time = *time;
      std::optional<int64_t> count = fields.size() == 5 ? integer_of(fields[4]) : std::nullopt;
      if (!count || !split_application(fields[3], news.application, news.friendly_name)) {
        emit(rejected("New_wu record: fields do not fit"), number);
        return;
      }
      news.project = fields[2];
      news.count = *count;
      emit(std::move(news), number);
      return;
    }
    if (kind == heads::application_download()) {  // t;Dl_app;project;app|friendly;bytes;
      ApplicationDownload download;
      download.time = *time;
      if (fields.size() != 6 || !fields[5].empty() ||
          !split_application(fields[3], download.application, download.friendly_name)) {
        emit(rejected("Dl_app record: fields do not fit"), number);
        return;
      }
      download.project = fields[2];
      download.bytes = real_of(fields[4]);
      emit(std::move(download), number);
      return;
    }
    emit(rejected("unknown record"), number);
    return;
  }
  if (deadline) emit(rejected("delai record without its resources record"), deadline->line);

  std::string clock;
  int64_t pid = 0;
  if (std::optional<std::string_view> message = after_message_prefix(line, clock, pid)) {
    if (starts_with(*message, heads::process_start())) {
      std::optional<int64_t> mhz = integer_of(message->substr(heads::process_start().size()));
      if (mhz) return emit(ProcessStart{clock, pid, *mhz}, number);
    } else if (starts_with(*message, heads::cycle())) {
      std::optional<int64_t> cycle = integer_of(message->substr(heads::cycle().size()));
      if (cycle && *cycle >= 0) return emit(CycleStart{clock, pid, *cycle}, number);
    }
    return emit(rejected("unknown message record"), number);
  }
  if (starts_with(line, heads::active_task())) {  // Activetask\tIDENTITY;resources
    Fields values = split(line.substr(heads::active_task().size()), ';');
    std::optional<Identity> identity = identity_at(values, 0);
    if (values.size() != 6 || !identity) {
      return emit(rejected("Activetask record: fields do not fit"), number);
    }
    return emit(ActiveAtEnd{std::move(*identity), std::string(values[5])}, number);
  }

  std::string_view head = line.substr(0, line.find(';') + 1);
  if (head == heads::host_id()) {  // hostid;id
    std::optional<int64_t> id = fields.size() == 2 ? integer_of(fields[1]) : std::nullopt;
    if (!id) return emit(rejected("hostid record: fields do not fit"), number);
    return emit(HostId{*id}, number);
  }
  if (head == heads::processor()) {  // p_model;model;client cpus;os cpus
    if (fields.size() >= 4) {
      std::optional<int64_t> client = integer_of(fields[fields.size() - 2]);
      std::optional<int64_t> os = integer_of(fields.back());
      // The model is the client's text: only the counts at the end place it.
      if (client && os) {
        return emit(Processor{joined(fields, 1, fields.size() - 2), *client, *os}, number);
      }
    }
    return emit(rejected("p_model record: fields do not fit"), number);
  }
  if (head == heads::display_device()) {  // edd;id;name
    if (fields.size() < 3) return emit(rejected("edd record: fields do not fit"), number);
    return emit(DisplayDevice{std::string(fields[1]), joined(fields, 2, fields.size())}, number);
  }
  if (head == heads::gpu()) {  // GPU;vendor;index;name;target;compute units;MHz
    if (fields.size() >= 7) {
      size_t n = fields.size();
      std::optional<int64_t> index = integer_of(fields[2]);
      std::optional<int64_t> target = integer_of(fields[n - 3]);
      std::optional<int64_t> units = integer_of(fields[n - 2]);
      std::optional<int64_t> mhz = integer_of(fields[n - 1]);
      if (index && target && units && mhz) {
        return emit(
            Gpu{std::string(fields[1]), *index, joined(fields, 3, n - 3), *target, *units, *mhz},
            number);
      }
    }
    return emit(rejected("GPU record: fields do not fit"), number);
  }
  if (head == heads::project_url()) {  // projet;url;name
    if (fields.size() < 3) return emit(rejected("projet record: fields do not fit"), number);
    return emit(ProjectUrl{std::string(fields[1]), joined(fields, 2, fields.size())}, number);
  }
  if (head == heads::run_length()) {  // Longueur_wu;seconds
    std::optional<int64_t> seconds = fields.size() == 2 ? integer_of(fields[1]) : std::nullopt;
    if (!seconds) return emit(rejected("Longueur_wu record: fields do not fit"), number);
    return emit(RunLength{*seconds}, number);
  }
  if (head == heads::credit()) {  // Credit_cycle;credit;cycles
    std::optional<double> credit = fields.size() == 3 ? real_of(fields[1]) : std::nullopt;
    std::optional<int64_t> cycles = fields.size() == 3 ? integer_of(fields[2]) : std::nullopt;
    if (!credit || !cycles) return emit(rejected("Credit_cycle record: fields do not fit"), number);
    return emit(CreditPerCycle{*credit, *cycles}, number);
  }
  emit(rejected("unknown record"), number);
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
