// The collector as what it is made to be: a task of Debian's real BOINC client, in the same
// project as science tasks that start, run, finish, upload and are reported while it watches.
// What it wrote is checked in the "out" file the project server stand-in received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "gui_rpc_client.h"
#include "sandbox/observed_project.h"
#include "support/observed_out.h"
#include "support/process.h"
#include "support/real_project.h"
#include "text/text.h"

namespace collector {
namespace {

constexpr int kCpus = 4;

std::string uploaded_out(const ProjectServer& server) {
  for (const Upload& upload : server.uploads()) {
    if (upload.file_name == std::string(kCollectorResult) + "_0") return upload.bytes;
  }
  return "";
}

// The task went from ready to run through uploading to done, never to an error or an abort
// (done can pass between two looks of the watcher before the task is reported).
bool ran_through(const WatchedTask& task) {
  for (int state : task.states) {
    if (state != 2 && state != 4 && state != 5) return false;
  }
  return !task.states.empty() && task.states.back() >= 4;
}

std::string processor_model(int port) {
  HOST_INFO host;
  RPC_CLIENT rpc;
  if (rpc.init("127.0.0.1", port) != 0 || rpc.get_host_info(host) != 0) return "";
  rpc.close();
  return host.p_model;
}

class CollectorAsTask : public ::testing::Test {
 protected:
  void SetUp() override {
    options.client_port = free_loopback_port();
    options.cycle_seconds = 5;
    options.cycles = 12;
    options.job_seconds = 4;
    options.queued_jobs = 20;
    // The collector, a 2-CPU task and a 1-CPU task fill the client's four CPUs from the start.
    options.seeded_jobs = 2;
    options.mt_every = 2;
  }

  // Starts the sandbox with the observed project (and others beside it).
  ::testing::AssertionResult start(const std::vector<JobSpec>& more_jobs = {},
                                   const std::vector<ProjectSpec>& other_projects = {}) {
    project = observed_project(options);
    project.jobs.insert(project.jobs.end(), more_jobs.begin(), more_jobs.end());
    others = other_projects;
    std::vector<ProjectSpec> projects = {project};
    projects.insert(projects.end(), others.begin(), others.end());
    return sandbox.start(projects, options.client_port, cpus);
  }

  std::string url() const { return sandbox.server.master_url(project); }

  // Waits until the collector has written the cycle record with this number.
  ::testing::AssertionResult wait_cycle(int number, int timeout_ms = 120000) const {
    std::string out_path = project_dir(sandbox.data.path(), url()) + "/" + kCollectorResult + "_0";
    if (wait_for_text(out_path, "): cycle" + std::to_string(number) + "\n", timeout_ms)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no cycle " << number << " in:\n"
                                         << read_file(out_path) << "\nclient log:\n"
                                         << sandbox.log();
  }

  void boinccmd(const std::vector<std::string>& arguments) {
    EXPECT_EQ(sandbox.client.boinccmd(arguments), 0);
  }

  // Waits until the collector's task is reported, then takes what the stand-in received and
  // what the client showed.
  ::testing::AssertionResult finish(int timeout_ms = 240000) {
    if (!sandbox.server.wait_reported({kCollectorResult}, timeout_ms)) {
      return ::testing::AssertionFailure() << "the collector's task was not reported\n"
                                           << sandbox.log();
    }
    out = uploaded_out(sandbox.server);
    diagnostics = sandbox.server.reported_stderr(kCollectorResult);
    p_model = processor_model(sandbox.client.port());
    watched = sandbox.watcher->tasks();
    own = watched[kCollectorResult];
    if (p_model.empty() || out.empty()) {
      return ::testing::AssertionFailure() << "no out file or no processor model";
    }
    return ::testing::AssertionSuccess();
  }

  // What the collector should have written of a task, from its job and the client's values.
  ExpectedTask expected(const std::string& result_name) {
    ExpectedTask expected{p_model, "", {}, watched[result_name]};
    std::vector<ProjectSpec> projects = {project};
    projects.insert(projects.end(), others.begin(), others.end());
    for (const ProjectSpec& described : projects) {
      for (const std::vector<JobSpec>* jobs : {&described.jobs, &described.queued_jobs}) {
        for (const JobSpec& job : *jobs) {
          if (job.result_name() != result_name) continue;
          expected.job = job;
          expected.project = described.project_name;
        }
      }
    }
    EXPECT_FALSE(expected.project.empty()) << "no job for " << result_name;
    return expected;
  }

  // The science tasks the client saw finish well before the collector did: the collector must
  // have closed each of them.
  std::vector<std::string> settled_tasks() {
    std::vector<std::string> names;
    long settled = own.finished_ms - 3 * options.cycle_seconds * 1000;
    for (const auto& [name, task] : watched) {
      if (name != kCollectorResult && task.finished_ms >= 0 && task.finished_ms < settled) {
        names.push_back(name);
      }
    }
    return names;
  }

  ObservedProjectOptions options;
  int cpus = kCpus;
  ProjectSpec project;
  std::vector<ProjectSpec> others;
  RealSandbox sandbox;
  std::string out, diagnostics, p_model;
  std::map<std::string, WatchedTask> watched;
  WatchedTask own;
};

TEST_F(CollectorAsTask, WatchesScienceTasksRunFinishAndLeave) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(finish());
  // Every line is a record the out-file reader takes: writer and reader agree.
  EXPECT_EQ(rejected_lines(out), std::vector<std::string>{}) << out;
  EXPECT_TRUE(ran_through(own)) << ::testing::PrintToString(own.states);

