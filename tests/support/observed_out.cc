#include "support/observed_out.h"

#include <regex>
#include <sstream>

#include "sandbox/observed_project.h"

namespace collector {

namespace {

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

int count_matches(const std::string& text, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                        std::sregex_iterator()));
}

::testing::AssertionResult once(const std::string& out, const std::string& pattern,
                                const std::string& what) {
  int found = count_matches(out, std::regex(pattern));
  if (found == 1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << " found " << found << " times; pattern:\n"
                                       << pattern << "\nin:\n"
                                       << out;
}

}  // namespace

std::string observed_identity(const std::string& p_model, const JobSpec& job) {
  bool collector = job.app_version == kCollectorVersion;
  return p_model + ";Sandbox;" + (collector ? "collector|Collector" : "science|Science") + ";" +
         kSandboxPlatform + ";" + (is_mt(job) ? "mt" : "");
}

::testing::AssertionResult first_sight_once(const std::string& out, const std::string& p_model,
                                            const JobSpec& job, const WatchedTask& task) {
  std::string pattern =
      "(?:^|\\n)(\\d+);delai;Sandbox;science\\|Science;;" + whole(task.received_time) + ";" +
      whole(task.report_deadline) + "\\n\\1;resources;" + quote(job.result_name()) + ";" +
      quote(observed_identity(p_model, job)) + ";" + (is_mt(job) ? "2 CPUs" : "1 CPUs") + "\\n";
  return once(out, pattern, "first sight of " + job.result_name());
}

::testing::AssertionResult closed_once(const std::string& out, const std::string& p_model,
                                       const JobSpec& job, const WatchedTask& task) {
  if (task.file_final_cpu_time.empty()) {
    return ::testing::AssertionFailure()
           << "the client never wrote " << job.result_name() << "'s final times";
  }
  double input = 0, output = 0;
  for (const InputFileSpec& file : job.inputs) input += static_cast<double>(file.bytes);
  for (std::size_t bytes : job.output_bytes) output += static_cast<double>(bytes);
  std::string id = quote(observed_identity(p_model, job));
  std::string cpu = quote(task.file_final_cpu_time);
  std::string elapsed = quote(task.file_final_elapsed_time);
  std::string w = quote(job.name);
  std::string pattern =
      "(?:^|\\n)(\\d+);upload;" + id + ";" + fixed(output) + ";" + cpu +
      "\\n\\1;download;Sandbox;science\\|Science;" + fixed(input) + ";" + (is_mt(job) ? "mt" : "") +
      ";" + cpu + "\\n\\1;conso\\|" + w + ";" + id + "(?:;\\d+)+\\n\\1;check\\|" + w + ";" + id +
      "(?:;\\d+\\|\\d+)+\\n\\1;occupation;" + id + "(?:;[0-9.e+]+)+\\n\\1;duree\\|" + w + ";" + id +
      ";" + cpu + ";" + elapsed + ";\\n\\1;run;" + quote(job.result_name()) + ";" + id + ";\\d+;" +
      (is_mt(job) ? "2 CPUs" : "1 CPUs") + ";\\n";
  return once(out, pattern, "closing records of " + job.result_name());
}

std::vector<int> cycle_numbers(const std::string& out) {
  std::vector<int> numbers;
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
  std::regex run(R"(^\d+;run;([^;]+);.*;$)");
  std::istringstream in(out);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, run)) names.push_back(match[1]);
  }
  return names;
}

int count_lines_with(const std::string& out, const std::string& text) {
  int count = 0;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) count += line.find(text) != std::string::npos;
  return count;
}

}  // namespace collector
