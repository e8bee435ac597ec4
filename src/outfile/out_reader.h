// Reads the lines of a collector "out" file back into the records the collector wrote, in the
// order it wrote them. It streams: it holds the closing records of at most one task and one
// "delai" record, whatever the size of the file. Record values and their units are in
// out_records.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "outfile/out_records.h"

namespace collector::outfile {

// The longest line read as a record: a bound on memory, not on the collector, which writes
// records of any length. The longest are a task's sample records, one sample per cycle at most
// (60 s cycles by default). Their worst samples: a "check" sample is two 64-bit ints
// ("-9223372036854775808|-9223372036854775808", 41 bytes, and its ";"), a "conso" sample one
// (21 bytes), an "occupation" sample "%g" (13 bytes, "-1.79769e+308", and its ";"). A task
// followed for a year at 60 s cycles takes 365 x 24 x 60 = 525600 samples: a check line of
// 525600 x 42 = 22075200 bytes at worst (about 9.5 MB with the usual 8-digit CPU times), its
// identity and time a few hundred more. 64 MiB is three times that worst year. The reader holds
// one line and the values of the task's closing records read so far, 16 bytes per sample (a check
// sample 32, its text at least 4 bytes): at worst, for one-digit samples, eight times the length
// of the task's three sample lines.
constexpr size_t kLongestRecord = size_t{64} << 20;

// What a line of at least longest bytes is rejected as ("line of 67108864 bytes or more").
std::string too_long_reason(size_t longest = kLongestRecord);

// What the reader holds between lines: the closing records of a task read so far, and a delai
// record waiting for the resources record of its task.
struct HeldGroup {
  TaskClosed values;
  int last_step = -1;
  uint64_t first_line = 0;
};
struct HeldDeadline {
  uint64_t line = 0;
  int64_t time = 0;
  std::string project;
  std::string application;
  std::string friendly_name;
  std::optional<int64_t> received;
  std::optional<int64_t> deadline;
};

class OutReader {
 public:
  // Called with each record read and the number of the line it starts on (from 1). The closing
  // records of a task come as one TaskClosed when the group ends: at its run record, or at the
  // first line that is not one of them.
  using Sink = std::function<void(Record&& record, uint64_t line)>;

  explicit OutReader(Sink sink);

  // One whole line, without its line feed.
  void read_line(std::string_view line, uint64_t number);

  // A line too long to be read at all: reported, and skipped alone. What the reader holds stays
  // held, so that a task's closing records around it still come as one.
  void reject_line(uint64_t number, std::string reason);

  // The end of the input: hands on the closing records read so far without their run record.
  void finish();

  // The first line of what the reader holds for the lines to come (a task's closing records
  // without their run record yet, a delai before its resources record); nothing when it holds
  // nothing. A file still being written may go on there.
  std::optional<uint64_t> held_since() const;
  // Forgets what it holds, for a reading that ends where a file may go on.
  void drop_held();

 private:
  // A line split at its ";", a kind of closing record, and the tables from record head to
  // handler (out_reader.cc).
  struct Line;
  struct ClosingKind;
  struct Tables;

  void read_closing_record(const ClosingKind& kind, const Line& line);
  // Reports the delai held for a resources record that did not come after it.
  void report_unpaired_delai();
  // One handler per record that is no closing record of a task; each emits what its line holds.
  void read_delai(const Line& line);
  void read_resources(const Line& line);
  void read_outcome(const Line& line);
  void read_unseen(const Line& line);
  void read_run_at_end(const Line& line);
  void read_active_project(const Line& line);
  void read_new_tasks(const Line& line);
  void read_application_download(const Line& line);
  void read_process_start(const Line& line);
  void read_cycle(const Line& line);
  void read_active_task(const Line& line);
  void read_host_id(const Line& line);
  void read_processor(const Line& line);
  void read_display_device(const Line& line);
  void read_gpu(const Line& line);
  void read_project_url(const Line& line);
  void read_run_length(const Line& line);
  void read_credit(const Line& line);
  void end_group();
  void emit(Record&& record, uint64_t line);

  Sink sink_;
  std::optional<HeldGroup> group_;
  std::optional<HeldDeadline> deadline_;
};

// Cuts bytes handed in pieces of any size into lines. Memory stays within longest bytes: of a
// line of longest bytes or more only its length is kept, and it is handed on as too long.
class LineSplitter {
 public:
  // line is empty when too_long is set.
  using LineFn = std::function<void(std::string_view line, uint64_t number, bool too_long)>;

  explicit LineSplitter(size_t longest = kLongestRecord) : longest_(longest) {}

  void feed(std::string_view bytes, const LineFn& on_line);

  // Bytes up to and with the last line feed fed so far: the part of the input held in whole lines.
  uint64_t whole_bytes() const { return whole_bytes_; }
  // Bytes fed after the last line feed: a line not yet ended, or cut short.
  uint64_t pending_bytes() const { return pending_length_; }
  uint64_t lines() const { return lines_; }
  size_t longest() const { return longest_; }

 private:
  size_t longest_;
  std::string pending_;
  uint64_t pending_length_ = 0;
  uint64_t whole_bytes_ = 0;
  uint64_t lines_ = 0;
};

// The whole text of an out file, read at once: for a file already in memory. A last line without
// its line feed was cut short while being written; it is handed on as Rejected. Lines of longest
// bytes or more are rejected as too long.
void read_out_text(std::string_view text, const OutReader::Sink& sink,
                   size_t longest = kLongestRecord);

}  // namespace collector::outfile
