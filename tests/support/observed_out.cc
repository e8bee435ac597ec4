/*
 * Builds regular expressions for the records an expected task should leave and counts their
 * matches in the text of an out file. Other functions go through the text line by line to pull out
 * cycle numbers, task names, or records without their time. The patterns share one identity text,
 * and in each pattern the first record captures its leading time, which the back reference \1 then
 * demands of the records after it.
 */
#include "support/observed_out.h"

#include <regex>
#include <sstream>
#include <variant>

#include "outfile/out_reader.h"
#include "sandbox/observed_project.h"

namespace collector {

namespace {

// Escapes the characters special to a regular expression, so that "a|b" is searched for as a\|b
// and not as two alternatives; "$&" in the replacement stands for the matched character.
std::string quote(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string fixed(double value) {
  char text[64];
  snprintf(text, sizeof text, "%f", value);
  return text;
}

std::string whole(double value) { return std::to_string(static_cast<long>(value)); }

bool is_mt(const JobSpec& job) { return job.app_version == kScienceMtVersion; }

}  // namespace

std::string observed_identity(const std::string& p_model, const JobSpec& job,
                              const std::string& project) {
  // The plan class comes last and is empty for a job that is not mt, so the text then ends with
  // ";".
  bool collector = job.app_version == kCollectorVersion;
  return p_model + ";" + project + ";" + (collector ? "collector|Collector" : "science|Science") +
         ";" + kSandboxPlatform + ";" + (is_mt(job) ? "mt" : "");
}

std::string first_sight_pattern(const ExpectedTask& expected) {
  const JobSpec& job = expected.job;
  const WatchedTask& task = expected.task;
  // The match must begin at the start of the text or after a newline, so the time cannot be the
  // tail of a longer field. The two records must be adjacent and carry the same time.
  return "(?:^|\\n)(\\d+);delai;" + quote(expected.project) + ";science\\|Science;;" +
         whole(task.received_time) + ";" + whole(task.report_deadline) + "\\n\\1;resources;" +
         quote(job.result_name()) + ";" +
         quote(observed_identity(expected.p_model, job, expected.project)) + ";" +
         (is_mt(job) ? "2 CPUs" : "1 CPUs") + "\\n";
}

std::string closing_pattern(const ExpectedTask& expected) {
  const JobSpec& job = expected.job;
  const WatchedTask& task = expected.task;
  double input = 0, output = 0;
  for (const InputFileSpec& file : job.inputs) input += static_cast<double>(file.bytes);
  for (std::size_t bytes : job.output_bytes) output += static_cast<double>(bytes);
  // A size given by the test replaces the sum, zero included. With the default of -1 the sum
  // stays: outputs of 100 and 50 bytes give "150.000000".
  if (expected.output_bytes >= 0) output = expected.output_bytes;
  std::string id = quote(observed_identity(expected.p_model, job, expected.project));
  // No final time from the client would make the pattern match nothing.
  std::string cpu = task.file_final_cpu_time.empty() ? "unknown" : quote(task.file_final_cpu_time);
  std::string elapsed = quote(task.file_final_elapsed_time);
  std::string w = quote(job.name);
  // The sample lists may have any length from one up, but the final CPU time must be the same text
  // in the upload, download and duree records.
  return "(?:^|\\n)(\\d+);upload;" + id + ";" + fixed(output) + ";" + cpu + "\\n\\1;download;" +
         quote(expected.project) + ";science\\|Science;" + fixed(input) + ";" +
         (is_mt(job) ? "mt" : "") + ";" + cpu + "\\n\\1;conso\\|" + w + ";" + id +
         "(?:;\\d+)+\\n\\1;check\\|" + w + ";" + id + "(?:;\\d+\\|\\d+)+\\n\\1;occupation;" + id +
         "(?:;[0-9.e+]+)+\\n\\1;duree\\|" + w + ";" + id + ";" + cpu + ";" + elapsed +
         ";\\n\\1;run;" + quote(job.result_name()) + ";" + id + ";\\d+;" +
         (is_mt(job) ? "2 CPUs;" : "1 CPUs;") + "\\n";
}

std::string closing_core_pattern(const ExpectedTask& expected) {
  const JobSpec& job = expected.job;
  const WatchedTask& task = expected.task;
  std::string id = quote(observed_identity(expected.p_model, job, expected.project));
  std::string cpu = task.file_final_cpu_time.empty() ? "unknown" : quote(task.file_final_cpu_time);
  std::string w = quote(job.name);
  // The duree record is optional as a whole: when present it must hold the exact final times, when
  // absent the run record must follow occupation directly. The CPU field that ends the run record
  // may be missing too.
  return "(?:^|\\n)(\\d+);conso\\|" + w + ";" + id + "(?:;\\d+)+\\n\\1;check\\|" + w + ";" + id +
         "(?:;\\d+\\|\\d+)+\\n\\1;occupation;" + id + "(?:;[0-9.e+]+)+\\n(?:\\1;duree\\|" + w +
         ";" + id + ";" + cpu + ";" + quote(task.file_final_elapsed_time) + ";\\n)?\\1;run;" +
         quote(job.result_name()) + ";" + id + ";\\d+;(?:" + (is_mt(job) ? "2 CPUs" : "1 CPUs") +
         ";)?\\n";
}

int count_matches(const std::string& out, const std::string& pattern) {
  // Kept in a named variable because the iterators refer to the regex for as long as they run.
  std::regex compiled(pattern);
  return static_cast<int>(std::distance(std::sregex_iterator(out.begin(), out.end(), compiled),
                                        std::sregex_iterator()));
}

::testing::AssertionResult matches_once(const std::string& out, const std::string& pattern) {
  int found = count_matches(out, pattern);
  if (found == 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "found " << found << " times; pattern:\n"
                                       << pattern << "\nin:\n"
                                       << out;
}

::testing::AssertionResult first_sight_once(const std::string& out, const ExpectedTask& expected) {
  return matches_once(out, first_sight_pattern(expected));
}

::testing::AssertionResult closed_once(const std::string& out, const ExpectedTask& expected) {
  return matches_once(out, closing_pattern(expected));
}

std::vector<int> cycle_numbers(const std::string& out) {
  std::vector<int> numbers;
  // The whole line must fit: "12:34:56 (789): cycle3" gives 3, while the same line with more text
  // after the number is passed over.
  std::regex cycle(R"(^\d\d:\d\d:\d\d \(\d+\): cycle(\d+)$)");
  std::istringstream in(out);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, cycle)) numbers.push_back(std::stoi(match[1]));
  }
  return numbers;
}

