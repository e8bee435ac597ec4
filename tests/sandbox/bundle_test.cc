// The application bundle a project ships (scripts/package.sh), and the sandbox reading it as a
// project server hands it out: the versioned programs, version.xml, the templates and the
// settings, for a run given on the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sandbox/project.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

const std::string kPackage = std::string(COLLECTOR_SOURCE_DIR) + "/scripts/package.sh";
const std::string kFolder = "apps/collector/collector_2.05_x86_64-pc-linux-gnu/";

// The script's exit status, its output to a file.
int package(const std::string& arguments) {
  int status = system(("bash " + kPackage + " " + arguments + " >package.txt 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Bundle, HoldsWhatAProjectServerExpects) {
  TempDir dir;
  ASSERT_EQ(
      package("2.05 --programs " COLLECTOR_BIN_DIR " --out " + dir.path() + " -c 30 -n 10 -p 4000"),
      0)
      << read_file("package.txt");
  std::string bundle = dir.path() + "/collector-2.05/";
  EXPECT_EQ(read_file("package.txt"), bundle.substr(0, bundle.size() - 1) + "\n");
  EXPECT_EQ(read_file(bundle + kFolder + "version.xml"),
            "<version>\n"
            "    <file>\n"
            "        <physical_name>collector_2.05_x86_64-pc-linux-gnu</physical_name>\n"
            "        <main_program/>\n"
            "    </file>\n"
            "    <file>\n"
            "        <physical_name>gpu_detect_2.05_x86_64-pc-linux-gnu</physical_name>\n"
            "        <logical_name>gpu_detect</logical_name>\n"
            "        <copy_file/>\n"
            "    </file>\n"
            "</version>\n");
  EXPECT_EQ(read_file(bundle + kFolder + "collector_2.05_x86_64-pc-linux-gnu"),
            read_file(COLLECTOR_BINARY));
  EXPECT_EQ(read_file(bundle + kFolder + "gpu_detect_2.05_x86_64-pc-linux-gnu"),
            read_file(COLLECTOR_BIN_DIR "/gpu_detect"));
  EXPECT_EQ(read_file(bundle + "templates/collector_in"),
            "<workunit>\n"
            "    <command_line>-p 4000 -c 30 -n 10</command_line>\n"
            "    <rsc_fpops_est>6e10</rsc_fpops_est>\n"
            "    <rsc_fpops_bound>6e12</rsc_fpops_bound>\n"
            "    <rsc_memory_bound>100000000</rsc_memory_bound>\n"
            "    <rsc_disk_bound>51048576</rsc_disk_bound>\n"
            "    <delay_bound>605100</delay_bound>\n"
            "</workunit>\n");
  // 2 * (10 * 30 + 2 * 2048 + 10 * 4 * 3424) is below the floor of 1 MiB.
  std::string out_template = read_file(bundle + "templates/collector_out");
  EXPECT_NE(out_template.find("    <max_nbytes>1048576</max_nbytes>\n"), std::string::npos)
      << out_template;
  EXPECT_NE(out_template.find("        <open_name>out</open_name>\n"), std::string::npos)
      << out_template;
  EXPECT_NE(read_file(bundle + "project.xml").find("<non_cpu_intensive>1</non_cpu_intensive>"),
            std::string::npos);
  EXPECT_NE(read_file(bundle + "config_snippet.xml").find("<jobs>1</jobs>"), std::string::npos);

  CollectorVersion version = collector_version_from_bundle(bundle);
  EXPECT_EQ(version.version_num, 205);
  ASSERT_EQ(version.files.size(), 2u);
  EXPECT_EQ(version.files[0].source, bundle + kFolder + "collector_2.05_x86_64-pc-linux-gnu");
  EXPECT_EQ(version.files[0].name, "collector_2.05_x86_64-pc-linux-gnu");
  EXPECT_EQ(version.files[0].open_name, "");
  EXPECT_FALSE(version.files[0].copy_file);
  EXPECT_EQ(version.files[1].name, "gpu_detect_2.05_x86_64-pc-linux-gnu");
  EXPECT_EQ(version.files[1].open_name, "gpu_detect");
  EXPECT_TRUE(version.files[1].copy_file);
}

// The default run sizes its output for 180 cycles: 2 * (180 * 30 + 19 * 2048 + 720 * 3424).
TEST(Bundle, TheOutputIsSizedForTheRun) {
  TempDir dir;
  ASSERT_EQ(package("1.00 --programs " COLLECTOR_BIN_DIR " --out " + dir.path()), 0)
      << read_file("package.txt");
  std::string bundle = dir.path() + "/collector-1.00/";
  EXPECT_NE(read_file(bundle + "templates/collector_out").find("<max_nbytes>5019184</max_nbytes>"),
            std::string::npos);
  EXPECT_NE(read_file(bundle + "templates/collector_in")
                .find("<command_line>-p 31416 -c 60 -n 180</command_line>"),
            std::string::npos);
  EXPECT_EQ(collector_version_from_bundle(bundle).version_num, 100);
}

TEST(Bundle, RefusesWhatIsNotAVersionOrANumber) {
  TempDir dir;
  const char* refused[] = {"", "1.0", "1", "v1.00", "1.00 -n ten", "1.00 --what", "1.00 -c"};
  for (const char* arguments : refused) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(
        package(std::string(arguments) + " --programs " COLLECTOR_BIN_DIR " --out " + dir.path()),
        2);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/collector-1.00"));
  }
  EXPECT_EQ(collector_version_from_bundle(dir.path() + "/none").files.size(), 0u);
}

}  // namespace
}  // namespace collector
