// Starting a sibling program without a shell and waiting for it, and the resolution of its
// logical name through a BOINC soft-link file.
#include "platform/program_launch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"

namespace collector {
namespace {

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

TEST(RunProgramAndWait, ReturnsTheExitStatusOnceTheProgramHasEnded) {
  TempDir dir;
  // The program runs in the caller's working directory and has finished when the call returns.
  write_script("exits_3", "sleep 0.2; echo done > marker; exit 3\n");
  write_script("killed", "kill -9 $$\n");
  write_file("not_executable", "#!/bin/sh\nexit 0\n");
  struct {
    const char* path;
    int expected;
  } const cases[] = {
      {"./exits_3", 3},  {"./killed", 128 + 9},    {"/bin/true", 0},
      {"./missing", -1}, {"./not_executable", -1}, {"", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(run_program_and_wait(c.path), c.expected);
  }
  EXPECT_EQ(read_file("marker"), "done\n");
}

TEST(RunProgramAndWait, DoesNotGoThroughAShell) {
  TempDir dir;
  // A shell would split this name at the blank and run "./a".
  write_script("a", "echo wrong > marker\n");
  write_script("a b", "echo right > marker\n");
  EXPECT_EQ(run_program_and_wait("./a b"), 0);
  EXPECT_EQ(read_file("marker"), "right\n");
}

TEST(ResolveProgramPath, FollowsASoftLinkFileElseStaysInTheWorkingDirectory) {
  TempDir dir;
  EXPECT_EQ(resolve_program_path("gpu_detect"), "./gpu_detect");
  write_file("gpu_detect", "<soft_link>../../projects/example.org/gpu_detect_1.0</soft_link>\n");
  EXPECT_EQ(resolve_program_path("gpu_detect"), "../../projects/example.org/gpu_detect_1.0");
  // A real executable of that name (copied into the slot) is not a link file.
  write_script("gpu_detect", "exit 0\n");
  EXPECT_EQ(resolve_program_path("gpu_detect"), "./gpu_detect");
}

}  // namespace
}  // namespace collector
