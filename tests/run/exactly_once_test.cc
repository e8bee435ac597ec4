// Every observation written once: through a disk that fills up for several cycles and then has
// room again, and through a restart in the middle of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/system_disk.h"
#include "run/collector.h"
#include "run/cycle_driver.h"
#include "run/end_of_run.h"
#include "run/startup.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/state_builder.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

constexpr const char* kUrl = "http://127.0.0.1/proj/";

// The real disk, refusing whole and in part what is written to the chosen files while full.
class FillingDisk : public SystemDisk {
 public:
  std::function<bool(const std::string& path)> full = [](const std::string&) { return false; };

  OpenedAppendFile open_append(const std::string& path, bool truncate) override {
    OpenedAppendFile real = SystemDisk::open_append(path, truncate);
    if (!real.file) return real;
    return OpenedAppendFile{std::make_unique<FillingFile>(*this, path, std::move(real.file)),
                            Status()};
  }

  DurableStatus replace_file(const std::string& temp_path, const std::string& target_path,
                             std::string_view content) override {
    if (full(target_path)) {
      return DurableStatus{DurableStep::kWrite, Status::from_errno(ENOSPC)};
    }
    return SystemDisk::replace_file(temp_path, target_path, content);
  }

 private:
  class FillingFile : public AppendFile {
   public:
    FillingFile(FillingDisk& disk, std::string path, std::unique_ptr<AppendFile> real)
        : disk_(disk), path_(std::move(path)), real_(std::move(real)) {}
    Status append_and_sync(std::string_view bytes) override {
      if (!disk_.full(path_)) return real_->append_and_sync(bytes);
      // As far as the room went; what that part gives back is the refusal below.
      static_cast<void>(real_->append_and_sync(bytes.substr(0, bytes.size() / 2)));
      return Status::from_errno(ENOSPC);
    }
    Status truncate(int64_t length) override { return real_->truncate(length); }

   private:
    FillingDisk& disk_;
    std::string path_;
    std::unique_ptr<AppendFile> real_;
  };
};

const std::string kIdentity = "cpu;Proj;sci|Science;x86_64-pc-linux-gnu;";

ScenarioStep step(bool executing, int result_state) {
  ClientStateSpec state;
  state.projects = {{kUrl, "Proj", 12}};
  state.apps = {{"sci", "Science"}};
  state.app_versions = {{"sci", 1, "x86_64-pc-linux-gnu", "", {"sci_exe"}}};
  state.workunits = {{"wu", "sci", {}}};
  state.results = {{"wu_0", "wu", kUrl, result_state, "", "42.500000", "50.250000"}};
  std::vector<ResultFields> active;
  if (executing) {
    active.push_back(ResultFields{.name = "wu_0",
                                  .project_url = kUrl,
                                  .wu_name = "wu",
                                  .version_num = 1,
                                  .report_deadline = 1900000000,
                                  .received_time = 1800000000,
                                  .active_task = true,
                                  .slot = 0,
                                  .current_cpu_time = 10,
                                  .elapsed_time = 12,
                                  .working_set_size_smoothed = 1e6});
  }
  ScenarioStep current;
  current.active_results = results_xml(active);
  current.files["client_state.xml"] = state.xml();
  return current;
}

constexpr const char* kProjectFolder = "/projects/127.0.0.1_proj";

// The client's data folder inside dir: the project folder with the application's program, and
// slot 0.
std::string client_data_folder(const TempDir& dir) {
  std::string data = dir.path() + "/data";
  std::filesystem::create_directories(data + kProjectFolder);
  std::filesystem::create_directories(data + "/slots/0");
  write_file(data + kProjectFolder + "/sci_exe", std::string(4096, 'x'));
  return data;
}

struct RunLeft {
  std::string out, cache, checkpoint, diagnostics;
  int checkpoints_completed = 0;
};

// Eight cycles of a minute: the task executes in cycles 1 to 4 and is done from cycle 5 on. The
// named files are full from the start of cycle first_full to the end of cycle last_full.
RunLeft run_with_full_disk(const std::string& full_file, int first_full, int last_full) {
  TempDir dir;
  std::string data = client_data_folder(dir);
  ScriptedClient client(
      {step(true, 2), step(true, 2), step(true, 2), step(true, 2), step(false, 5)}, data);
  EXPECT_EQ(client.start(), 0);
  FakePlatform platform;
  FillingDisk disk;
  Collector c(platform, disk);
  c.settings.standalone = true;
  c.settings.boinc_dir = data;
  c.settings.cache_path = "cache";
  c.settings.cycle_period = 60;
  c.settings.cycle_target = 8;
  c.gateway.set_port(client.port());
  EXPECT_EQ(c.out.open(disk, "out", true), Status());
  // A cycle's writes run between the sleep that ends the wait before it and the wait after it.
  int cycle_under_way = 1;
  platform.on_sleep = [&] { cycle_under_way = c.cycle_count + 1; };
  disk.full = [&](const std::string& path) {
    return path == full_file && cycle_under_way >= first_full && cycle_under_way <= last_full;
  };
  run_cycles(c);
  end_of_run(c);
  return RunLeft{read_file("out"), read_file("cache"), read_file("checkpoint"),
                 platform.diagnostics_text(), platform.checkpoints_completed};
}

