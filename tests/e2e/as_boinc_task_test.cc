// The collector as what it is made to be: a task of Debian's real BOINC client, started in a
// slot with its initialisation data and soft links, finishing, and its "out" file uploaded.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "gui_rpc_client.h"
#include "support/observed_out.h"
#include "support/process.h"
#include "support/real_project.h"

namespace collector {
namespace {

TEST(AsBoincTask, RunsItsCyclesAndItsOutputIsUploaded) {
  int port = free_loopback_port();
  ProjectSpec observer;
  observer.url_path = "obs";
  observer.project_name = "Observer";
  observer.app_name = "collector";
  observer.app_friendly_name = "Collector";
  observer.hostid = 4321;
  CollectorVersion bundled = collector_version();
  ASSERT_EQ(bundled.files.size(), 2u);
  observer.version_num = bundled.version_num;
  observer.app_files = bundled.files;
  JobSpec job;
  job.name = "observe";
  job.command_line = "-p " + std::to_string(port) + " -c 1 -n 4";
  job.output_bytes = {0};
  job.output_open_names = {"out"};
  // Within a day of the deadline the run is not extended: it ends after its four cycles even
  // though the collector's own task is the only one running.
  job.report_deadline = time(nullptr) + 12 * 3600;
  observer.jobs = {job};

  RealSandbox sandbox;
  ASSERT_TRUE(sandbox.start({observer}, port));
  ASSERT_TRUE(sandbox.server.wait_reported({"observe_0"}, 90000)) << sandbox.log();
  WatchedTask task = sandbox.watcher->task("observe_0");
  EXPECT_EQ(task.state, 5);

  std::string out;
  for (const Upload& upload : sandbox.server.uploads()) {
    if (upload.file_name == "observe_0_0") out = upload.bytes;
  }
  // Every line is a record the out-file reader takes: writer and reader agree.
  EXPECT_EQ(rejected_lines(out), std::vector<std::string>{}) << out;
  HOST_INFO host;
  {
    RPC_CLIENT rpc;
    ASSERT_EQ(rpc.init("127.0.0.1", port), 0);
    ASSERT_EQ(rpc.get_host_info(host), 0);
    rpc.close();
  }
  std::string id = std::string(host.p_model) + ";Observer;collector|Collector;x86_64-pc-linux-gnu;";
  std::string masked = mask_varying(out);
  std::string expected_start =
      "PFX: method 3;N\nLongueur_wu;4\nCredit_cycle;7.000000;4\nPFX: "
      "cycle1\nhostid;4321\np_model;" +
      std::string(host.p_model) + ";" + std::to_string(host.p_ncpus) + ";" +
      std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + "\n";
  ASSERT_EQ(masked.substr(0, expected_start.size()), expected_start) << masked;
  // It sees its own task: first sight, the project once, then three more cycles and the summary.
  std::regex rest(
      "\\d+;delai;Observer;collector\\|Collector;;\\d+;\\d+\n"
      "\\d+;resources;observe_0;" +
      std::regex_replace(id, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
      ";1 CPUs\n"
      "\\d+;active_project;Observer;[^\n]*;\\d+;\\d+;4321\n"
      "projet;" +
      sandbox.server.master_url(observer) +
      ";Observer\n"
      "PFX: cycle2\nPFX: cycle3\nPFX: cycle4\n"
      "\\d+;Dl_app;Observer;collector\\|Collector;\\d+\\.000000;\n"
      "\\d+;run;observe_0;[^\n]*;[34];1 CPUs\n"
      "Activetask\t[^\n]*;1 CPUs\n");
  std::string after = masked.substr(expected_start.size());
  EXPECT_TRUE(std::regex_match(after, rest)) << after;
}

}  // namespace
}  // namespace collector
