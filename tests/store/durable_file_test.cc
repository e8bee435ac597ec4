/*
 * Checks that replacing a file through a temporary one leaves the target with either its whole old
 * content or its whole new content. Plain runs cover success, a table of injected faults stops the
 * replacement at each step, and the last tests provoke real system errors. The tests use relative
 * paths, so a TempDir has to exist before the first file is written.
 */
#include "store/durable_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace collector {
namespace {

// The two texts differ in length as well as wording, so a target that was cut short or only partly
// overwritten matches neither.
const std::string kOld = "old content, whole\n";
const std::string kNew = "new content, longer than the old one, whole\n";

TEST(DurableFile, ReplacesTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  write_file("target", kOld);
  DurableStatus status = replace_file("target.tmp", "target", kNew);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.error, 0);
  EXPECT_EQ(read_file("target"), kNew);
  EXPECT_FALSE(file_exists("target.tmp"));
}

TEST(DurableFile, CreatesAMissingTarget) {
  TempDir dir;
  EXPECT_TRUE(replace_file("target.tmp", "target", kNew).ok());
  EXPECT_EQ(read_file("target"), kNew);
}

TEST(DurableFile, EmptyContentGivesAnEmptyFile) {
  TempDir dir;
  write_file("target", kOld);
  EXPECT_TRUE(replace_file("target.tmp", "target", "").ok());
  EXPECT_TRUE(file_exists("target"));
  EXPECT_EQ(read_file("target"), "");
}

// A step that fails or where the process dies, and what the temporary file then holds.
struct FaultCase {
  const char* name;
  // The second member tells a step that fails and is cleaned up after (false) from a process that
  // dies there (true), which leaves the temporary file as it was at that moment.
  InjectedFault fault;
  bool temp_left;
  std::string temp_content;
};

// A crash in the write leaves half the content: kNew has 44 bytes, so the first 22 remain. From
// the sync on, the temporary file holds all of it, yet the target is still the old one because
// only the rename changes it. These rows use kNew, which must therefore be defined above them.
const FaultCase kFaultCases[] = {
    {"CreateFails", {DurableStep::kCreate, false}, false, ""},
    {"WriteFails", {DurableStep::kWrite, false}, false, ""},
    {"SyncFails", {DurableStep::kSync, false}, false, ""},
    {"CloseFails", {DurableStep::kClose, false}, false, ""},
    {"RenameFails", {DurableStep::kRename, false}, false, ""},
    {"CrashAfterCreate", {DurableStep::kCreate, true}, true, ""},
    {"CrashInWrite", {DurableStep::kWrite, true}, true, kNew.substr(0, kNew.size() / 2)},
    {"CrashBeforeSync", {DurableStep::kSync, true}, true, kNew},
    {"CrashInClose", {DurableStep::kClose, true}, true, kNew},
    {"CrashBeforeRename", {DurableStep::kRename, true}, true, kNew},
};

class DurableFault : public testing::TestWithParam<FaultCase> {};

// An injected crash returns to the test like a failure does, with the step it stopped at and EIO
// as the error, so both kinds of case share these checks.
TEST_P(DurableFault, TargetKeepsItsWholeOldContent) {
  TempDir dir;
  write_file("target", kOld);
  const FaultCase& c = GetParam();
  DurableStatus status = replace_file("target.tmp", "target", kNew, c.fault);
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.failed_step, c.fault.step);
  EXPECT_EQ(status.error, EIO);
  EXPECT_EQ(read_file("target"), kOld);
  EXPECT_EQ(file_exists("target.tmp"), c.temp_left);
  if (c.temp_left) {
    EXPECT_EQ(read_file("target.tmp"), c.temp_content);
  }
}

TEST_P(DurableFault, MissingTargetStaysMissing) {
  TempDir dir;
  // The status is left unread here; the test above checks it for the same faults.
  replace_file("target.tmp", "target", kNew, GetParam().fault);
  EXPECT_FALSE(file_exists("target"));
}

INSTANTIATE_TEST_SUITE_P(Steps, DurableFault, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(DurableFile, CrashLeftoverIsReplacedByTheNextWrite) {
  TempDir dir;
  write_file("target", kOld);
  // Leaves the first 22 bytes behind. The next write must start the temporary file afresh:
  // refusing an existing file would block it, and appending would give 66 bytes.
  replace_file("target.tmp", "target", kNew, {DurableStep::kWrite, true});
  ASSERT_TRUE(file_exists("target.tmp"));
  EXPECT_TRUE(replace_file("target.tmp", "target", kNew).ok());
  EXPECT_EQ(read_file("target"), kNew);
  EXPECT_FALSE(file_exists("target.tmp"));
}

TEST(DurableFile, RealCreateFailureReportsTheSystemError) {
  TempDir dir;
  write_file("target", kOld);
  // The temporary file's folder does not exist, so the very first step fails and the target is
  // never reached.
  DurableStatus status = replace_file("missing/target.tmp", "target", kNew);
  EXPECT_EQ(status.failed_step, DurableStep::kCreate);
  EXPECT_EQ(status.error, ENOENT);
  EXPECT_EQ(read_file("target"), kOld);
}

TEST(DurableFile, RealRenameFailureRemovesTheTemporaryFile) {
  TempDir dir;
  // A file cannot be renamed over a folder, so every step before the rename succeeds and the
  // cleanup has a complete temporary file to remove.
  std::filesystem::create_directories("target/inside");
  DurableStatus status = replace_file("target.tmp", "target", kNew);
  EXPECT_EQ(status.failed_step, DurableStep::kRename);
  EXPECT_EQ(status.error, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory("target/inside"));
  EXPECT_FALSE(file_exists("target.tmp"));
}

TEST(DurableFile, TargetInAnotherFolder) {
  TempDir dir;
  std::filesystem::create_directory("sub");
  write_file("sub/target", kOld);
  // The temporary file lies in the working folder, not beside the target, so the rename has to
  // cross folders.
  EXPECT_TRUE(replace_file("temp", "sub/target", kNew).ok());
  EXPECT_EQ(read_file("sub/target"), kNew);
  EXPECT_FALSE(file_exists("temp"));
}

}  // namespace
}  // namespace collector