  // The opening records, then the host survey from the real initialisation data: the host id
  // the client holds for the project and the processor model it describes.
  std::string opening =
      "PFX: method 3;N\nLongueur_wu;60\nCredit_cycle;7.000000;12\nPFX: cycle1\n"
      "hostid;4242\np_model;" +
      p_model + ";" + std::to_string(kCpus) + ";" + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) +
      "\n";
  std::string masked = mask_varying(out);
  ASSERT_EQ(masked.substr(0, opening.size()), opening) << masked;
  EXPECT_EQ(cycle_numbers(out), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));

  // The project once, with the host id the client holds for it.
  EXPECT_EQ(count_lines_with(out, ";active_project;"), 1) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\n\\d+;active_project;Sandbox;[^\n]+;" +
                                                std::to_string(kCpus) + ";\\d+;4242\n")))
      << out;
  EXPECT_EQ(count_lines_with(out, "projet;"), 1);
  EXPECT_EQ(count_lines_with(out, "projet;" + url() + ";Sandbox"), 1);

  // Its own task is among those it tracks: first seen at once, still running at the end.
  JobSpec own_job = project.jobs[0];
  EXPECT_EQ(count_lines_with(
                out, ";resources;observe_0;" + observed_identity(p_model, own_job) + ";0.01 CPUs"),
            1);

  // Every science task that finished well before the collector did was seen first, once, and
  // closed once, with the client's own final values.
  int closed = 0;
  for (const std::string& name : closed_task_names(out)) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(first_sight_once(out, expected(name)));
    EXPECT_TRUE(closed_once(out, expected(name)));
    ++closed;
  }
  for (const std::string& name : settled_tasks()) {
    EXPECT_EQ(count_lines_with(out, ";run;" + name + ";"), 1) << name << "\n" << out;
  }
  EXPECT_GE(closed, 2) << out;
  // When the tasks claim more processors than the system has, each cycle's run value is
  // scaled down by the ratio, and the collector says so.
  std::regex factor_line(R"(facteur correction: ([0-9.]+) \((\d+)/([0-9.]+)\))");
  int factors = 0;
  for (std::sregex_iterator line(diagnostics.begin(), diagnostics.end(), factor_line), end;
       line != end; ++line) {
    double claimed = std::stod((*line)[3]);
    EXPECT_EQ((*line)[2], std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GT(claimed, sysconf(_SC_NPROCESSORS_ONLN));
    // The ratio takes the claim's whole processors.
    EXPECT_EQ((*line)[1], format_text("%f", sysconf(_SC_NPROCESSORS_ONLN) /
                                                static_cast<double>(static_cast<int>(claimed))));
    ++factors;
  }
  // The collector (0.01), a 2-CPU and a 1-CPU task from the first cycle on.
  if (sysconf(_SC_NPROCESSORS_ONLN) < 3) {
    EXPECT_GE(factors, 1) << diagnostics;
  }

  // A 2-CPU task ran and was closed beside the 1-CPU ones.
  EXPECT_TRUE(std::regex_search(out, std::regex(";run;sci_\\d+_0;[^\n]*;mt;\\d+;2 CPUs;\n")))
      << out;

  // The end of the run: what arrived, per application; the tasks still running, the
  // collector's own among them; nothing after.
  std::string last_cycle = "): cycle12\n";
  std::string tail = out.substr(out.rfind(last_cycle) + last_cycle.size());
  std::regex end_of_run(
      "(?:[^\n]*\n)*?"
      "(\\d+;New_wu;Sandbox;(?:science\\|Science|collector\\|Collector);\\d+\n)+"
      "(\\d+;Dl_app;[^\n]*;\n)*"
      "(\\d+;run;[^\n]*[^;\n]\n)+"
      "(Activetask\t[^\n]*\n)*");
  EXPECT_TRUE(std::regex_match(tail, end_of_run)) << tail;
  EXPECT_EQ(count_lines_with(tail, ";run;observe_0;" + observed_identity(p_model, own_job) + ";"),
            1)
      << tail;
  // Only tasks received after the collector started count as new: those handed out while it
  // ran (a task closed while the client still lists it may be counted again at the end).
  std::smatch arrived;
  ASSERT_TRUE(
      std::regex_search(tail, arrived, std::regex(";New_wu;Sandbox;science\\|Science;(\\d+)\n")));
  int surely_seen = 0, maybe_seen = 0;
  for (const std::string& name : sandbox.server.handed_out()) {
    long first_seen = watched[name].first_seen_ms;
    if (first_seen < 0) continue;
    surely_seen += first_seen < own.finished_ms - options.cycle_seconds * 1000;
    maybe_seen += first_seen < own.finished_ms + 1000;
  }
  EXPECT_GE(std::stoi(arrived[1]), surely_seen) << tail;
  EXPECT_LE(std::stoi(arrived[1]), maybe_seen + 2) << tail;
  EXPECT_EQ(count_lines_with(tail, ";New_wu;"), 1) << tail;
}

