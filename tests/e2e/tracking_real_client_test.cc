// The collector, standalone, watching Debian's real client run real tasks of a seeded project:
// its closing records must agree with what the client itself reported for those tasks. The
// Windows build, under wine, must agree as the Linux one does.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/observed_out.h"
#include "support/process.h"
#include "support/real_project.h"
#include "support/test_paths.h"
#include "support/wine.h"
#include "text/text.h"

namespace collector {
namespace {

// Runs the Linux collector, or under wine the Windows one, on the same seeded project.
void expect_closing_records_agree_with_the_client(bool windows) {
  ProjectSpec project;
  project.project_name = "Sandbox";
  project.app_name = "science";
  project.app_friendly_name = "Science";
  project.hostid = 17;
  JobSpec first;
  first.name = "job_a";
  first.inputs = {{"in_a", 100}, {"in_b", 250}};
  first.seconds = 3;
  first.output_bytes = {3000, 500};
  JobSpec second;
  second.name = "job_b";
  second.inputs = {{"in_a", 100}};
  second.seconds = 3;
  second.output_bytes = {2000};
  project.jobs = {first, second};

  RealSandbox sandbox;
  ASSERT_TRUE(sandbox.start({project}));
  TempDir work(false);
  std::vector<std::string> args = {
      "-p",  std::to_string(sandbox.client.port()), "-t", sandbox.data.path(), "-c", "2", "-n",
      "1000"};
  WineCommand wine = under_wine(windows_program("collector.exe"), args);
  ChildProcess collector(windows ? wine.program : collector_program(),
                         windows ? wine.arguments : args, work.path(),
                         windows ? wine.environment : std::vector<std::string>{});
  // However slow the machine, the run lasts until both tasks are closed: the test waits for
  // their last closing record, then stops the collector (the end of a run is tested elsewhere).
  ASSERT_TRUE(sandbox.watcher->wait_until_gone({"job_a_0", "job_b_0"}, 180000)) << sandbox.log();
  for (const char* name : {"job_a_0", "job_b_0"}) {
    ASSERT_TRUE(wait_for_text(work.file("out"), std::string(";run;") + name + ";", 60000))
        << read_file(work.file("out")) << read_file(work.file("stderr.txt"));
  }
  collector.kill_now();

  std::string text = read_file(work.file("out"));
  TimelessRecords records = timeless_records(text);
  std::string id = "cpu;Sandbox;science|Science;x86_64-pc-linux-gnu;";
  std::map<std::string, std::string> workunit = {{"job_a_0", "job_a"}, {"job_b_0", "job_b"}};
  std::map<std::string, double> outputs = {{"job_a_0", 3500}, {"job_b_0", 2000}};
  double inputs_total = 0;
  for (const std::string name : {"job_a_0", "job_b_0"}) {
    SCOPED_TRACE(name);
    WatchedTask task = sandbox.watcher->task(name);
    ASSERT_FALSE(task.file_final_cpu_time.empty());
    const std::string& cpu = task.file_final_cpu_time;
    const std::string& elapsed = task.file_final_elapsed_time;
    const std::string& w = workunit[name];

    EXPECT_EQ(records.with("delai;Sandbox;science|Science;;").size(), 2u);
    EXPECT_EQ(records.with("resources;" + name + ";").size(), 1u);
    EXPECT_EQ(records.with("resources;" + name + ";")[0],
              "resources;" + name + ";" + id + ";1 CPUs");
    EXPECT_EQ(
        records.with("duree|" + w + ";"),
        (std::vector<std::string>{"duree|" + w + ";" + id + ";" + cpu + ";" + elapsed + ";"}));
    // The closing records come together, in their order.
    size_t upload =
        text.find(";upload;" + id + ";" + format_text("%f", outputs[name]) + ";" + cpu + "\n");
    ASSERT_NE(upload, std::string::npos) << text;
    size_t download = text.find(";download;Sandbox;science|Science;", upload);
    size_t conso = text.find(";conso|" + w + ";" + id + ";", upload);
    size_t check = text.find(";check|" + w + ";" + id + ";", upload);
    size_t occupation = text.find(";occupation;" + id + ";", upload);
    size_t duree = text.find(";duree|" + w + ";", upload);
    size_t run = text.find(";run;" + name + ";" + id + ";", upload);
    EXPECT_LT(upload, download);
    EXPECT_LT(download, conso);
    EXPECT_LT(conso, check);
    EXPECT_LT(check, occupation);
    EXPECT_LT(occupation, duree);
    EXPECT_LT(duree, run);
    EXPECT_NE(run, std::string::npos);
    // The input size, then plan class (none) and the final CPU time.
    std::string download_line = text.substr(download + 1, text.find('\n', download) - download - 1);
    std::string tail = ";;" + cpu;
    ASSERT_GT(download_line.size(), tail.size());
    EXPECT_EQ(download_line.substr(download_line.size() - tail.size()), tail) << download_line;
    std::string size_field =
        download_line.substr(std::string("download;Sandbox;science|Science;").size());
    inputs_total += atof(size_field.c_str());
    EXPECT_EQ(task.file_plan_class, "");
  }
  // Each input file is counted once, for the first of the tasks that share it.
  EXPECT_EQ(inputs_total, 350.0);
  std::vector<std::string> activity = records.with("active_project;Sandbox;cpu;5;");
  ASSERT_EQ(activity.size(), 1u);
  EXPECT_EQ(activity[0].substr(activity[0].rfind(';')), ";17");  // the host id at the project
  EXPECT_EQ(
      records.with("projet;" + sandbox.server.master_url(project) + ";Sandbox"),
      (std::vector<std::string>{"projet;" + sandbox.server.master_url(project) + ";Sandbox"}));
  EXPECT_EQ(text.back(), '\n');
}

TEST(TrackingRealClient, ClosingRecordsAgreeWithTheClientsOwnFinalValues) {
  expect_closing_records_agree_with_the_client(false);
}

TEST(WindowsTrackingRealClient, ClosingRecordsAgreeWithTheClientsOwnFinalValues) {
  if (windows_program("collector.exe").empty()) GTEST_SKIP() << kNoWindowsBuild;
  expect_closing_records_agree_with_the_client(true);
}

}  // namespace
}  // namespace collector
