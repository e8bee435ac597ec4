// The checks of a standalone start, on the real disk in a fresh folder (data folders) and on the
// in-memory one (a working folder that refuses files), and the life of a standalone run through
// collector_main when a start is refused or the client is never reached.
#include "run/standalone_checks.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system_disk.h"
#include "run/collector_main.h"
#include "run/end_of_run.h"
#include "sandbox/real_client.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

Status check(Disk& disk, std::vector<const char*> words) {
  words.insert(words.begin(), "collector");
  return check_standalone_start(disk, static_cast<int>(words.size()), words.data());
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// In the test folder: "data" holds client_state.xml, "empty" nothing, "file" is a file.
TEST(StandaloneChecks, TheValuesThenTheDataFolderThenTheWorkingFolder) {
  TempDir dir;
  std::filesystem::create_directories("data");
  write_file("data/client_state.xml", "");
  std::filesystem::create_directories("empty");
  write_file("file", "");
  struct Case {
    const char* title;
    std::vector<const char*> words;
    std::string refusal;
    bool probed;  // stderr.txt opened in the working folder
  };
  const Case cases[] = {
      {"under a client nothing is checked", {"-c", "abc", "-n", "-1"}, "", false},
      {"a data folder with its state file", {"-t", "data", "-c", "0"}, "", true},
      {"a data folder that does not exist",
       {"-t", "missing"},
       "the BOINC data folder \"missing\" does not exist",
       false},
      {"an empty data folder name", {"-t", ""}, "the BOINC data folder \"\" does not exist", false},
      {"a folder without client_state.xml",
       {"-t", "empty"},
       "\"empty\" holds no client_state.xml: it is not a BOINC data folder",
       false},
      {"a file named as the folder",
       {"-t", "file"},
       "\"file\" holds no client_state.xml: it is not a BOINC data folder",
       false},
      {"the values are checked first",
       {"-t", "missing", "-c", "abc"},
       "-c needs a whole number of seconds from 0 to 2147483647, not \"abc\"",
       false},
  };
  SystemDisk disk;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.title);
    std::filesystem::remove("stderr.txt");
    Status checked = check(disk, test.words);
    EXPECT_EQ(checked.message(), test.refusal);
    EXPECT_EQ(checked.ok(), test.refusal.empty());
    EXPECT_EQ(file_exists("stderr.txt"), test.probed);
  }
  // The probe only opens the file: the runtime appends to it as before.
  write_file("stderr.txt", "earlier lines\n");
  EXPECT_EQ(check(disk, {"-t", "data"}), Status());
  EXPECT_EQ(read_file("stderr.txt"), "earlier lines\n");
}

TEST(StandaloneChecks, AWorkingFolderThatRefusesFilesIsNamedWithTheSystemsError) {
  for (int error : {EROFS, EACCES, ENOSPC}) {
    SCOPED_TRACE(strerror(error));
    FakeDisk disk;
    disk.files["/data/client_state.xml"] = "";
    disk.fail(FakeDisk::Call::kCreate, "stderr.txt", error);
    Status checked = check(disk, {"-t", "/data"});
    EXPECT_EQ(checked.code(), error);
    EXPECT_EQ(
        checked.message(),
        std::string("cannot write in the working folder \"/work/slots/0\": ") + strerror(error));
  }
}

TEST(StandaloneRun, ARefusedStartSaysWhyOnTheTerminalAndWritesNothing) {
  TempDir dir;
  FakePlatform platform;
  SystemDisk disk;
  const char* argv[] = {"collector", "-t", "missing", "-n", "3"};
  EXPECT_EQ(collector_main(platform, disk, 5, argv), kRefusedStart);
  EXPECT_EQ(platform.terminal_text(),
            "collector: the BOINC data folder \"missing\" does not exist\n");
  EXPECT_EQ(platform.diagnostics_text(), "");
  EXPECT_FALSE(platform.finished);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// Nothing listens on the port: the first failure is said once, the run is not held back past
// its two cycles for a client it never reached, and it ends with status 3, saying so.
TEST(StandaloneRun, AClientNeverReachedEndsThePlannedRunWithStatusThree) {
  TempDir dir;
  std::filesystem::create_directories("data");
  write_file("data/client_state.xml", "");
  FakePlatform platform;
  SystemDisk disk;
  const std::string port = std::to_string(free_loopback_port());
  const char* argv[] = {"collector", "-t", "data", "-p", port.c_str(), "-n", "2", "-c", "0"};
  EXPECT_EQ(collector_main(platform, disk, 9, argv), kClientNeverReached);
  EXPECT_EQ(platform.finish_status, kClientNeverReached);
  EXPECT_EQ(platform.terminal_text(),
            "collector: cannot connect to the BOINC client at 127.0.0.1 port " + port +
                "; trying again each cycle\n"
                "collector: the run ended without ever reaching the BOINC client at 127.0.0.1 "
                "port " +
                port + "\n");
  EXPECT_EQ(read_file("out"),
            "PFX: method 3;2400\nLongueur_wu;0\nCredit_cycle;7.000000;2\n"
            "PFX: cycle1\nhostid;1\np_model;cpu;5;4\nPFX: cycle2\n");
}

}  // namespace
}  // namespace collector