// The cycle numbers go up by one, or repeat once where a process was stopped between a cycle's
// first flush and its checkpoint; returns the number of repeats, -1 when the rule is broken.
int repeated_cycles(const std::vector<int>& cycles) {
  int repeats = 0;
  for (size_t i = 1; i < cycles.size(); ++i) {
    if (cycles[i] == cycles[i - 1]) {
      ++repeats;
    } else if (cycles[i] != cycles[i - 1] + 1) {
      return -1;
    }
  }
  return cycles.empty() || cycles[0] != 1 ? -1 : repeats;
}

TEST_F(CollectorAsTask, StoppedByItsClientItGoesOnWhereItWas) {
  options.cycle_seconds = 4;
  options.cycles = 14;
  ASSERT_TRUE(start());

  // Suspended with "leave in memory" off, the task's process quits; resumed, it restarts.
  ASSERT_TRUE(wait_cycle(3));
  boinccmd({"--task", url(), kCollectorResult, "suspend"});
  // Its process is gone once the client holds the task as not started (0) or holds no active
  // task for it (-1).
  ASSERT_TRUE(sandbox.watcher->wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        auto own = tasks.find(kCollectorResult);
        return own != tasks.end() && own->second.active_task_state <= 0;
      },
      30000))
      << sandbox.log();
  boinccmd({"--task", url(), kCollectorResult, "resume"});

  // The client itself stops and starts again on the same data folder and port.
  ASSERT_TRUE(wait_cycle(7));
  sandbox.client.stop();
  std::string error;
  ASSERT_TRUE(sandbox.client.start(sandbox.data.path(), &error, options.client_port, cpus))
      << error;
  ASSERT_TRUE(finish());
  EXPECT_EQ(rejected_lines(out), std::vector<std::string>{}) << out;
  EXPECT_TRUE(ran_through(own)) << ::testing::PrintToString(own.states);

  // One output file: the first process's opening records, then two restarts appended to it.
  std::string masked = mask_varying(out);
  std::string opening = "PFX: method 3;N\nLongueur_wu;56\nCredit_cycle;7.000000;14\nPFX: cycle1\n";
  EXPECT_EQ(masked.substr(0, opening.size()), opening) << masked;
  EXPECT_EQ(count_matches(masked, "PFX: method 3;N\nLongueur_wu;56\nCredit_cycle;7\\.000000;14\n"),
            3)
      << masked;
  EXPECT_EQ(count_lines_with(out, "hostid;4242"), 3);
  // The cycle count goes on across the restarts up to the planned number, each cycle once: the
  // records of a cycle a stop cut short are cut from "out" and that cycle runs again.
  std::vector<int> cycles = cycle_numbers(out);
  EXPECT_EQ(repeated_cycles(cycles), 0) << masked;
  EXPECT_EQ(cycles.back(), 14) << masked;

  // The tables came back from the cache: a task first seen before a restart is not new after
  // it, no finished task lost its records, and none has them twice.
  int duplicates = 0;
  for (const std::string& name : settled_tasks()) {
    SCOPED_TRACE(name);
    ExpectedTask task = expected(name);
    int seen = count_matches(out, first_sight_pattern(task));
    int closed = count_matches(out, closing_core_pattern(task));
    EXPECT_GE(seen, 1) << first_sight_pattern(task) << "\n" << out;
    EXPECT_GE(closed, 1) << closing_core_pattern(task) << "\n" << out;
    // Final times, when written, are the client's.
    EXPECT_EQ(count_lines_with(out, ";duree|" + task.job.name + ";"),
              count_lines_with(out, ";duree|" + task.job.name + ";" +
                                        observed_identity(p_model, task.job) + ";" +
                                        task.task.file_final_cpu_time + ";" +
                                        task.task.file_final_elapsed_time + ";"));
    duplicates += (seen - 1) + (closed - 1);
  }
  EXPECT_EQ(duplicates, 0) << out;
  EXPECT_EQ(count_lines_with(out, ";active_project;"), 1) << out;
  // Its resources are kept across restarts with the other tables: written once.
  EXPECT_EQ(count_lines_with(out, ";resources;observe_0;"), 1) << out;
}

