// The sandbox itself, without the collector: Debian's real BOINC client, given projects with real
// tasks seeded by the sandbox code on loopback, runs them as a client does. The tasks start, write
// their outputs while executing, finish, upload, are reported to the sandbox's stand-in of the
// project server and leave the client, and the sandbox's watcher keeps what the client showed of
// them. The collector's end-to-end tests stand on this behaviour of the client.
#include "support/real_project.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sandbox/real_client.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

// The last upload of each file, by file name.
std::map<std::string, std::string> uploaded_bytes(const ProjectServer& server) {
  std::map<std::string, std::string> bytes;
  for (const Upload& upload : server.uploads()) bytes[upload.file_name] = upload.bytes;
  return bytes;
}

TEST(RealProject, TwoTasksRunUploadReportAndLeave) {
  ProjectSpec project;
  JobSpec first{.name = "sbx_wu1", .inputs = {{"in_a", 100}, {"in_b", 250}}, .seconds = 3};
  first.output_bytes = {3000, 500};
  // An apostrophe in a name goes through the state file, the slot and the server like any other.
  JobSpec second{.name = "sbx_wu'2", .inputs = {{"in_a", 100}}, .seconds = 3};
  second.output_bytes = {2000};
  project.jobs = {first, second};
  const std::vector<std::string> names = {"sbx_wu1_0", "sbx_wu'2_0"};
  ASSERT_EQ(result_names({project}), names);

  RealSandbox setup;
  ASSERT_TRUE(setup.start({project}));
  TaskWatcher& watcher = *setup.watcher;
  std::string dir = project_dir(setup.data.path(), setup.server.master_url(project));
  EXPECT_EQ(read_file(dir + "/in_b"), science_output_content(250));

  ASSERT_TRUE(watcher.wait_until_executing(names, 20000)) << setup.log();
  auto executing = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher.wait_for(
      [&](const std::map<std::string, WatchedTask>& tasks) {
        for (const std::string& name : names) {
          if (!tasks.count(name) || !tasks.at(name).output_seen_while_executing) return false;
        }
        return true;
      },
      10000))
      << setup.log();
  ASSERT_TRUE(setup.server.wait_reported(names, 45000)) << setup.log();
  auto reported_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher.wait_until_gone(names, 10000)) << setup.log();

  std::vector<std::string> reported = setup.server.reported();
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()),
            std::set<std::string>(names.begin(), names.end()));
  EXPECT_EQ(uploaded_bytes(setup.server),
            (std::map<std::string, std::string>{{"sbx_wu1_0_0", science_output_content(3000)},
                                                {"sbx_wu1_0_1", science_output_content(500)},
                                                {"sbx_wu'2_0_0", science_output_content(2000)}}));

  std::map<std::string, std::map<int, double>> expected_sizes = {
      {"sbx_wu1_0", {{0, 3000}, {1, 500}}}, {"sbx_wu'2_0", {{0, 2000}}}};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    WatchedTask task = watcher.task(name);
    EXPECT_EQ(task.states, (std::vector<int>{2, 4, 5}));
    EXPECT_TRUE(task.ready_to_report);
    EXPECT_GT(task.final_cpu_time, 2.0);
    EXPECT_LT(task.final_cpu_time, 10.0);
    EXPECT_GE(task.final_elapsed_time, task.final_cpu_time * 0.5);
    EXPECT_EQ(task.plan_class, "");
    EXPECT_EQ(task.resources, "");
    // The client's own state file held the same final times, as text with six decimals.
    EXPECT_EQ(task.file_state, "5");
    ASSERT_FALSE(task.file_final_cpu_time.empty());
    EXPECT_EQ(atof(task.file_final_cpu_time.c_str()), task.final_cpu_time);
    EXPECT_EQ(atof(task.file_final_elapsed_time.c_str()), task.final_elapsed_time);
    EXPECT_EQ(task.file_plan_class, "");
    EXPECT_EQ(task.output_sizes, expected_sizes[name]);
    // Uploaded outputs are removed from the project dir; the inputs stay.
    EXPECT_FALSE(file_exists(dir + "/" + name + "_0"));
    std::cout << name << ": cpu " << task.final_cpu_time << " s, elapsed "
              << task.final_elapsed_time << " s; executing at " << task.executing_ms
              << " ms, finished at " << task.finished_ms << ", ready at " << task.ready_ms
              << ", gone at " << task.gone_ms << " ms (watcher clock)\n";
  }
  // Inputs no workunit needs any more are deleted by the client too.
  EXPECT_FALSE(file_exists(dir + "/in_a"));
  EXPECT_FALSE(file_exists(dir + "/in_b"));
  auto ms = [](auto duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  };
  std::cout << "launch to both executing: " << ms(executing - setup.launched)
            << " ms; launch to both reported: " << ms(reported_at - setup.launched) << " ms\n";
}

