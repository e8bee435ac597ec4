// coproc.txt from the client's coproc_info.xml: the text made from each fixture under
// tests/fixtures/gpu_detect (NAME.xml gives NAME.expected, byte for byte), and the built
// gpu_detect program run in a fake client data directory.
#include "platform/gpu_description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/program_launch.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

const std::string kFixtures = fixtures_dir() + "/gpu_detect/";
const std::string kGpuDetect = gpu_detect_program();

// Every fixture: its name, and what it shows.
const char* const kCases[] = {
    "none",             // the real client's file on a host without GPU: no line
    "nvidia_one",       // CUDA device, clock from kHz to MHz; its OpenCL twin adds no line
    "nvidia_two",       // one line per device, indexes 0 and 1
    "ati_cal",          // target, SIMD engines and engine clock of a CAL device
    "amd_opencl_only",  // AMD devices found by OpenCL alone: target -1, compute units, clock
    "intel",            // Intel from its OpenCL description
    "mixed",            // ATI/AMD, then NVIDIA, then Intel, each counting from 0
    "name_separators",  // ";", a tab and a line feed in a name become blanks
    "malformed",        // a file cut short: no line
    "other_document",   // well-formed but not a coprocs document: no line
};

std::string describe_file(const std::string& path) {
  pugi::xml_document document;
  if (!document.load_file(path.c_str())) return "";
  return describe_gpus(document);
}

TEST(DescribeGpus, FixturesGiveTheExpectedLines) {
  for (const char* name : kCases) {
    SCOPED_TRACE(name);
    const std::string expected = read_file(kFixtures + name + ".expected");
    EXPECT_EQ(describe_file(kFixtures + name + ".xml"), expected);
  }
}

TEST(DescribeGpus, NameFieldBlanksSeparatorsAndControlCharacters) {
  EXPECT_EQ(field_text("a;b\tc\nd\re\x7f"
                       "f\x01g"),
            "a b c d e f g");
  EXPECT_EQ(field_text("Radeon\xc2\xae RX"), "Radeon\xc2\xae RX");  // UTF-8 stays whole
  EXPECT_EQ(field_text(""), "");
}

// The built program in a data directory laid out as the client lays it out.
class GpuDetectProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build makes gpu_detect before these tests: a missing program is a fault, not a skip.
    struct stat info;
    ASSERT_EQ(stat(kGpuDetect.c_str(), &info), 0) << kGpuDetect << " is missing";
    mkdir("slots", 0755);
    mkdir("slots/0", 0755);
  }

  // Runs gpu_detect in slots/0 and returns what it left in coproc.txt.
  std::string run_in_slot() {
    EXPECT_EQ(chdir("slots/0"), 0);
    EXPECT_EQ(run_program_and_wait(kGpuDetect), 0);
    std::string text = file_exists("coproc.txt") ? read_file("coproc.txt") : "<no coproc.txt>";
    EXPECT_FALSE(file_exists("coproc.txt.tmp"));
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
    return text;
  }

  TempDir dir_;
};

TEST_F(GpuDetectProgram, ReadsTheDataDirectoryTwoLevelsUp) {
  write_file("coproc_info.xml", read_file(kFixtures + "mixed.xml"));
  EXPECT_EQ(run_in_slot(), read_file(kFixtures + "mixed.expected"));
}

TEST_F(GpuDetectProgram, PrefersTheDataDirectoryNamedInInitData) {
  write_file("coproc_info.xml", read_file(kFixtures + "nvidia_one.xml"));
  mkdir("elsewhere", 0755);
  write_file("elsewhere/coproc_info.xml", read_file(kFixtures + "nvidia_two.xml"));
  write_file("slots/0/init_data.xml", "<app_init_data>\n<boinc_dir>" + dir_.path() +
                                          "/elsewhere</boinc_dir>\n<slot>0</slot>\n"
                                          "</app_init_data>\n");
  EXPECT_EQ(run_in_slot(), read_file(kFixtures + "nvidia_two.expected"));
}

TEST_F(GpuDetectProgram, RewritesAnOldFileEmptyWhenThereIsNothingToDescribe) {
  const struct {
    const char* what;
    const char* fixture;  // nullptr: no coproc_info.xml at all
  } cases[] = {{"no GPU", "none.xml"}, {"malformed", "malformed.xml"}, {"no file", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    remove("coproc_info.xml");
    if (c.fixture) write_file("coproc_info.xml", read_file(kFixtures + c.fixture));
    write_file("slots/0/coproc.txt", "GPU;NVIDIA;0;left from an earlier run;-1;1;1\n");
    EXPECT_EQ(run_in_slot(), "");
  }
}

}  // namespace
}  // namespace collector
