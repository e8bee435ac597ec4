// The commit of a cycle: "out" flushed, then the cache with its commit mark, then the checkpoint
// (through "temp", into the file the logical name "checkpoint" resolves to). A failed step stops
// the commit and is reported once per stretch of failures; the next commit writes it all.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/system_disk.h"
#include "run/collector.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

const std::string kOldCheckpoint = "3\n1699999000\n1699998000\n";
const std::string kOldCache = "Delai\tr0\told\nLast_new_wu\t5\n";
const std::string kNewCheckpoint = "12\n1700000000\n1700000100\n";

void set_counters(Collector& c) {
  c.cycle_count = 12;
  c.last_cycle_time = 1700000000;
  c.run_start_time = 1700000100;
  c.settings.cache_path = "cache";
  c.tables.Result["r1"] = "identity";
  c.tables.Last_new_wu = 1700000000;
}

class CommitRun : public testing::Test {
 protected:
  CommitRun() : c(platform, disk) { set_counters(c); }

  TempDir dir;
  FakePlatform platform;
  SystemDisk disk;
  Collector c;
};

TEST_F(CommitRun, FlushesTheOutputThenWritesTheCacheWithItsMarkThenTheCheckpoint) {
  ASSERT_EQ(c.out.open(disk, "out", true), Status());
  c.out.printf("a record\n");
  EXPECT_EQ(commit_run(c, false), Status());
  EXPECT_EQ(read_file("out"), "a record\n");
  EXPECT_EQ(read_file("cache"),
            "Result\tr1\tidentity\nLast_new_wu\t1700000000\n"
            "Commit\tout\t12 1700000000 9 cycle\n");
  EXPECT_EQ(read_file("checkpoint"), kNewCheckpoint);
  EXPECT_FALSE(file_exists("temp"));
  EXPECT_EQ(platform.diagnostics_text(), "");

  c.out.printf("the summary\n");
  EXPECT_EQ(commit_run(c, true), Status());
  EXPECT_EQ(read_file("cache"),
            "Result\tr1\tidentity\nLast_new_wu\t1700000000\n"
            "Commit\tout\t12 1700000000 21 end\n");
}

TEST_F(CommitRun, SoftLinkReplacesTheLinkedFileAndKeepsTheLink) {
  const std::string link = "<soft_link>linked/real_checkpoint</soft_link>\n";
  std::filesystem::create_directory("linked");
  write_file("checkpoint", link);
  write_file("linked/real_checkpoint", kOldCheckpoint);
  EXPECT_EQ(commit_run(c, false), Status());
  EXPECT_EQ(read_file("checkpoint"), link);
  EXPECT_EQ(read_file("linked/real_checkpoint"), kNewCheckpoint);
  EXPECT_FALSE(file_exists("temp"));
}

TEST_F(CommitRun, SoftLinkIsResolvedAnewAtEveryCheckpoint) {
  std::filesystem::create_directory("linked");
  write_file("checkpoint", "<soft_link>linked/first</soft_link>\n");
  ASSERT_EQ(commit_run(c, false), Status());
  write_file("checkpoint", "<soft_link>linked/second</soft_link>\n");
  c.cycle_count = 13;
  ASSERT_EQ(commit_run(c, false), Status());
  EXPECT_EQ(read_file("linked/first"), kNewCheckpoint);
  EXPECT_EQ(read_file("linked/second"), "13\n1700000000\n1700000100\n");
}

