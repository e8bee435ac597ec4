// The application bundle a project ships (scripts/package.sh), and the sandbox reading it as a
// project server hands it out: the versioned programs, version.xml, the templates and the
// settings, for a run given on the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sandbox/project.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

const std::string kScripts = source_dir() + "/scripts/";
const std::string kFolder = "apps/collector/collector_2.05_x86_64-pc-linux-gnu/";
const std::string kSynopsis =
    "usage: scripts/package.sh VERSION [--programs DIR] [--windows-programs DIR] [--out DIR]\n"
    "                          [-c SECONDS] [-n CYCLES] [-p PORT] [-a] [--allow-dynamic]\n";
const std::string kWindowsFolder = "apps/collector/collector_2.05_windows_x86_64/";

// The script's exit status, its output to a file. It runs from a copy in the test's folder, with
// the script it ships, which is then the project root it works from: a build-windows/ of the
// source tree stays out of it. This build's programs may be dynamic: --allow-dynamic unless the
// test says otherwise.
int package(const std::string& arguments, bool allow_dynamic = true) {
  std::filesystem::create_directories("scripts");
  for (const char* script : {"package.sh", "collector_collect.sh"}) {
    std::filesystem::copy_file(kScripts + script, std::string("scripts/") + script,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string words = arguments + (allow_dynamic ? " --allow-dynamic" : "");
  int status = system(("bash scripts/package.sh " + words + " >package.txt 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Stand-ins for the Windows programs: the script copies their bytes and never runs them.
const std::string kWindowsCollector = "MZ collector.exe stand-in\n";
const std::string kWindowsGpuDetect = "MZ gpu_detect.exe stand-in\n";

void write_windows_programs(const std::string& folder) {
  std::filesystem::create_directories(folder);
  write_file(folder + "/collector.exe", kWindowsCollector);
  write_file(folder + "/gpu_detect.exe", kWindowsGpuDetect);
}

TEST(Bundle, HoldsWhatAProjectServerExpects) {
  TempDir dir;
  ASSERT_EQ(
      package("2.05 --programs " + bin_dir() + " --out " + dir.path() + " -c 30 -n 10 -a -p 4000"),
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
            read_file(collector_program()));
  EXPECT_EQ(read_file(bundle + kFolder + "gpu_detect_2.05_x86_64-pc-linux-gnu"),
            read_file(bin_dir() + "/gpu_detect"));
  EXPECT_EQ(read_file(bundle + "templates/collector_in"),
            "<workunit>\n"
            "    <command_line>-p 4000 -c 30 -n 10 -a</command_line>\n"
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
  // Every host, and every host that joins later, gets one task of a broadcast workunit.
  EXPECT_EQ(read_file(bundle + "config_snippet.xml"),
            "<!-- Inside <config> of the project's config.xml: broadcast workunits, one task per "
            "host. -->\n"
            "<enable_assignment>1</enable_assignment>\n"
            "<enable_assignment_multi>1</enable_assignment_multi>\n");
  // The project's step that loads finished results, as it is in the sources, executable.
  EXPECT_EQ(read_file(bundle + "bin/collector_collect"),
            read_file(source_dir() + "/scripts/collector_collect.sh"));
  EXPECT_EQ(access((bundle + "bin/collector_collect").c_str(), X_OK), 0);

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
  ASSERT_EQ(package("1.00 --programs " + bin_dir() + " --out " + dir.path()), 0)
      << read_file("package.txt");
  std::string bundle = dir.path() + "/collector-1.00/";
  EXPECT_NE(read_file(bundle + "templates/collector_out").find("<max_nbytes>5019184</max_nbytes>"),
            std::string::npos);
  EXPECT_NE(read_file(bundle + "templates/collector_in")
                .find("<command_line>-p 31416 -c 60 -n 180</command_line>"),
            std::string::npos);
  EXPECT_EQ(collector_version_from_bundle(bundle).version_num, 100);
}

// The Windows programs come from --windows-programs or from the project's build-windows/; with
// neither, the bundle is the Linux one alone.
struct WindowsSource {
  const char* name;
  const char* windows_folder;  // where the stand-ins are written, under the project root
  const char* arguments;       // after "2.05 --programs ... --out ..."
  const char* said;            // the script's standard error
  bool windows;
};

const WindowsSource kWindowsSources[] = {
    {"none", nullptr, "", "", false},
    {"named", "windows-programs", " --windows-programs windows-programs", "", true},
    {"build-windows", "build-windows", "",
     "packaging build-windows/collector.exe and build-windows/gpu_detect.exe as windows_x86_64 "
     "beside x86_64-pc-linux-gnu\n",
     true},
};

TEST(Bundle, HoldsTheWindowsVersionWhenItsProgramsAreThere) {
  for (const WindowsSource& source : kWindowsSources) {
    SCOPED_TRACE(source.name);
    TempDir dir;
    if (source.windows_folder) write_windows_programs(dir.file(source.windows_folder));
    ASSERT_EQ(package("2.05 --programs " + bin_dir() + " --out " + dir.path() + source.arguments),
              0)
        << read_file("package.txt");
    std::string bundle = dir.path() + "/collector-2.05/";
    EXPECT_EQ(read_file("package.txt"), source.said + bundle.substr(0, bundle.size() - 1) + "\n");

    std::vector<std::string> folders = {"collector_2.05_x86_64-pc-linux-gnu"};
    std::string platforms = "x86_64-pc-linux-gnu";
    std::string copies =
        "       mkdir -p <project>/apps/collector/2.05\n"
        "       cp -r apps/collector/collector_2.05_x86_64-pc-linux-gnu "
        "<project>/apps/collector/2.05/x86_64-pc-linux-gnu\n";
    if (source.windows) {
      folders.insert(folders.begin(), "collector_2.05_windows_x86_64");
      platforms += " and windows_x86_64";
      copies +=
          "       cp -r apps/collector/collector_2.05_windows_x86_64 "
          "<project>/apps/collector/2.05/windows_x86_64\n";
    }
    EXPECT_EQ(names_in(bundle + "apps/collector"), folders);
    EXPECT_EQ(read_file(bundle + "README.txt"),
              "The collector 2.05 (BOINC version number 205) for " + platforms +
                  ".\n"
                  "\n"
                  "In the project's folder on the server:\n"
                  "  1. Add the application (once): merge project.xml into the project's "
                  "project.xml, then\n"
                  "       bin/xadd\n"
                  "     BOINC 7.20.5's xadd leaves out <non_cpu_intensive>; set it in the "
                  "database:\n"
                  "       UPDATE app SET non_cpu_intensive = 1 WHERE name = 'collector';\n"
                  "  2. Merge config_snippet.xml into config.xml (broadcast workunits).\n"
                  "  3. Add this version (bin/update_versions adds each platform's folder and "
                  "signs its files with\n"
                  "     the project's code-signing key):\n" +
                  copies +
                  "       bin/update_versions\n"
                  "  4. BOINC neither validates nor assimilates broadcast results: their out "
                  "files stay in upload/.\n"
                  "     bin/collector_collect loads those of finished results (server_state 5, "
                  "outcome 1) into the\n"
                  "     collector's database with collector_ingest, each file once. Copy it "
                  "into <project>/bin/ and\n"
                  "     add it to the <daemons> of config.xml, with the database and "
                  "collector_ingest's path:\n"
                  "       <daemon><cmd>collector_collect --every 60 --db "
                  "/path/collector.sqlite --ingest /path/collector_ingest</cmd></daemon>\n"
                  "       bin/start           (starts the daemons that are not running yet)\n"
                  "     Its log is log_<host>/collector_collect.log: every file loaded, every "
                  "damaged line.\n"
                  "  5. Copy templates/collector_in and templates/collector_out into "
                  "<project>/templates/, then make\n"
                  "     one broadcast workunit: every host, and every host that joins later, "
                  "gets one task of it.\n"
                  "       bin/create_work --appname collector --broadcast --wu_name "
                  "collector_2.05\n"
                  "       touch reread_db     (the feeder loads applications and broadcast "
                  "workunits on this file)\n"
                  "The workunit runs \"-p 31416 -c 60 -n 180\": 180 cycles of 60 s on GUI RPC "
                  "port 31416.\n");
    if (!source.windows) continue;

    EXPECT_EQ(names_in(bundle + kWindowsFolder),
              (std::vector<std::string>{"collector_2.05_windows_x86_64.exe",
                                        "gpu_detect_2.05_windows_x86_64.exe", "version.xml"}));
    EXPECT_EQ(read_file(bundle + kWindowsFolder + "collector_2.05_windows_x86_64.exe"),
              kWindowsCollector);
    EXPECT_EQ(read_file(bundle + kWindowsFolder + "gpu_detect_2.05_windows_x86_64.exe"),
              kWindowsGpuDetect);
    // On Windows the collector starts gpu_detect.exe from its slot folder.
    EXPECT_EQ(read_file(bundle + kWindowsFolder + "version.xml"),
              "<version>\n"
              "    <file>\n"
              "        <physical_name>collector_2.05_windows_x86_64.exe</physical_name>\n"
              "        <main_program/>\n"
              "    </file>\n"
              "    <file>\n"
              "        <physical_name>gpu_detect_2.05_windows_x86_64.exe</physical_name>\n"
              "        <logical_name>gpu_detect.exe</logical_name>\n"
              "        <copy_file/>\n"
              "    </file>\n"
              "</version>\n");
    // The sandbox reads the Linux version, whatever else the bundle holds.
    CollectorVersion version = collector_version_from_bundle(bundle);
    ASSERT_EQ(version.files.size(), 2u);
    EXPECT_EQ(version.files[0].name, "collector_2.05_x86_64-pc-linux-gnu");
    EXPECT_EQ(version.files[1].name, "gpu_detect_2.05_x86_64-pc-linux-gnu");
  }
}

// Named Windows programs that are not all there stop the script before it writes anything.
TEST(Bundle, RefusesWindowsProgramsThatAreNotThere) {
  struct Missing {
    const char* name;
    const char* present;  // the one stand-in written, or none
    const char* said;
  };
  const Missing cases[] = {
      {"no folder", nullptr,
       "package.sh: no collector.exe in windows-programs (--windows-programs)\n"},
      {"no gpu_detect.exe", "collector.exe",
       "package.sh: no gpu_detect.exe in windows-programs (--windows-programs)\n"},
      {"no collector.exe", "gpu_detect.exe",
       "package.sh: no collector.exe in windows-programs (--windows-programs)\n"},
  };
  for (const Missing& missing : cases) {
    SCOPED_TRACE(missing.name);
    TempDir dir;
    if (missing.present) {
      std::filesystem::create_directories(dir.file("windows-programs"));
      write_file(dir.file("windows-programs/") + missing.present, "MZ stand-in\n");
    }
    EXPECT_EQ(package("2.05 --programs " + bin_dir() + " --out " + dir.path() +
                      " --windows-programs windows-programs"),
              2);
    EXPECT_EQ(read_file("package.txt"), missing.said + kSynopsis);
    EXPECT_FALSE(std::filesystem::exists(dir.file("collector-2.05")));
  }
}

// A dynamic collector fails on most volunteers' hosts: the script names what it needs and
// writes nothing, unless told that the bundle serves this machine alone.
TEST(Bundle, RefusesProgramsThatAreNotStatic) {
  TempDir dir;
  // Debian's true: an interpreter and the C library, and nothing else.
  std::filesystem::create_directories(dir.file("programs"));
  for (const char* name : {"collector", "gpu_detect"}) {
    std::filesystem::copy_file("/bin/true", dir.file("programs/") + name);
  }
  EXPECT_EQ(package("2.05 --programs " + dir.file("programs") + " --out " + dir.path(), false), 1);
  EXPECT_EQ(read_file("package.txt"),
            "package.sh: " + dir.file("programs/collector") +
                " is not static: it needs the interpreter /lib64/ld-linux-x86-64.so.2 and "
                "libc.so.6 (--allow-dynamic packages it anyway)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("collector-2.05")));
  EXPECT_EQ(package("2.05 --programs " + dir.file("programs") + " --out " + dir.path()), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.file("collector-2.05/bin/collector_collect")));
}

TEST(Bundle, RefusesWhatIsNotAVersionOrANumber) {
  TempDir dir;
  struct Refused {
    std::string arguments;  // before " --programs BIN --out DIR"
    std::string problem;    // the first line said
  };
  const Refused cases[] = {
      {"", "VERSION must look like 1.00, not \"--programs\""},
      {"1.0", "VERSION must look like 1.00, not \"1.0\""},
      {"1", "VERSION must look like 1.00, not \"1\""},
      {"v1.00", "VERSION must look like 1.00, not \"v1.00\""},
      {"1.00 -n ten", "-c, -n and -p take whole numbers, not \"ten\""},
      {"1.00 --what", "unknown option --what"},
      // -c takes the next word for its value, and the program folder is then an option.
      {"1.00 -c", "unknown option " + bin_dir()},
  };
  for (const Refused& refused : cases) {
    SCOPED_TRACE(refused.arguments);
    EXPECT_EQ(package(refused.arguments + " --programs " + bin_dir() + " --out " + dir.path()), 2);
    EXPECT_EQ(read_file("package.txt"), "package.sh: " + refused.problem + "\n" + kSynopsis);
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/collector-1.00"));
  }
  EXPECT_EQ(collector_version_from_bundle(dir.path() + "/none").files.size(), 0u);
}

}  // namespace
}  // namespace collector
