// The real disk: crash-safe replacement with real failures of the system (a missing folder, a
// folder in the way, a file size limit that makes writes fail as a full disk does), appends, and
// the measures the collector takes.
#include "platform/system_disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "error_numbers.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

const std::string kOld = "old content, whole\n";
const std::string kNew = "new content, longer than the old one, whole\n";

TEST(SystemDiskReplace, ReplacesTheTargetAndRemovesTheTemporaryFile) {
  TempDir dir;
  SystemDisk disk;
  write_file("target", kOld);
  DurableStatus status = disk.replace_file("target.tmp", "target", kNew);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(status.status, Status());
  EXPECT_EQ(read_file("target"), kNew);
  EXPECT_FALSE(file_exists("target.tmp"));
}

TEST(SystemDiskReplace, CreatesAMissingTargetAndKeepsEmptyContent) {
  TempDir dir;
  SystemDisk disk;
  EXPECT_TRUE(disk.replace_file("target.tmp", "target", kNew).ok());
  EXPECT_EQ(read_file("target"), kNew);
  EXPECT_TRUE(disk.replace_file("target.tmp", "target", "").ok());
  EXPECT_TRUE(file_exists("target"));
  EXPECT_EQ(read_file("target"), "");
}

TEST(SystemDiskReplace, LeftoverOfAKilledWriterIsReplaced) {
  TempDir dir;
  SystemDisk disk;
  write_file("target", kOld);
  write_file("target.tmp", kNew.substr(0, kNew.size() / 2));
  EXPECT_TRUE(disk.replace_file("target.tmp", "target", kNew).ok());
  EXPECT_EQ(read_file("target"), kNew);
  EXPECT_FALSE(file_exists("target.tmp"));
}

TEST(SystemDiskReplace, CreateFailureReportsTheSystemError) {
  TempDir dir;
  SystemDisk disk;
  write_file("target", kOld);
  DurableStatus status = disk.replace_file("missing/target.tmp", "target", kNew);
  EXPECT_EQ(status.failed_step, DurableStep::kCreate);
  EXPECT_EQ(status.status, Status::from_errno(ENOENT));
  EXPECT_EQ(read_file("target"), kOld);
}

TEST(SystemDiskReplace, RenameFailureRemovesTheTemporaryFile) {
  TempDir dir;
  SystemDisk disk;
  std::filesystem::create_directories("target/inside");
  DurableStatus status = disk.replace_file("target.tmp", "target", kNew);
  EXPECT_EQ(status.failed_step, DurableStep::kRename);
  EXPECT_EQ(status.status, Status::from_errno(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory("target/inside"));
  EXPECT_FALSE(file_exists("target.tmp"));
}

TEST(SystemDiskReplace, TargetInAnotherFolder) {
  TempDir dir;
  SystemDisk disk;
  std::filesystem::create_directory("sub");
  write_file("sub/target", kOld);
  EXPECT_TRUE(disk.replace_file("temp", "sub/target", kNew).ok());
  EXPECT_EQ(read_file("sub/target"), kNew);
  EXPECT_FALSE(file_exists("temp"));
}

// A file size limit makes the kernel refuse bytes past it (EFBIG), as a full disk refuses them
// (ENOSPC): a large write fails in fwrite itself, a small one when stdio flushes its buffer.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_;
  sighandler_t previous_;
};

TEST(SystemDiskReplace, WritesRefusedByTheDiskKeepTheOldTarget) {
  const struct {
    const char* what;
    size_t size;
    DurableStep step;
  } cases[] = {{"larger than stdio's buffer", 1 << 20, DurableStep::kWrite},
               {"within stdio's buffer", 100, DurableStep::kSync}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    SystemDisk disk;
    write_file("target", kOld);
    DurableStatus status;
    {
      FileSizeLimit limit(10);
      status = disk.replace_file("target.tmp", "target", std::string(c.size, 'x'));
    }
    EXPECT_EQ(status.failed_step, c.step);
    EXPECT_EQ(status.status, Status::from_errno(EFBIG));
    EXPECT_EQ(read_file("target"), kOld);
    EXPECT_FALSE(file_exists("target.tmp"));
  }
}

TEST(SystemDiskAppend, TruncatesOrAppendsAndEachAppendReachesTheFile) {
  TempDir dir;
  SystemDisk disk;
  write_file("out", "kept\n");
  {
    OpenedAppendFile opened = disk.open_append("out", false);
    ASSERT_EQ(opened.status, Status());
    std::unique_ptr<AppendFile>& file = opened.file;
    EXPECT_EQ(file->append_and_sync("one\n"), Status());
    EXPECT_EQ(read_file("out"), "kept\none\n");
    EXPECT_EQ(file->append_and_sync(""), Status());
  }
  OpenedAppendFile opened = disk.open_append("out", true);
  ASSERT_EQ(opened.status, Status());
  std::unique_ptr<AppendFile>& fresh = opened.file;
  EXPECT_EQ(read_file("out"), "");
  EXPECT_EQ(fresh->append_and_sync("two\n"), Status());
  EXPECT_EQ(read_file("out"), "two\n");
}

