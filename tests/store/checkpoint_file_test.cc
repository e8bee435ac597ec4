#include "store/checkpoint_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "store/cache_file.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

const std::string kOldCheckpoint = "3\n1699999000\n1699998000\n";
const std::string kOldCache = "Delai\tr0\told\nLast_new_wu\t5\n";
const std::string kNewCheckpoint = "12\n1700000000\n1700000100\n";

class CheckpointFile : public testing::Test {
 protected:
  CheckpointFile() : c(platform) {
    c.cycle_count = 12;
    c.last_cycle_time = 1700000000;
    c.run_start_time = 1700000100;
    c.settings.cache_path = "cache";
    c.tables.Result["r1"] = "identity";
    c.tables.Last_new_wu = 1700000000;
  }

  TempDir dir;
  FakePlatform platform;
  Collector c;
};

TEST_F(CheckpointFile, WritesThreeDecimalLinesThenTheCache) {
  EXPECT_EQ(write_checkpoint(c), 0);
  EXPECT_EQ(read_file("checkpoint"), kNewCheckpoint);
  EXPECT_EQ(read_file("cache"), "Result\tr1\tidentity\nLast_new_wu\t1700000000\n");
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(CheckpointFile, ReplacesAnEarlierCheckpoint) {
  write_file("checkpoint", kOldCheckpoint);
  c.cycle_count = 0;
  c.last_cycle_time = -1;
  c.run_start_time = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(write_checkpoint(c), 0);
  EXPECT_EQ(read_file("checkpoint"), "0\n-1\n2147483647\n");
}

TEST_F(CheckpointFile, SoftLinkReplacesTheLinkedFileAndKeepsTheLink) {
  const std::string link = "<soft_link>linked/real_checkpoint</soft_link>\n";
  std::filesystem::create_directory("linked");
  write_file("checkpoint", link);
  write_file("linked/real_checkpoint", kOldCheckpoint);
  EXPECT_EQ(write_checkpoint(c), 0);
  EXPECT_EQ(read_file("checkpoint"), link);
  EXPECT_EQ(read_file("linked/real_checkpoint"), kNewCheckpoint);
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(CheckpointFile, SoftLinkIsResolvedAnewAtEveryCheckpoint) {
  std::filesystem::create_directory("linked");
  write_file("checkpoint", "<soft_link>linked/first</soft_link>\n");
  ASSERT_EQ(write_checkpoint(c), 0);
  write_file("checkpoint", "<soft_link>linked/second</soft_link>\n");
  c.cycle_count = 13;
  ASSERT_EQ(write_checkpoint(c), 0);
  EXPECT_EQ(read_file("linked/first"), kNewCheckpoint);
  EXPECT_EQ(read_file("linked/second"), "13\n1700000000\n1700000100\n");
}

TEST_F(CheckpointFile, TempThatCannotBeCreatedTouchesNothing) {
  write_file("checkpoint", kOldCheckpoint);
  write_file("cache", kOldCache);
  std::filesystem::create_directory("temp");
  EXPECT_EQ(write_checkpoint(c), 1);
  EXPECT_EQ(read_file("checkpoint"), kOldCheckpoint);
  EXPECT_EQ(read_file("cache"), kOldCache);
  EXPECT_TRUE(std::filesystem::is_directory("temp"));
}

TEST_F(CheckpointFile, FailedRenameReturnsErrnoAndLeavesCheckpointAndCache) {
  const std::string link = "<soft_link>no_such_folder/checkpoint</soft_link>\n";
  write_file("checkpoint", link);
  write_file("cache", kOldCache);
  EXPECT_EQ(write_checkpoint(c), ENOENT);
  EXPECT_EQ(read_file("checkpoint"), link);
  EXPECT_EQ(read_file("cache"), kOldCache);
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(CheckpointFile, CacheThatCannotBeWrittenReturnsOneWithCheckpointReplaced) {
  write_file("checkpoint", kOldCheckpoint);
  c.settings.cache_path = "no_such_folder/cache";
  EXPECT_EQ(write_checkpoint(c), 1);
  EXPECT_EQ(read_file("checkpoint"), kNewCheckpoint);
}

TEST_F(CheckpointFile, ReadsBackWhatWasWritten) {
  ASSERT_EQ(write_checkpoint(c), 0);
  FILE* file = fopen("checkpoint", "r");
  ASSERT_NE(file, nullptr);
  int32_t cycles = -1, last = -1, start = -1;
  EXPECT_TRUE(read_checkpoint(file, cycles, last, start));
  fclose(file);
  EXPECT_EQ(cycles, 12);
  EXPECT_EQ(last, 1700000000);
  EXPECT_EQ(start, 1700000100);
}

struct ReadCase {
  const char* name;
  std::string content;
  bool whole;
  int32_t cycle_count, last_cycle_time, run_start_time;
};

const ReadCase kReadCases[] = {
    {"Written", "12\n1700000000\n1700000100\n", true, 12, 1700000000, 1700000100},
    {"NoFinalLineFeed", "1\n2\n3", true, 1, 2, 3},
    {"TextAfterATabIsIgnored", "7\tx\n8\t\n9\t9\n", true, 7, 8, 9},
    {"NumberStopsAtTheFirstNonDigit", "4abc\n5 6\n6\n", true, 4, 5, 6},
    {"MoreLinesAreIgnored", "1\n2\n3\n4\n", true, 1, 2, 3},
    {"NegativeValues", "-1\n-2\n-3\n", true, -1, -2, -3},
    {"SaturatesTo32Bits", "99999999999\n-99999999999\n0\n", true,
     std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), 0},
    {"EmptyFile", "", false, 0, 0, 0},
    {"TwoLines", "12\n1700000000\n", false, 0, 0, 0},
    {"NotANumber", "abc\n1\n2\n", false, 0, 0, 0},
    {"TabFirst", "12\n\t1700000000\n1700000100\n", false, 0, 0, 0},
    {"EmptyLine", "12\n\n1700000100\n", false, 0, 0, 0},
};

class CheckpointRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CheckpointRead, GivesTheCountersOrAFreshStart) {
  TempDir dir;
  const ReadCase& c = GetParam();
  write_file("checkpoint", c.content);
  FILE* file = fopen("checkpoint", "r");
  ASSERT_NE(file, nullptr);
  int32_t cycles = -1, last = -1, start = -1;
  EXPECT_EQ(read_checkpoint(file, cycles, last, start), c.whole);
  fclose(file);
  EXPECT_EQ(cycles, c.cycle_count);
  EXPECT_EQ(last, c.last_cycle_time);
  EXPECT_EQ(start, c.run_start_time);
}

INSTANTIATE_TEST_SUITE_P(Files, CheckpointRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace collector
