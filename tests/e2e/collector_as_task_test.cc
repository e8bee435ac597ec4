// The collector as what it is made to be: a task of Debian's real BOINC client, in the same
// project as science tasks that start, run, finish, upload and are reported while it watches.
// What it wrote is checked in the "out" file the project server stand-in received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>

#include "gui_rpc_client.h"
#include "sandbox/observed_project.h"
#include "support/observed_out.h"
#include "support/process.h"
#include "support/real_project.h"

namespace collector {
namespace {

constexpr int kCpus = 4;

// Every job of the project by result name, seeded and queued.
std::map<std::string, JobSpec> jobs_by_result(const ProjectSpec& project) {
  std::map<std::string, JobSpec> jobs;
  for (const JobSpec& job : project.jobs) jobs[job.result_name()] = job;
  for (const JobSpec& job : project.queued_jobs) jobs[job.result_name()] = job;
  return jobs;
}

std::string uploaded_out(const ProjectServer& server) {
  for (const Upload& upload : server.uploads()) {
    if (upload.file_name == std::string(kCollectorResult) + "_0") return upload.bytes;
  }
  return "";
}

std::string processor_model(int port) {
  HOST_INFO host;
  RPC_CLIENT rpc;
  if (rpc.init("127.0.0.1", port) != 0 || rpc.get_host_info(host) != 0) return "";
  rpc.close();
  return host.p_model;
}

TEST(CollectorAsTask, WatchesScienceTasksRunFinishAndLeave) {
  ObservedProjectOptions options;
  options.client_port = free_loopback_port();
  options.cycle_seconds = 5;
  options.cycles = 12;
  options.job_seconds = 6;
  options.queued_jobs = 20;
  // The collector, a 2-CPU task and a 1-CPU task fill the client's four CPUs from the start.
  options.seeded_jobs = 2;
  options.mt_every = 2;
  ProjectSpec project = observed_project(options);
  RealSandbox sandbox;
  ASSERT_TRUE(sandbox.start({project}, options.client_port, kCpus));
  ASSERT_TRUE(sandbox.server.wait_reported({kCollectorResult}, 300000)) << sandbox.log();
  std::string out = uploaded_out(sandbox.server);
  std::string p_model = processor_model(sandbox.client.port());
  ASSERT_FALSE(p_model.empty());
  std::map<std::string, WatchedTask> watched = sandbox.watcher->tasks();
  const WatchedTask& own = watched[kCollectorResult];
  EXPECT_EQ(own.state, 5);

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
  std::string url = sandbox.server.master_url(project);
  EXPECT_EQ(count_lines_with(out, ";active_project;"), 1) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\n\\d+;active_project;Sandbox;[^\n]+;" +
                                                std::to_string(kCpus) + ";\\d+;4242\n")))
      << out;
  EXPECT_EQ(count_lines_with(out, "projet;"), 1);
  EXPECT_EQ(count_lines_with(out, "projet;" + url + ";Sandbox"), 1);

  // Its own task is among those it tracks: first seen at once, still running at the end.
  JobSpec own_job = project.jobs[0];
  EXPECT_EQ(count_lines_with(
                out, ";resources;observe_0;" + observed_identity(p_model, own_job) + ";1 CPUs"),
            1);

  // Every science task that finished well before the collector did was seen first, once, and
  // closed once, with the client's own final values.
  std::map<std::string, JobSpec> jobs = jobs_by_result(project);
  long settled = own.finished_ms - 3 * options.cycle_seconds * 1000;
  int closed = 0;
  for (const std::string& name : closed_task_names(out)) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(jobs.count(name));
    EXPECT_TRUE(first_sight_once(out, p_model, jobs[name], watched[name]));
    EXPECT_TRUE(closed_once(out, p_model, jobs[name], watched[name]));
    ++closed;
  }
  for (const auto& [name, task] : watched) {
    if (name == kCollectorResult || task.finished_ms < 0 || task.finished_ms > settled) continue;
    EXPECT_EQ(count_lines_with(out, ";run;" + name + ";"), 1) << name << "\n" << out;
  }
  EXPECT_GE(closed, 3) << out;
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
    surely_seen += first_seen < own.finished_ms - 1000;
    maybe_seen += first_seen < own.finished_ms + 1000;
  }
  EXPECT_GE(std::stoi(arrived[1]), surely_seen) << tail;
  EXPECT_LE(std::stoi(arrived[1]), maybe_seen + 2) << tail;
  EXPECT_EQ(count_lines_with(tail, ";New_wu;"), 1) << tail;
}

}  // namespace
}  // namespace collector
