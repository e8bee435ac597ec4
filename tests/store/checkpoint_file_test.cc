#include "store/checkpoint_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "platform/system_disk.h"
#include "support/fake_disk.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

const std::string kOldCheckpoint = "3\n1699999000\n1699998000\n";
const std::string kNewCheckpoint = "12\n1700000000\n1700000100\n";
const CheckpointCounters kCounters{12, 1700000000};
constexpr int64_t kRunStart = 1700000100;

TEST(WriteCheckpoint, WritesThreeDecimalLinesThroughTemp) {
  TempDir dir;
  SystemDisk disk;
  EXPECT_EQ(write_checkpoint(disk, "checkpoint", kCounters, kRunStart), Status());
  EXPECT_EQ(read_file("checkpoint"), kNewCheckpoint);
  EXPECT_FALSE(file_exists("temp"));
}

TEST(WriteCheckpoint, ReplacesAnEarlierCheckpoint) {
  TempDir dir;
  SystemDisk disk;
  write_file("checkpoint", kOldCheckpoint);
  const CheckpointCounters extremes{0, -1};
  EXPECT_EQ(write_checkpoint(disk, "checkpoint", extremes, std::numeric_limits<int32_t>::max()),
            Status());
  EXPECT_EQ(read_file("checkpoint"), "0\n-1\n2147483647\n");
}

TEST(WriteCheckpoint, TempThatCannotBeCreatedTouchesNothing) {
  TempDir dir;
  SystemDisk disk;
  write_file("checkpoint", kOldCheckpoint);
  std::filesystem::create_directory("temp");
  // A folder cannot be opened as a file: EISDIR on Linux, EACCES on Windows.
#ifdef _WIN32
  EXPECT_EQ(write_checkpoint(disk, "checkpoint", kCounters, kRunStart), Status::from_errno(EACCES));
#else
  EXPECT_EQ(write_checkpoint(disk, "checkpoint", kCounters, kRunStart), Status::from_errno(EISDIR));
#endif
  EXPECT_EQ(read_file("checkpoint"), kOldCheckpoint);
  EXPECT_TRUE(std::filesystem::is_directory("temp"));
}

TEST(WriteCheckpoint, FailedRenameReturnsItsErrnoAndRemovesTemp) {
  TempDir dir;
  SystemDisk disk;
  EXPECT_EQ(write_checkpoint(disk, "no_such_folder/checkpoint", kCounters, kRunStart),
            Status::from_errno(ENOENT));
  EXPECT_FALSE(file_exists("temp"));
}

// Every step of the replacement failing on a disk that reports it: a full disk while writing
// or syncing, a permission error at the rename. Each reports its own errno; the old checkpoint
// stays whole and no "temp" is left behind.
TEST(WriteCheckpoint, AFailingStepKeepsTheOldCheckpoint) {
  const struct {
    FakeDisk::Call call;
    int error;
    int status;
  } cases[] = {{FakeDisk::Call::kCreate, EACCES, EACCES},
               {FakeDisk::Call::kWrite, ENOSPC, ENOSPC},
               {FakeDisk::Call::kSync, EIO, EIO},
               {FakeDisk::Call::kRename, EPERM, EPERM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    FakeDisk disk;
    disk.short_writes = true;
    disk.files["checkpoint"] = kOldCheckpoint;
    disk.fail(c.call, "temp", c.error);
    EXPECT_EQ(write_checkpoint(disk, "checkpoint", kCounters, kRunStart),
              Status::from_errno(c.status));
    EXPECT_EQ(disk.files, (std::map<std::string, std::string>{{"checkpoint", kOldCheckpoint}}));
  }
}

// A restart takes up the cycle count and the cycle start; the start of the process that wrote
// the file is no counter of the next one.
TEST(WriteCheckpoint, ReadsBackTheCountersARestartTakesUp) {
  FakeDisk disk;
  ASSERT_EQ(write_checkpoint(disk, "checkpoint", kCounters, kRunStart), Status());
  std::optional<CheckpointCounters> read = read_checkpoint(disk.files["checkpoint"]);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->cycle_count, 12);
  EXPECT_EQ(read->last_cycle_time, 1700000000);
}