// The records wait in memory and reach "out" in their order once the disk takes them; no cycle
// is committed meanwhile; the real error is said once for the stretch; and what the run leaves
// is byte for byte what it leaves on a disk that never filled: no cycle lost, no line glued to
// another, the task that finished meanwhile closed.
TEST(FullDisk, RecordsWaitForRoomAndReachTheFileOnceInOrder) {
  RunLeft room = run_with_full_disk("", 0, -1);
  // The run itself, to be sure the comparisons below compare something whole.
  const std::string& id = kIdentity;
  ASSERT_NE(room.out.find("PFX: cycle8\n"), std::string::npos) << room.out;
  ASSERT_NE(room.out.find(";duree|wu;" + id + ";42.500000;50.250000;\n"), std::string::npos)
      << room.out;
  ASSERT_NE(room.out.find(";run;wu_0;" + id + ";"), std::string::npos) << room.out;
  EXPECT_EQ(room.diagnostics, "");
  EXPECT_EQ(room.checkpoints_completed, 8);

  const struct {
    const char* name;
    const char* file;
    const char* message;
    int checkpoints_completed;
  } cases[] = {
      {"out full in cycles 3 to 6, when the task finishes", "out",
       "PFX: Erreur ecriture out: No space left on device\n", 4},
      {"cache full in cycles 3 to 6", "cache", "PFX: checkpoint failed No space left on device\n",
       4},
      {"checkpoint full in cycles 3 to 6", "checkpoint",
       "PFX: checkpoint failed No space left on device\n", 4},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.name);
    RunLeft full = run_with_full_disk(one.file, 3, 6);
    EXPECT_EQ(full.out, room.out);
    EXPECT_EQ(full.cache, room.cache);
    EXPECT_EQ(full.checkpoint, room.checkpoint);
    EXPECT_EQ(full.diagnostics, one.message);
    EXPECT_EQ(full.checkpoints_completed, one.checkpoints_completed);
  }
}

int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A collector stopped after its second cycle and started again: the task still executing keeps
// the one resources record it had, and the size of its output files, measured only by the
// stopped process (the files are gone when the new one starts), still makes its upload record.
TEST(RestartMidRun, EachRecordOnceAcrossTheRestart) {
  TempDir dir;
  std::string data = client_data_folder(dir);
  std::string project = data + kProjectFolder;
  ScriptedClient client({step(true, 2), step(true, 2), step(true, 2), step(false, 5)}, data);
  ASSERT_EQ(client.start(), 0);
  std::string port = std::to_string(client.port());
  FakePlatform platform;
  const int64_t T = platform.clock;
  SystemDisk disk;
  {
    Collector stopped(platform, disk);
    const char* argv[] = {"collector", "-t", data.c_str(), "-p", port.c_str(), "-n", "2"};
    ASSERT_EQ(start_up(stopped, 7, argv), kStartedUp);
    platform.on_sleep = [&] {
      if (platform.clock == T + 10) write_file(project + "/wu_0_0", std::string(100, 'o'));
    };
    // Two cycles and the waits after them, and no end: the process is stopped there.
    ASSERT_TRUE(run_one_cycle(stopped, platform.clock));
    ASSERT_TRUE(run_one_cycle(stopped, platform.clock));
  }
  std::filesystem::remove(project + "/wu_0_0");
  platform.on_sleep = nullptr;
  Collector again(platform, disk);
  const char* argv[] = {"collector", "-t", data.c_str(), "-p", port.c_str(), "-n", "4"};
  ASSERT_EQ(start_up(again, 7, argv), kStartedUp);
  EXPECT_EQ(again.cycle_count, 2);
  run_cycles(again);
  end_of_run(again);

  std::string out = read_file("out");
  EXPECT_EQ(count_of(out, ";resources;wu_0;"), 1) << out;
  EXPECT_EQ(count_of(out, "\n" + std::to_string(T) + ";resources;wu_0;" + kIdentity + ";1 CPUs\n"),
            1)
      << out;
  EXPECT_EQ(count_of(out, ";upload;" + kIdentity + ";100.000000;42.500000\n"), 1) << out;
  EXPECT_EQ(count_of(out, ";run;wu_0;"), 1) << out;
  EXPECT_EQ(count_of(out, "PFX: cycle3\n"), 1) << out;
}

}  // namespace
}  // namespace collector
