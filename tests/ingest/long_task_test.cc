// A task followed over thousands of cycles, from the collector's own passes to the database: its
// sample records pass 100000 bytes, and every value of them reaches the database whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ingest/table_rows.h"
#include "run/collector.h"
#include "run/cycle_driver.h"
#include "run/end_of_run.h"
#include "run/startup.h"
#include "sandbox/file_text.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace collector::ingest {
namespace {

constexpr const char* kUrl = "http://127.0.0.1/proj/";
constexpr const char* kProjectFolder = "/projects/127.0.0.1_proj";
// Cycles the task executes in, each one sampled: its check line takes 40 bytes a sample.
constexpr int kSampledCycles = 2600;
// CPU times near the 64-bit limit, 1024 apart (doubles there are), so that each sample writes
// 19 digits twice and reads back exact.
constexpr double kCpuBase = 9e18;
constexpr double kWorkingSetBase = 1e12;

ClientStateSpec state_of(int result_state) {
  ClientStateSpec state;
  state.projects = {{kUrl, "Proj", 12}};
  state.apps = {{"sci", "Science"}};
  state.app_versions = {{"sci", 1, "x86_64-pc-linux-gnu", "", {"sci_exe"}}};
  state.workunits = {{"wu", "sci", {"wu_in"}}};
  state.results = {{"wu_0", "wu", kUrl, result_state, "", "42.500000", "50.250000"}};
  return state;
}

// Cycle i of the task's execution.
ScenarioStep executing(int i) {
  ResultFields task{.name = "wu_0",
                    .project_url = kUrl,
                    .wu_name = "wu",
                    .version_num = 1,
                    .report_deadline = 1900000000,
                    .received_time = 1800000000,
                    .active_task = true,
                    .slot = 0,
                    .checkpoint_cpu_time = kCpuBase + 1024.0 * (i / 2 * 2),
                    .current_cpu_time = kCpuBase + 1024.0 * i,
                    .elapsed_time = 12,
                    .working_set_size_smoothed = kWorkingSetBase + i};
  ScenarioStep step;
  step.active_results = results_xml({task});
  return step;
}

// The message prefix of a real host, which the reader of out files expects.
class HostPlatform : public FakePlatform {
 public:
  std::string msg_prefix() override { return "13:30:54 (6193):"; }
};

TEST(LongTask, SamplesOfThousandsOfCyclesReachTheDatabaseWhole) {
  // Thousands of cycles, each a commit: on an in-memory disk, so that no sync waits.
  const std::string data = "/data";
  const std::string project = data + kProjectFolder;
  FakeDisk disk;
  disk.files[project + "/sci_exe"] = std::string(4096, 'x');
  disk.files[project + "/wu_in"] = std::string(3000, 'i');
  disk.files[project + "/wu_0_0"] = std::string(700, 'o');
  disk.files[data + "/client_state.xml"] = state_of(2).xml();
  disk.tree_sizes[data + "/slots/0"] = 5000;  // 4.88281 KiB, a "%g" sample
  std::vector<ScenarioStep> steps;
  for (int i = 0; i < kSampledCycles; ++i) steps.push_back(executing(i));
  steps.emplace_back();  // nothing active any more
  ScriptedClient client(std::move(steps));
  ASSERT_EQ(client.start(), 0);

  HostPlatform platform;
  Collector c(platform, disk);
  // The task is uploaded once it has run its cycles.
  platform.on_sleep = [&] {
    if (c.cycle_count == kSampledCycles) disk.files[data + "/client_state.xml"] = state_of(5).xml();
  };
  std::string port = std::to_string(client.port());
  std::string cycles = std::to_string(kSampledCycles + 2);
  const char* argv[] = {"collector", "-t", data.c_str(), "-p", port.c_str(), "-n", cycles.c_str()};
  ASSERT_EQ(start_up(c, 7, argv), kStartedUp);
  run_cycles(c);
  end_of_run(c);
  client.stop();

  TempDir dir;
  const std::string out = disk.files[c.settings.output_path];
  size_t check = out.find(";check|wu;");
  ASSERT_NE(check, std::string::npos) << out.substr(0, 4000);
  size_t check_length = out.find('\n', check) - out.rfind('\n', check) - 1;
  EXPECT_GT(check_length, 100000u);
  write_file(dir.path() + "/out", out);

  Database db = open_db(dir.path() + "/long.sqlite");
  LoadReport report = load_file(db, dir.path() + "/out", 1800000000);
  EXPECT_EQ(report.outcome, LoadReport::Outcome::kLoaded) << report.error;
  EXPECT_EQ(report.rejected, 0u);
  EXPECT_EQ(report.problems, std::vector<std::string>());

  const double last = kSampledCycles - 1;
  EXPECT_EQ(rows(db,
                 "SELECT name, workunit, status, closing_records, input_bytes, output_bytes, "
                 "cpu_time, elapsed_time, CAST(peak_working_set AS INTEGER), peak_slot_disk_kib, "
                 "cycles_run FROM task"),
            std::vector<std::string>{"wu_0|wu|closed|1|3000.0|700.0|42.5|50.25|" +
                                     std::to_string(static_cast<int64_t>(kWorkingSetBase + last)) +
                                     "|4.88281|" + std::to_string(kSampledCycles)});
  std::vector<std::string> expected;
  for (int i = 0; i < kSampledCycles; ++i) {
    expected.push_back(
        std::to_string(i) + "|" + std::to_string(static_cast<int64_t>(kWorkingSetBase + i)) + "|" +
        std::to_string(static_cast<int64_t>(kCpuBase + 1024.0 * i)) + "|" +
        std::to_string(static_cast<int64_t>(kCpuBase + 1024.0 * (i / 2 * 2))) + "|4.88281");
  }
  EXPECT_EQ(rows(db,
                 "SELECT seq, CAST(working_set AS INTEGER), CAST(cpu_time AS INTEGER), "
                 "CAST(checkpoint_cpu_time AS INTEGER), slot_disk_kib FROM task_sample "
                 "ORDER BY seq"),
            expected);
}

}  // namespace
}  // namespace collector::ingest
