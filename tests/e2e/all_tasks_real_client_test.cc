// The collector, standalone, beside Debian's real client running tasks much shorter than its
// cycles: most start and end between two cycles, two fail, one is aborted, and the collector is
// killed and started again halfway. Two collectors watch the same client side by side: with "-a"
// every task the client reported stands in "out" exactly once, tracked, unseen or with its
// outcome, carrying the client's own final values; without it, neither of those two records
// appears. The test prints how many of the reported tasks have a record of their own in each.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/observed_out.h"
#include "support/process.h"
#include "support/real_project.h"
#include "support/test_paths.h"
#include "text/text.h"

namespace collector {
namespace {

// A reported task as the client's job log tells it, texts as the client wrote them.
struct LoggedTask {
  std::string cpu{};
  std::string elapsed{};
  std::string exit_status{};
};

// Task name -> its line in the job logs of data_dir: "TIME ue EST ct CPU fe FPOPS nm NAME et
// ELAPSED es EXIT", one line per task the project acknowledged.
std::map<std::string, LoggedTask> read_job_logs(const std::string& data_dir) {
  std::map<std::string, LoggedTask> logged;
  for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
    if (entry.path().filename().string().rfind("job_log_", 0) != 0) continue;
    std::istringstream in(read_file(entry.path().string()));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string time, key, value;
      std::map<std::string, std::string> fields;
      words >> time;
      while (words >> key >> value) fields[key] = value;
      logged[fields["nm"]] = {fields["ct"], fields["et"], fields["es"]};
    }
  }
  return logged;
}

// How a task of the scenario ends at the client.
struct Ending {
  int state = 5;  // 3 compute error, 5 uploaded, 6 aborted
  int exit_status = 0;
};

constexpr const char* kAborted = "long_0";
constexpr int kAbortedExit = 203;  // the client's exit status of an aborted task

JobSpec short_job(const std::string& name, std::size_t input_bytes, std::size_t output_bytes,
                  int exit_status = 0) {
  JobSpec job;
  job.name = name;
  job.inputs = {{"in_" + name, input_bytes}};
  job.seconds = 2;
  job.output_bytes = {output_bytes};
  job.exit_status = exit_status;
  return job;
}

// Six seeded tasks on two CPUs, the long one running until it is aborted, and six more queued
// at the stand-in, handed out one for each task the client reports.
ProjectSpec scenario_project() {
  ProjectSpec project;
  JobSpec long_job = short_job("long", 300, 700);
  long_job.seconds = 600;
  project.jobs = {long_job,
                  short_job("ok1", 110, 1100),
                  short_job("bad1", 120, 1200, 7),
                  short_job("ok2", 130, 1300),
                  short_job("bad2", 140, 1400, 9),
                  short_job("ok3", 150, 1500)};
  for (int n = 1; n <= 6; ++n) {
    std::string name = "new" + std::to_string(n);
    project.queued_jobs.push_back(short_job(name, 200 + n, 2000 + 100 * n));
  }
  return project;
}

std::string fixed(double value) { return format_text("%f", value); }
std::string whole_seconds(double value) { return std::to_string(static_cast<int64_t>(value)); }

std::string joined(const std::vector<std::string>& fields) {
  std::string text;
  for (const std::string& field : fields) text += (text.empty() ? "" : ";") + field;
  return text;
}

// The last field of a record: where the collector says it found the values.
std::string source_of(const std::string& record) { return record.substr(record.rfind(';') + 1); }

// The unseen or outcome record the collector must write of a task, with the values as the
// source it names holds them: the history of reported tasks has no state, platform, times of
// arrival or sizes; the task list has no platform or sizes.
std::string expected_record(const std::string& kind, const JobSpec& job, const Ending& ending,
                            const WatchedTask& task, const LoggedTask& logged,
                            const std::string& source) {
  bool from_state = source == "state";
  bool from_history = source == "history";
  bool unseen = kind == "unseen";
  std::vector<std::string> fields = {
      kind,      job.result_name(), "cpu",
      "Sandbox", "science|Science", from_state || !unseen ? kSandboxPlatform : "",
      ""};
  if (unseen) {
    fields.push_back(from_history ? "" : whole_seconds(task.received_time));
    fields.push_back(from_history ? "" : whole_seconds(task.report_deadline));
  }
  fields.push_back(from_history ? "" : std::to_string(ending.state));
  fields.insert(fields.end(), {std::to_string(ending.exit_status), logged.cpu, logged.elapsed});
  if (unseen) {
    double outputs = 0;
    for (std::size_t bytes : job.output_bytes) outputs += static_cast<double>(bytes);
    fields.push_back(from_state ? fixed(static_cast<double>(job.inputs[0].bytes)) : "");
    fields.push_back(from_state ? fixed(outputs) : "");
  }
  fields.push_back(source);
  return joined(fields);
}

