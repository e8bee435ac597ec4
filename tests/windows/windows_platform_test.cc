// The Windows side of the platform layer on the real system (under wine in our runs): the disk's
// binary files and its replacement over an existing target, the launch of a program without a
// shell and the process ids of the cache's temporary files. The display devices are what the
// system shows (wine's one adapter here): the suites Windows* of tests/e2e hold the Windows
// collector's "edd" record of them, whole, beside the Linux build's records.
#include "platform/windows_platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/processes.h"
#include "platform/program_launch.h"
#include "platform/system_disk.h"
#include "store/client_dirs.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

// Record lines end in "\n" alone, and a "\r" or a ^Z inside a text stays what it is.
const std::string kRecords = "1;a;b\n2;c\r;d\n\x1a;3\n";

TEST(WindowsDisk, ReplacesAnExistingTargetWithTheExactBytes) {
  TempDir dir;
  SystemDisk disk;
  write_file("target", "old content, whole\n");
  EXPECT_TRUE(disk.replace_file("target.tmp", "target", kRecords).ok());
  EXPECT_EQ(read_file("target"), kRecords);
  EXPECT_FALSE(file_exists("target.tmp"));
  EXPECT_EQ(disk.read_file("target"), kRecords);
  EXPECT_EQ(disk.length("target"), static_cast<int64_t>(kRecords.size()));
}

TEST(WindowsDisk, AppendsCutsBackAndReadsRangesInBinary) {
  TempDir dir;
  SystemDisk disk;
  OpenedAppendFile opened = disk.open_append("out", true);
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(opened.status, Status());
  std::unique_ptr<AppendFile> file = std::move(opened.file);
  EXPECT_EQ(file->append_and_sync(kRecords), Status());
  EXPECT_EQ(file->append_and_sync("cut;this\n"), Status());
  EXPECT_EQ(file->truncate(static_cast<int64_t>(kRecords.size())), Status());
  EXPECT_EQ(file->append_and_sync("4;e\n"), Status());
  file.reset();
  EXPECT_EQ(read_file("out"), kRecords + "4;e\n");
  EXPECT_EQ(disk.read_range("out", 6, 5), "2;c\r;");
  EXPECT_EQ(disk.read_range("out", 17, 100), "4;e\n");
  EXPECT_EQ(disk.truncate("out", 6), Status());
  EXPECT_EQ(read_file("out"), "1;a;b\n");
  EXPECT_EQ(disk.remove("out"), Status());
  EXPECT_EQ(disk.length("out"), -ENOENT);
}

TEST(WindowsDisk, TheWorkingDirectoryIsADrivePathTheClientsFolderIsDerivedFrom) {
  TempDir dir;
  std::filesystem::create_directories("data/slots/4");
  std::filesystem::current_path("data/slots/4");
  SystemDisk disk;
  const std::string working = disk.working_dir();
  ASSERT_GE(working.size(), 3u);
  EXPECT_EQ(working.substr(1, 2), ":\\") << working;
  EXPECT_EQ(derive_boinc_dir(working),
            std::filesystem::canonical(dir.path()).generic_string() + "/data");
}

// A small program that ends with status 7 stands in for gpu_detect; a missing program cannot be
// started.
TEST(WindowsProgramLaunch, StartsAProgramByAPathWithForwardSlashesAndWaits) {
  TempDir dir;
  std::filesystem::create_directories("sub");
  std::filesystem::copy_file(EXITS_WITH_7_PROGRAM, "sub/gpu_detect.exe");
  EXPECT_EQ(run_program_and_wait("./sub/gpu_detect.exe"), 7);
  EXPECT_EQ(run_program_and_wait("./sub/missing.exe"), -1);
  EXPECT_EQ(resolve_program_path(kGpuDetectProgram), "./gpu_detect.exe");
}

TEST(WindowsProcesses, OwnIdRunsAndAnIdNoProcessHoldsIsGone) {
  EXPECT_FALSE(process_gone(own_process_id()));
  EXPECT_TRUE(process_gone(0x7FFFFFF0));
}

}  // namespace
}  // namespace collector
