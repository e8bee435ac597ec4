// The portable programs in an empty chroot: the folder holds the program and the files it works
// on, nothing else (no /lib, no /etc, no /proc, no /sys, no /dev). The collector, run standalone
// against Debian's real client on loopback with the client's data folder bind-mounted, writes
// the records the dynamically linked collector writes in Standalone.AgainstDebiansRealClient;
// gpu_detect describes the GPUs of a client's coproc_info.xml as it does in its own tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "sandbox/real_client.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

constexpr const char* kThreeCycles =
    "PFX: method 3;N\nLongueur_wu;3\nCredit_cycle;7.000000;3\n"
    "PFX: cycle1\nhostid;1\np_model;cpu;5;4\nPFX: cycle2\nPFX: cycle3\n";

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr const char* kNeedsRoot =
    "chroot and bind mounts need root; run as root to check the static programs in an empty root "
    "folder";

TEST(PortableCollector, StandaloneInAnEmptyChrootAgainstDebiansRealClient) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  TempDir root(false), data(false);
  RealClient client;
  std::string error;
  ASSERT_TRUE(client.start(data.path(), &error)) << error;

  std::filesystem::copy_file(collector_program(), root.file("collector"));
  std::filesystem::create_directory(root.file("work"));
  std::filesystem::create_directory(root.file("data"));
  ASSERT_EQ(entries_of(root.path()), (std::vector<std::string>{"collector", "data", "work"}));

  ChildProcess collector(CHROOT_LAUNCH_BINARY,
                         {root.path(), data.path(), "data", "/work", "/collector", "-p",
                          std::to_string(client.port()), "-t", "/data", "-c", "1", "-n", "3"},
                         root.path());
  ASSERT_TRUE(collector.started());
  EXPECT_EQ(collector.wait(60000), 0);

  EXPECT_EQ(mask_varying(read_file(root.file("work/out"))), kThreeCycles);
  EXPECT_EQ(mask_varying(read_file(root.file("work/stderr.txt"))),
            "PFX: Can't open init data file - running in standalone mode\n"
            "PFX: called boinc_finish(0)\n");
  EXPECT_TRUE(std::regex_match(read_file(root.file("work/checkpoint")),
                               std::regex("3\n\\d{10}\n\\d{10}\n")));
  // The client's folder was only lent: nothing of it shows in the root folder afterwards.
  EXPECT_EQ(entries_of(root.file("data")), std::vector<std::string>{});
}

// Fixtures of tests/fixtures/gpu_detect, from no GPU to one of each kind and a file cut short.
class PortableGpuDetect : public testing::TestWithParam<const char*> {};

TEST_P(PortableGpuDetect, DescribesTheClientsGpusInAnEmptyChroot) {
  if (geteuid() != 0) GTEST_SKIP() << kNeedsRoot;
  const std::string fixtures = fixtures_dir() + "/gpu_detect/";
  TempDir root(false);
  std::filesystem::copy_file(gpu_detect_program(), root.file("gpu_detect"));
  // The client's data folder is the root: its slots/0 is where the task runs.
  write_file(root.file("coproc_info.xml"), read_file(fixtures + GetParam() + ".xml"));
  std::filesystem::create_directories(root.file("slots/0"));

  ChildProcess gpu_detect(CHROOT_LAUNCH_BINARY, {root.path(), "-", "", "/slots/0", "/gpu_detect"},
                          root.path());
  ASSERT_TRUE(gpu_detect.started());
  EXPECT_EQ(gpu_detect.wait(30000), 0);
  const std::string left = root.file("slots/0/coproc.txt");
  EXPECT_EQ(file_exists(left) ? read_file(left) : "<no coproc.txt>",
            read_file(fixtures + GetParam() + ".expected"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PortableGpuDetect,
                         testing::Values("none", "nvidia_two", "mixed", "name_separators",
                                         "malformed"));

}  // namespace
}  // namespace collector