// Every task of the job logs has a tracked or an unseen record.
bool each_recorded(const std::string& out, const std::vector<std::string>& names) {
  TimelessRecords records = timeless_records(out);
  for (const std::string& name : names) {
    if (records.with("run;" + name + ";").empty() && records.with("unseen;" + name + ";").empty()) {
      return false;
    }
  }
  return true;
}

// One collector with "-a" and one without, side by side in folders of their own, watching the
// same client through the same scenario.
struct Observer {
  bool every_task;
  TempDir work{false};
  std::vector<std::string> args{};
  std::unique_ptr<ChildProcess> process{};

  std::string out() const { return work.file("out"); }
  void start() { process = std::make_unique<ChildProcess>(collector_program(), args, work.path()); }
};

// Checks the out file of one observer against the client's own account of every task.
void check_observed(const Observer& observer, const std::vector<std::string>& names,
                    std::map<std::string, JobSpec>& jobs,
                    std::map<std::string, Ending>& endings, RealSandbox& sandbox,
                    std::map<std::string, LoggedTask>& logged) {
  const bool every_task = observer.every_task;
  SCOPED_TRACE(every_task ? "with -a" : "without -a");
  const std::string text = read_file(observer.out());
  TimelessRecords records = timeless_records(text);
  const std::string id = "cpu;Sandbox;science|Science;x86_64-pc-linux-gnu;";
  int with_records = 0;
  int logged_with_records = 0;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const JobSpec& job = jobs[name];
    Ending ending = endings.count(name) ? endings[name] : Ending{};
    WatchedTask task = sandbox.watcher->task(name);
    LoggedTask log = {task.file_final_cpu_time, task.file_final_elapsed_time,
                      std::to_string(ending.exit_status)};
    if (logged.count(name)) {
      EXPECT_EQ(logged[name].cpu, log.cpu);
      EXPECT_EQ(logged[name].elapsed, log.elapsed);
      EXPECT_EQ(logged[name].exit_status, log.exit_status);
    }
    EXPECT_EQ(task.state, ending.state);
    EXPECT_FALSE(log.cpu.empty());

    std::vector<std::string> duree = records.with("duree|" + job.name + ";");
    std::vector<std::string> run = records.with("run;" + name + ";");
    std::vector<std::string> unseen = records.with("unseen;" + name + ";");
    std::vector<std::string> outcome = records.with("outcome;" + name + ";");
    // A tracked task is closed once, with its duration when its final values were captured.
    EXPECT_LE(run.size(), 1u);
    EXPECT_LE(duree.size(), run.size());
    bool tracked = !run.empty();
    with_records += tracked || !unseen.empty();
    logged_with_records += logged.count(name) && (tracked || !unseen.empty());
    if (!every_task) {
      EXPECT_EQ(unseen.size() + outcome.size(), 0u);
    } else {
      EXPECT_EQ(tracked + unseen.size(), 1u);
      // A tracked task has its outcome when it did not end uploaded or its final values were not
      // captured; an unseen one never has.
      EXPECT_EQ(outcome.size(), tracked && (ending.state != 5 || duree.empty()) ? 1u : 0u);
    }
    for (const std::vector<std::string>* records_of : {&unseen, &outcome}) {
      for (const std::string& record : *records_of) {
        std::string kind = record.substr(0, record.find(';'));
        EXPECT_EQ(record, expected_record(kind, job, ending, task, log, source_of(record)));
      }
    }
    if (!duree.empty() && ending.state == 5) {
      EXPECT_EQ(duree[0], "duree|" + job.name + ";" + id + ";" + log.cpu + ";" + log.elapsed + ";");
    }
  }
  std::string coverage = std::to_string(with_records) + " of " + std::to_string(names.size()) +
                         " reported tasks, " + std::to_string(logged_with_records) + " of " +
                         std::to_string(logged.size()) + " in the job log";
  ::testing::Test::RecordProperty(every_task ? "tasks_with_records_with_a"
                                             : "tasks_with_records_without_a",
                                  coverage);
  std::cout << "Tasks with a record of their own " << (every_task ? "with" : "without")
            << " -a: " << coverage << std::endl;
  if (every_task) {
    EXPECT_EQ(with_records, static_cast<int>(names.size()));
  }
  if (::testing::Test::HasFailure()) std::cout << "out:\n" << text;
}