// A project flagged non-CPU-intensive gets its task run beside CPU tasks that fill both CPUs.
TEST(RealProject, NonCpuIntensiveTaskRunsBesideFullCpus) {
  ProjectSpec busy;
  busy.jobs = {JobSpec{.name = "busy1", .seconds = 5}, JobSpec{.name = "busy2", .seconds = 5}};
  ProjectSpec light;
  light.url_path = "nci";
  light.project_name = "Light";
  light.app_name = "watch";
  light.app_friendly_name = "Watch";
  light.non_cpu_intensive = true;
  light.jobs = {JobSpec{.name = "light1", .seconds = 2}};

  RealSandbox setup;
  ASSERT_TRUE(setup.start({busy, light}));
  TaskWatcher& watcher = *setup.watcher;
  ASSERT_TRUE(watcher.wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        for (const char* name : {"busy1_0", "busy2_0", "light1_0"}) {
          if (!tasks.count(name) || tasks.at(name).active_task_state != 1) return false;
        }
        return true;
      },
      20000))
      << setup.log();
  ASSERT_TRUE(watcher.wait_until_gone({"busy1_0", "busy2_0", "light1_0"}, 50000)) << setup.log();
  WatchedTask light_task = watcher.task("light1_0");
  EXPECT_EQ(light_task.state, 5);
  EXPECT_GT(light_task.final_cpu_time, 1.0);
  EXPECT_EQ(light_task.resources, "");
  EXPECT_EQ(light_task.output_sizes, (std::map<int, double>{{0, 1000}}));
  std::vector<std::string> reported = setup.server.reported();
  EXPECT_EQ(std::set<std::string>(reported.begin(), reported.end()),
            (std::set<std::string>{"busy1_0", "busy2_0", "light1_0"}));
}

// Plan class "mt" with two CPUs, and an application version made of two files.
TEST(RealProject, MultiThreadedPlanClassAndTwoAppFiles) {
  ProjectSpec project;
  project.plan_class = "mt";
  project.avg_ncpus = 2;
  project.version_num = 712;
  AppFileSpec data_file;
  data_file.bytes = 4096;
  data_file.name = "science_data_712";
  data_file.open_name = "data";
  project.app_files = {science_app_file("science_app_712"), data_file};
  project.jobs = {JobSpec{.name = "mt1", .seconds = 2, .output_bytes = {700}}};

  RealSandbox setup;
  ASSERT_TRUE(setup.start({project}));
  TaskWatcher& watcher = *setup.watcher;
  ASSERT_TRUE(watcher.wait_until_executing({"mt1_0"}, 20000)) << setup.log();
  EXPECT_EQ(watcher.task("mt1_0").resources, "2 CPUs");
  ASSERT_TRUE(watcher.wait_until_gone({"mt1_0"}, 40000)) << setup.log();
  WatchedTask task = watcher.task("mt1_0");
  EXPECT_EQ(task.state, 5);
  EXPECT_EQ(task.plan_class, "mt");
  EXPECT_EQ(task.file_plan_class, "mt");
  EXPECT_EQ(task.resources, "2 CPUs");
  std::string dir = project_dir(setup.data.path(), setup.server.master_url(project));
  EXPECT_EQ(read_file(dir + "/science_data_712"), science_output_content(4096));
  EXPECT_EQ(uploaded_bytes(setup.server),
            (std::map<std::string, std::string>{{"mt1_0_0", science_output_content(700)}}));
}

// A nonzero exit status is a compute error: state 3, with the outputs written so far.
TEST(RealProject, NonzeroExitIsAComputeError) {
  ProjectSpec project;
  project.jobs = {JobSpec{.name = "bad1", .seconds = 1, .output_bytes = {400}, .exit_status = 7}};

  RealSandbox setup;
  ASSERT_TRUE(setup.start({project}));
  ASSERT_TRUE(setup.watcher->wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        return tasks.count("bad1_0") && tasks.at("bad1_0").state == 3;
      },
      30000))
      << setup.log();
  WatchedTask task = setup.watcher->task("bad1_0");
  EXPECT_GT(task.final_cpu_time, 0.5);
  EXPECT_EQ(task.output_sizes, (std::map<int, double>{{0, 400}}));
}

// Stopped mid-task and started again on the same data dir, the task resumes from its checkpoint
// and still finishes with whole outputs. The client credits the task, across the restart, with
// the CPU time of its last checkpoint as the client heard of it.
TEST(RealProject, RestartedClientResumesTheTask) {
  ProjectSpec project;
  project.jobs = {JobSpec{.name = "long1", .seconds = 5, .output_bytes = {6400}}};

  RealSandbox setup;
  ASSERT_TRUE(setup.start({project}));
  ASSERT_TRUE(setup.watcher->wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) {
        return tasks.count("long1_0") && tasks.at("long1_0").checkpoint_cpu_time > 1.0;
      },
      30000))
      << setup.log();
  setup.watcher->stop();
  setup.client.stop();
  EXPECT_TRUE(file_exists(setup.data.file("slots/0/checkpoint")));

  std::string error;
  ASSERT_TRUE(setup.client.start(setup.data.path(), &error)) << error;
  TaskWatcher watcher(setup.client.port(), setup.data.path());
  watcher.start();
  ASSERT_TRUE(watcher.wait_for(
      [](const std::map<std::string, WatchedTask>& tasks) { return tasks.count("long1_0") > 0; },
      10000));
  double credited = watcher.task("long1_0").checkpoint_cpu_time;
  EXPECT_GT(credited, 1.0);
  ASSERT_TRUE(watcher.wait_until_gone({"long1_0"}, 40000)) << setup.log();
  WatchedTask task = watcher.task("long1_0");
  EXPECT_EQ(task.state, 5);
  // The second run did the work left after the app's own checkpoint, which is at least as far
  // as the one the client credited (over 1 s): less than the whole job, more than nothing.
  EXPECT_GT(task.final_cpu_time - credited, 0.5);
  EXPECT_LT(task.final_cpu_time - credited, 4.5);
  EXPECT_EQ(uploaded_bytes(setup.server),
            (std::map<std::string, std::string>{{"long1_0_0", science_output_content(6400)}}));
  watcher.stop();
}

}  // namespace
}  // namespace collector