TEST_F(CollectorAsTask, AMixOfTaskProjectAndNetworkStates) {
  options.cycle_seconds = 4;
  options.cycles = 12;
  // Four 1-CPU tasks on four CPUs, beside the collector; the 2-CPU version is tried elsewhere.
  options.seeded_jobs = 1;
  options.mt_every = 0;
  options.queued_jobs = 10;
  options.job_seconds = 2;
  JobSpec failing = science_job(90, options);
  failing.name = "failing";
  failing.exit_status = 3;
  JobSpec aborted = science_job(91, options);
  aborted.name = "aborted";
  aborted.seconds = 300;
  ProjectSpec other;
  other.url_path = "oth";
  other.project_name = "Other";
  other.hostid = 77;
  JobSpec other_job = science_job(3, options);
  other_job.name = "other_1";
  other.jobs = {other_job};
  ASSERT_TRUE(start({failing, aborted}, {other}));

  ASSERT_TRUE(sandbox.watcher->wait_until_executing({"aborted_0", "sci_1_0", "other_1_0"}, 60000));
  ASSERT_TRUE(wait_cycle(2));
  boinccmd({"--task", url(), "aborted_0", "abort"});
  boinccmd({"--task", url(), "sci_1_0", "suspend"});
  boinccmd({"--project", sandbox.server.master_url(other), "suspend"});
  ASSERT_TRUE(wait_cycle(5));
  boinccmd({"--task", url(), "sci_1_0", "resume"});
  boinccmd({"--project", sandbox.server.master_url(other), "resume"});
  // The update makes the client report the compute error and the abort at once.
  boinccmd({"--project", url(), "update"});

  // The network goes away just before the planned end: the run goes on until it is back.
  ASSERT_TRUE(sandbox.watcher->wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        for (const char* name : {"sci_1_0", "other_1_0"}) {
          auto task = tasks.find(name);
          if (task == tasks.end() || !task->second.gone()) return false;
        }
        return true;
      },
      60000));
  ASSERT_TRUE(wait_cycle(11));
  boinccmd({"--set_network_mode", "never"});
  ASSERT_TRUE(wait_cycle(15));
  boinccmd({"--set_network_mode", "auto"});
  ASSERT_TRUE(finish());
  EXPECT_EQ(rejected_lines(out), std::vector<std::string>{}) << out;

  std::vector<int> cycles = cycle_numbers(out);
  EXPECT_EQ(repeated_cycles(cycles), 0) << out;
  EXPECT_GE(cycles.back(), 15) << out;
  EXPECT_GE(count_lines_with(diagnostics, "Activite reseau suspendue"), 3) << diagnostics;

  for (const char* name : {"failing_0", "aborted_0", "sci_1_0", "other_1_0"}) {
    SCOPED_TRACE(name);
    ExpectedTask task = expected(name);
    EXPECT_TRUE(first_sight_once(out, task));
    EXPECT_EQ(count_lines_with(out, std::string(";run;") + name + ";"), 1) << out;
  }
  // The client gives no final values for a task that failed or was aborted (it never reaches
  // state 5): its samples and run record close it, without final times.
  EXPECT_EQ(watched["failing_0"].states.back(), 3);
  EXPECT_EQ(watched["aborted_0"].states.back(), 6);
  for (const char* name : {"failing_0", "aborted_0"}) {
    EXPECT_TRUE(matches_once(out, closing_core_pattern(expected(name)))) << name;
    EXPECT_EQ(count_lines_with(out, ";duree|" + expected(name).job.name + ";"), 0) << out;
  }
  EXPECT_TRUE(closed_once(out, expected("sci_1_0")));
  EXPECT_TRUE(closed_once(out, expected("other_1_0")));

  // Both projects, each once, with the host id the client holds for each.
  EXPECT_EQ(count_lines_with(out, ";active_project;"), 2) << out;
  EXPECT_EQ(count_matches(out, "\n\\d+;active_project;Sandbox;[^\n]+;\\d+;\\d+;4242\n"), 1);
  EXPECT_EQ(count_matches(out, "\n\\d+;active_project;Other;[^\n]+;\\d+;\\d+;77\n"), 1);
  EXPECT_EQ(count_lines_with(out, "projet;" + sandbox.server.master_url(other) + ";Other"), 1);
}