TEST(AllTasksRealClient, EachReportedTaskOnceWithTheClientsFinalValues) {
  ProjectSpec project = scenario_project();
  std::map<std::string, JobSpec> jobs;
  for (const auto* list : {&project.jobs, &project.queued_jobs}) {
    for (const JobSpec& job : *list) jobs[job.result_name()] = job;
  }
  std::vector<std::string> names;
  for (const auto& [name, job] : jobs) names.push_back(name);
  std::map<std::string, Ending> endings = {
      {"bad1_0", {3, 7}}, {"bad2_0", {3, 9}}, {kAborted, {6, kAbortedExit}}};

  RealSandbox sandbox;
  ASSERT_TRUE(sandbox.start({project}));
  const std::string url = sandbox.server.master_url(project);
  Observer observers[] = {{.every_task = true}, {.every_task = false}};
  for (Observer& observer : observers) {
    observer.args = {"-t", sandbox.data.path(), "-p", std::to_string(sandbox.client.port()),
                     "-c", "20", "-n", "1000"};
    if (observer.every_task) observer.args.push_back("-a");
    observer.start();
  }

  // The long task is aborted once the collectors follow it, so that it ends with an outcome.
  // A failed or aborted task holds back the client's next contact with the project for about
  // a minute: one update once all three have ended lets the reports and new work flow again.
  ASSERT_TRUE(sandbox.watcher->wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        return tasks.count("bad1_0") && tasks.at("bad1_0").state == 3 && tasks.count("bad2_0") &&
               tasks.at("bad2_0").state == 3;
      },
      90000))
      << sandbox.log();
  for (const Observer& observer : observers) {
    ASSERT_TRUE(wait_for_text(observer.out(), std::string(";resources;") + kAborted + ";", 90000))
        << read_file(observer.out());
  }
  ASSERT_EQ(sandbox.client.boinccmd({"--task", url, kAborted, "abort"}), 0);
  ASSERT_TRUE(sandbox.watcher->wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        return tasks.count(kAborted) && tasks.at(kAborted).state == 6;
      },
      30000))
      << sandbox.log();
  ASSERT_EQ(sandbox.client.boinccmd({"--project", url, "update"}), 0);

  // Halfway, after its second cycle, each collector is killed and started again in its folder.
  auto cycles = [](const std::string& text) { return cycle_numbers(text).size(); };
  for (Observer& observer : observers) {
    ASSERT_TRUE(wait_for_file(
        observer.out(), [&](const std::string& text) { return cycles(text) >= 2; }, 60000))
        << read_file(observer.out());
    observer.process->kill_now();
    observer.start();
  }

  ASSERT_TRUE(sandbox.watcher->wait_until_gone(names, 150000)) << sandbox.log();
  ASSERT_TRUE(wait_for_file(
      observers[0].out(), [&](const std::string& text) { return each_recorded(text, names); },
      60000))
      << read_file(observers[0].out());
  // Two cycles more: the closing records of the last tracked tasks, and room for a repeat.
  std::size_t seen[std::size(observers)];
  for (std::size_t i = 0; i < std::size(observers); ++i) {
    seen[i] = cycles(read_file(observers[i].out()));
  }
  for (std::size_t i = 0; i < std::size(observers); ++i) {
    ASSERT_TRUE(wait_for_file(
        observers[i].out(), [&](const std::string& text) { return cycles(text) >= seen[i] + 2; },
        60000));
    observers[i].process->kill_now();
  }

  // The client's job log has a line for each task that ended uploaded, written when the project
  // acknowledged it; the final values of the others are those of its state file.
  std::map<std::string, LoggedTask> logged = read_job_logs(sandbox.data.path());
  std::vector<std::string> logged_names, uploaded_names;
  for (const auto& [name, task] : logged) logged_names.push_back(name);
  for (const std::string& name : names) {
    if (!endings.count(name)) uploaded_names.push_back(name);
  }
  EXPECT_EQ(logged_names, uploaded_names);
  for (const Observer& observer : observers) {
    check_observed(observer, names, jobs, endings, sandbox, logged);
  }
}

}  // namespace
}  // namespace collector