// A disk that takes only part of an append (the file size limit stands in for a full disk): the
// real error comes back, the part that reached the file can be cut away, and once there is room
// the same bytes go where the part was, nothing of the failed attempt left over in a buffer.
TEST(SystemDiskAppend, RefusedBytesAreReportedAndCanBeCutAway) {
  TempDir dir;
  SystemDisk disk;
  OpenedAppendFile opened = disk.open_append("out", true);
  ASSERT_EQ(opened.status, Status());
  std::unique_ptr<AppendFile> file = std::move(opened.file);
  ASSERT_EQ(file->append_and_sync("kept\n"), Status());
  {
    FileSizeLimit limit(9);
    EXPECT_EQ(file->append_and_sync("longer than four bytes\n"), Status::from_errno(EFBIG));
  }
  EXPECT_EQ(read_file("out"), "kept\nlong");
  EXPECT_EQ(file->truncate(5), Status());
  EXPECT_EQ(file->append_and_sync("longer than four bytes\n"), Status());
  EXPECT_EQ(read_file("out"), "kept\nlonger than four bytes\n");
  file.reset();
  EXPECT_EQ(read_file("out"), "kept\nlonger than four bytes\n");
  OpenedAppendFile missing = disk.open_append("missing/out", false);
  EXPECT_EQ(missing.file, nullptr);
  EXPECT_EQ(missing.status, Status(ERR_FOPEN, strerror(ERR_FOPEN)));
}

TEST(SystemDisk, MeasuresListsReadsAndCuts) {
  TempDir dir;
  SystemDisk disk;
  std::filesystem::create_directories("tree/sub");
  write_file("tree/a", std::string(1000, 'a'));
  write_file("tree/sub/b", std::string(24, 'b'));
  EXPECT_EQ(disk.file_size("tree/a"), 1000.0);
  EXPECT_EQ(disk.file_size("tree/none"), std::nullopt);
  EXPECT_EQ(disk.tree_size("tree"), 1024.0);
  EXPECT_EQ(disk.tree_size("no-tree"), std::nullopt);
  EXPECT_TRUE(disk.exists("tree/sub"));
  EXPECT_FALSE(disk.exists("tree/none"));
  std::vector<std::string> names = disk.list("tree");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "sub"}));
  EXPECT_TRUE(disk.list("no-tree").empty());

  write_file("file", std::string("0123\0"
                                 "56789",
                                 10));
  EXPECT_EQ(disk.read_file("file"), std::string("0123\0"
                                                "56789",
                                                10));
  EXPECT_EQ(disk.read_file("none"), std::nullopt);
  EXPECT_EQ(disk.read_range("file", 6, 3), "678");
  EXPECT_EQ(disk.read_range("file", 8, 10), "89");
  EXPECT_EQ(disk.length("file"), 10);
  EXPECT_EQ(disk.length("none"), -ENOENT);
  EXPECT_EQ(disk.truncate("file", 4), Status());
  EXPECT_EQ(read_file("file"), "0123");
  EXPECT_EQ(disk.remove("file"), Status());
  EXPECT_EQ(disk.remove("file"), Status::from_errno(ENOENT));
  EXPECT_EQ(disk.working_dir(), std::filesystem::current_path().string());
}

// Reading a file over a text: whatever the text held before, it ends as the file's bytes, past
// the reading buffer's size too, and a file whose size the system does not tell is read whole.
struct ReadIntoCase {
  const char* label;
  std::string held;
  std::string content;
};

std::string pattern(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i * 7 % 26);
  return text;
}

TEST(SystemDisk, ReadsAFileOverWhatATextHeld) {
  const ReadIntoCase cases[] = {
      {"empty text, short file", "", "0123456789"},
      {"longer text, shorter file", std::string(5000, 'x'), "short"},
      {"text, empty file", "what was held", ""},
      {"file over several buffers", "held", pattern(3 * 65536 + 17)},
      {"file with a zero byte", "", std::string("ab\0cd", 5)},
  };
  TempDir dir;
  SystemDisk disk;
  for (const ReadIntoCase& c : cases) {
    SCOPED_TRACE(c.label);
    write_file("file", c.content);
    std::string text = c.held;
    EXPECT_TRUE(disk.read_file_into("file", text));
    EXPECT_EQ(text, c.content);
  }
  std::string text = "held";
  EXPECT_FALSE(disk.read_file_into("none", text));

  // The system tells a size of 0 for its own files; what they hold is read all the same.
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(std::filesystem::file_size("/proc/self/cmdline"), 0u);
  EXPECT_TRUE(disk.read_file_into("/proc/self/cmdline", text));
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace collector