// Each step refused in turn, on a disk that keeps refusing it for two commits and then takes
// it: the steps after the failed one are not taken, the real error is said once for the
// stretch, and the commit after it writes everything, the records in their order.
TEST(CommitRunFailures, AFailedStepStopsTheCommitUntilTheDiskTakesItAgain) {
  struct Case {
    const char* name;
    FakeDisk::Call call;
    const char* path;
    int error;
    const char* message;
    bool cache_written;  // by the failing commits
  };
  const Case cases[] = {
      {"out refused", FakeDisk::Call::kAppend, "out", ENOSPC,
       "PFX: Erreur ecriture out: No space left on device\n", false},
      {"cache temp not created", FakeDisk::Call::kCreate, "", EACCES,
       "PFX: checkpoint failed Permission denied\n", false},
      {"cache temp short write", FakeDisk::Call::kWrite, "", ENOSPC,
       "PFX: checkpoint failed No space left on device\n", false},
      {"checkpoint not renamed", FakeDisk::Call::kRename, "temp", EXDEV,
       "PFX: checkpoint failed Invalid cross-device link\n", true},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    TempDir dir;
    FakePlatform platform;
    FakeDisk disk;
    disk.short_writes = true;
    Collector c(platform, disk);
    set_counters(c);
    c.settings.cache_path = "/p/cache";
    disk.files["/p/cache"] = kOldCache;
    disk.files["checkpoint"] = kOldCheckpoint;
    ASSERT_EQ(c.out.open(disk, "out", true), Status());
    c.out.printf("first\n");
    ASSERT_EQ(commit_run(c, false), Status());
    const std::string first_cache = disk.files["/p/cache"];

    // Only the cache's temporary file for the cache steps: "temp" is the checkpoint's.
    std::string path = one.path;
    if (path.empty()) path = "/p/cache.tmp." + std::to_string(getpid());
    disk.fail(one.call, path, one.error, 2);
    c.out.printf("second\n");
    c.cycle_count = 13;
    EXPECT_EQ(commit_run(c, false), Status::from_errno(one.error));
    c.out.printf("third\n");
    c.cycle_count = 14;
    EXPECT_EQ(commit_run(c, false), Status::from_errno(one.error));
    EXPECT_EQ(platform.diagnostics_text(), one.message);
    EXPECT_EQ(disk.files["checkpoint"], kNewCheckpoint);
    if (one.cache_written) {
      EXPECT_EQ(disk.files["/p/cache"],
                "Result\tr1\tidentity\nLast_new_wu\t1700000000\n"
                "Commit\tout\t14 1700000000 19 cycle\n");
    } else {
      EXPECT_EQ(disk.files["/p/cache"], first_cache);
    }
    EXPECT_EQ(disk.files.count("temp"), 0u);
    EXPECT_EQ(disk.files.count("/p/cache.tmp." + std::to_string(getpid())), 0u);

    c.out.printf("fourth\n");
    c.cycle_count = 15;
    EXPECT_EQ(commit_run(c, false), Status());
    EXPECT_EQ(disk.files["out"], "first\nsecond\nthird\nfourth\n");
    EXPECT_EQ(disk.files["/p/cache"],
              "Result\tr1\tidentity\nLast_new_wu\t1700000000\n"
              "Commit\tout\t15 1700000000 26 cycle\n");
    EXPECT_EQ(disk.files["checkpoint"], "15\n1700000000\n1700000100\n");
    EXPECT_EQ(platform.diagnostics_text(), one.message);
    EXPECT_EQ(platform.checkpoints_completed, 0);  // the driver's to tell
  }
}

// A refused append whose part in "out" cannot be cut away at once either: the cut is owed, and
// the next flush makes it before it writes, or fails with the cut's own error. The stretch is
// said once, by its first error, and the records land whole, in their place.
TEST(CommitRunFailures, APartThatCouldNotBeCutAwayIsCutBeforeTheRecordsAreWrittenAgain) {
  FakePlatform platform;
  FakeDisk disk;
  disk.short_writes = true;
  Collector c(platform, disk);
  set_counters(c);
  ASSERT_EQ(c.out.open(disk, "out", true), Status());
  c.out.printf("first\n");
  ASSERT_EQ(commit_run(c, false), Status());

  disk.fail(FakeDisk::Call::kAppend, "out", ENOSPC, 1);
  disk.fail(FakeDisk::Call::kTruncate, "out", EIO, 2);
  c.out.printf("second\n");
  EXPECT_EQ(commit_run(c, false), Status::from_errno(ENOSPC));
  EXPECT_EQ(disk.files["out"], "first\nsec");
  EXPECT_EQ(commit_run(c, false), Status::from_errno(EIO));
  EXPECT_EQ(disk.files["out"], "first\nsec");
  EXPECT_EQ(disk.files["cache"],
            "Result\tr1\tidentity\nLast_new_wu\t1700000000\nCommit\tout\t12 1700000000 6 cycle\n");

  EXPECT_EQ(commit_run(c, false), Status());
  EXPECT_EQ(disk.files["out"], "first\nsecond\n");
  EXPECT_EQ(disk.files["cache"],
            "Result\tr1\tidentity\nLast_new_wu\t1700000000\nCommit\tout\t12 1700000000 13 cycle\n");
  EXPECT_EQ(platform.diagnostics_text(), "PFX: Erreur ecriture out: No space left on device\n");
}

}  // namespace
}  // namespace collector
