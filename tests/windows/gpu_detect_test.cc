// gpu_detect.exe in a client's slot folder, started as the collector starts it: it describes the
// GPUs of the client's coproc_info.xml two levels up, and replaces the coproc.txt an earlier start
// left there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/program_launch.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

class WindowsGpuDetect : public testing::TestWithParam<const char*> {};

TEST_P(WindowsGpuDetect, DescribesTheClientsGpusOverAnEarlierCoprocTxt) {
  const std::string fixtures = fixtures_dir() + "/gpu_detect/";
  TempDir dir;
  write_file("coproc_info.xml", read_file(fixtures + GetParam() + ".xml"));
  std::filesystem::create_directories("slots/0");
  std::filesystem::copy_file(gpu_detect_program(), "slots/0/gpu_detect.exe");
  std::filesystem::current_path("slots/0");
  write_file("coproc.txt", "GPU;left;by;an;earlier;start\n");
  EXPECT_EQ(run_program_and_wait(resolve_program_path(kGpuDetectProgram)), 0);
  EXPECT_EQ(read_file("coproc.txt"), read_file(fixtures + GetParam() + ".expected"));
  EXPECT_FALSE(file_exists("coproc.txt.tmp"));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WindowsGpuDetect,
                         testing::Values("none", "nvidia_one", "nvidia_two", "mixed",
                                         "name_separators", "malformed", "other_document"));

}  // namespace
}  // namespace collector