TEST_F(CollectorAsTask, RunExtendedWhileOnlyItsOwnTaskRuns) {
  options.cycle_seconds = 3;
  options.cycles = 4;
  options.seeded_jobs = 0;
  options.mt_every = 0;
  options.queued_jobs = 0;
  ASSERT_TRUE(start());

  // Alone after its planned cycles, the collector waits for work to watch...
  ASSERT_TRUE(wait_cycle(7));
  EXPECT_FALSE(sandbox.server.wait_reported({kCollectorResult}, 10));
  // ...and ends once some arrives.
  JobSpec late = science_job(1, options);
  late.seconds = 20;
  sandbox.server.queue_jobs(project.url_path, {late});
  boinccmd({"--project", url(), "update"});
  ASSERT_TRUE(finish());
  EXPECT_EQ(rejected_lines(out), std::vector<std::string>{}) << out;

  std::vector<int> cycles = cycle_numbers(out);
  EXPECT_EQ(repeated_cycles(cycles), 0) << out;
  EXPECT_GE(cycles.back(), 7) << out;
  EXPECT_GE(count_lines_with(diagnostics, "Aucun projet actif"), 3) << diagnostics;
  EXPECT_EQ(count_lines_with(out, ";resources;sci_1_0;"), 1) << out;
}

}  // namespace
}  // namespace collector