std::vector<std::string> closed_task_names(const std::string& out) {
  std::vector<std::string> names;
  // The ";" demanded at the end decides: "1700;run;t_0;x;5;1 CPUs;" gives "t_0", the same line
  // without its last ";" gives nothing.
  std::regex run(R"(^\d+;run;([^;]+);.*;$)");
  std::istringstream in(out);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, run)) names.push_back(match[1]);
  }
  return names;
}

std::vector<std::string> TimelessRecords::with(const std::string& start) const {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // A line shorter than start compares unequal, and an empty start selects each line.
    if (line.compare(0, start.size(), start) == 0) found.push_back(line);
  }
  return found;
}

TimelessRecords timeless_records(const std::string& out) {
  TimelessRecords records;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t digits = line.find_first_not_of("0123456789");
    // Digits are taken off only when ";" follows them: "1700;run;x" becomes "run;x", but "12:34:56
    // (789): cycle3" stays whole. An empty line gives npos and is kept as it is.
    if (digits > 0 && digits != std::string::npos && line[digits] == ';') line.erase(0, digits + 1);
    records.lines.push_back(line);
  }
  return records;
}

int count_lines_with(const std::string& out, const std::string& text) {
  int count = 0;
  std::istringstream in(out);
  // A line counts once, however often it holds the text.
  std::string line;
  while (std::getline(in, line)) count += line.find(text) != std::string::npos;
  return count;
}

std::vector<std::string> rejected_lines(const std::string& out) {
  std::vector<std::string> rejected;
  outfile::read_out_text(out, [&](outfile::Record&& record, uint64_t line) {
    if (const auto* reason = std::get_if<outfile::Rejected>(&record)) {
      rejected.push_back(std::to_string(line) + ": " + reason->reason);
    }
  });
  return rejected;
}

}  // namespace collector