// The counters of every year, written and read back: the texts up to 2038 are the ones the
// checkpoint always had, and later times keep their whole value.
TEST(WriteCheckpoint, TimesOfEveryYearReadBackExactly) {
  const struct {
    const char* year;
    CheckpointCounters counters;
    int64_t run_start_time;
    std::string text;
  } cases[] = {
      {"2026", {12, 1767225600}, 1767225000, "12\n1767225600\n1767225000\n"},
      {"the last second of 32 bits", {1, 2147483647}, 2147483600, "1\n2147483647\n2147483600\n"},
      {"2040", {12, 2208988800}, 2208988200, "12\n2208988800\n2208988200\n"},
      {"the 64-bit limits",
       {std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max()},
       std::numeric_limits<int64_t>::min(),
       "2147483647\n9223372036854775807\n-9223372036854775808\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    FakeDisk disk;
    ASSERT_EQ(write_checkpoint(disk, "checkpoint", c.counters, c.run_start_time), Status());
    EXPECT_EQ(disk.files["checkpoint"], c.text);
    std::optional<CheckpointCounters> read = read_checkpoint(disk.files["checkpoint"]);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->cycle_count, c.counters.cycle_count);
    EXPECT_EQ(read->last_cycle_time, c.counters.last_cycle_time);
  }
}

struct ReadCase {
  const char* name;
  std::string content;
  bool whole;
  int32_t cycle_count;
  int64_t last_cycle_time;
};

const ReadCase kReadCases[] = {
    {"Written", "12\n1700000000\n1700000100\n", true, 12, 1700000000},
    {"NoFinalLineFeed", "1\n2\n3", true, 1, 2},
    {"TextAfterATabIsIgnored", "7\tx\n8\t\n9\t9\n", true, 7, 8},
    {"NumberStopsAtTheFirstNonDigit", "4abc\n5 6\n6\n", true, 4, 5},
    {"MoreLinesAreIgnored", "1\n2\n3\n4\n", true, 1, 2},
    {"NegativeValues", "-1\n-2\n-3\n", true, -1, -2},
    {"CountSaturatesTo32BitsTimesDoNot", "99999999999\n-99999999999\n99999999999\n", true,
     std::numeric_limits<int32_t>::max(), -99999999999},
    {"TimesSaturateTo64Bits",
     "-99999999999999999999\n99999999999999999999\n-99999999999999999999\n", true,
     std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::max()},
    {"EmptyFile", "", false, 0, 0},
    {"TwoLines", "12\n1700000000\n", false, 0, 0},
    {"NotANumber", "abc\n1\n2\n", false, 0, 0},
    {"TabFirst", "12\n\t1700000000\n1700000100\n", false, 0, 0},
    {"EmptyLine", "12\n\n1700000100\n", false, 0, 0},
    // The third line is read for its number alone: a file without it is still damaged.
    {"ThirdLineNotANumber", "12\n1700000000\nx\n", false, 0, 0},
    // The restore reads lines into a 1000-byte buffer: a longer line is read as two.
    {"LongLineReadInTwo", std::string(1000, '7') + "\n5\n", true,
     std::numeric_limits<int32_t>::max(), 7},
    {"NulEndsALine",
     std::string("1\0"
                 "9\n2\n3\n",
                 8),
     true, 1, 2},
};

class CheckpointRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CheckpointRead, GivesTheCountersOrAFreshStart) {
  const ReadCase& c = GetParam();
  std::optional<CheckpointCounters> read = read_checkpoint(c.content);
  ASSERT_EQ(read.has_value(), c.whole);
  if (!read) return;
  EXPECT_EQ(read->cycle_count, c.cycle_count);
  EXPECT_EQ(read->last_cycle_time, c.last_cycle_time);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckpointRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace collector
