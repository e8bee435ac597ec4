// A checkpoint of the run: the counters through "temp" into the file the logical name
// "checkpoint" resolves to, then the cache, in this order.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/linux_disk.h"
#include "run/collector.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

const std::string kOldCheckpoint = "3\n1699999000\n1699998000\n";
const std::string kOldCache = "Delai\tr0\told\nLast_new_wu\t5\n";
// One counter a line: cycle_count, last_cycle_time, run_start_time, with the values the fixture
// sets.
const std::string kNewCheckpoint = "12\n1700000000\n1700000100\n";

// The order of the members matters: the folder exists before anything is written, and platform and
// disk are built before the collector that receives them and destroyed after it.
class SaveCheckpoint : public testing::Test {
 protected:
  SaveCheckpoint() : c(platform, disk) {
    c.cycle_count = 12;
    c.last_cycle_time = 1700000000;
    c.run_start_time = 1700000100;
    c.settings.cache_path = "cache";
    c.tables.Result["r1"] = "identity";
    c.tables.Last_new_wu = 1700000000;
  }

  TempDir dir;
  FakePlatform platform;
  LinuxDisk disk;
  Collector c;
};

// The absence of "temp" at the end shows that it was moved into place, not copied.
TEST_F(SaveCheckpoint, WritesTheCountersThenTheCache) {
  EXPECT_EQ(save_checkpoint(c), 0);
  EXPECT_EQ(read_file("checkpoint"), kNewCheckpoint);
  EXPECT_EQ(read_file("cache"), "Result\tr1\tidentity\nLast_new_wu\t1700000000\n");
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(SaveCheckpoint, SoftLinkReplacesTheLinkedFileAndKeepsTheLink) {
  // The file named "checkpoint" holds only this text, so the counters must go to the path inside
  // it and the text must survive.
  const std::string link = "<soft_link>linked/real_checkpoint</soft_link>\n";
  std::filesystem::create_directory("linked");
  write_file("checkpoint", link);
  write_file("linked/real_checkpoint", kOldCheckpoint);
  EXPECT_EQ(save_checkpoint(c), 0);
  EXPECT_EQ(read_file("checkpoint"), link);
  EXPECT_EQ(read_file("linked/real_checkpoint"), kNewCheckpoint);
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(SaveCheckpoint, SoftLinkIsResolvedAnewAtEveryCheckpoint) {
  std::filesystem::create_directory("linked");
  write_file("checkpoint", "<soft_link>linked/first</soft_link>\n");
  ASSERT_EQ(save_checkpoint(c), 0);
  write_file("checkpoint", "<soft_link>linked/second</soft_link>\n");
  // A different count tells the two saves apart: the first target must keep 12 while the second
  // gets 13.
  c.cycle_count = 13;
  ASSERT_EQ(save_checkpoint(c), 0);
  EXPECT_EQ(read_file("linked/first"), kNewCheckpoint);
  EXPECT_EQ(read_file("linked/second"), "13\n1700000000\n1700000100\n");
}

TEST_F(SaveCheckpoint, TempThatCannotBeCreatedTouchesNothing) {
  write_file("checkpoint", kOldCheckpoint);
  write_file("cache", kOldCache);
  // A folder of that name keeps the file "temp" from being created, so the save stops with 1
  // before either old file is touched.
  std::filesystem::create_directory("temp");
  EXPECT_EQ(save_checkpoint(c), 1);
  EXPECT_EQ(read_file("checkpoint"), kOldCheckpoint);
  EXPECT_EQ(read_file("cache"), kOldCache);
}

TEST_F(SaveCheckpoint, FailedRenameReturnsErrnoAndLeavesCheckpointAndCache) {
  // "temp" can be written here, but its rename into a missing folder fails. The result is then the
  // errno, not 1, the cache is not attempted and "temp" is removed.
  const std::string link = "<soft_link>no_such_folder/checkpoint</soft_link>\n";
  write_file("checkpoint", link);
  write_file("cache", kOldCache);
  EXPECT_EQ(save_checkpoint(c), ENOENT);
  EXPECT_EQ(read_file("checkpoint"), link);
  EXPECT_EQ(read_file("cache"), kOldCache);
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(SaveCheckpoint, CacheThatCannotBeWrittenReturnsOneWithCheckpointReplaced) {
  write_file("checkpoint", kOldCheckpoint);
  // Only the cache fails, after the counters are already in place. They are not rolled back, so a
  // result of 1 does not mean that the checkpoint is unchanged.
  c.settings.cache_path = "no_such_folder/cache";
  EXPECT_EQ(save_checkpoint(c), 1);
  EXPECT_EQ(read_file("checkpoint"), kNewCheckpoint);
}

}  // namespace
}  // namespace collector
