// Every program a person runs keeps the same conventions: "--help" or "-h" prints the usage on
// standard output and exits 0; a usage error names its problem in the first line of standard
// error and exits 2. One table for all of them, each row a command and the first lines it says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

// The status is the exit code itself, not the value system returns. Both texts are compared whole,
// without their newline, so rewording a program's first line means changing its row.
struct Case {
  std::string command;  // run by the shell in a fresh folder
  int status;
  std::string out;  // the first line of standard output, "" for none
  std::string err;  // the first line of standard error, "" for none
};

// Without a newline find gives npos and substr takes the whole text, so an unfinished line still
// counts and an empty text stays empty.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// Help rows expect status 0 and a line on standard output only; error rows expect 2 and a line on
// standard error only. A long expected line is split into adjacent literals, which the compiler
// joins into one.
std::vector<Case> cases() {
  const std::string bin = bin_dir() + "/";
  // Naming bash in the command means the scripts need no execute bit.
  const std::string scripts = "bash " + source_dir() + "/scripts/";
  return {
      {collector_program() + " --help", 0,
       "usage: collector [-p port] [-c seconds] [-n cycles] [-g credit] [-t boinc_data_dir] [-a]",
       ""},
      {collector_program() + " -t . -c abc", 2, "",
       "collector: -c needs a whole number of seconds from 0 to 2147483647, not \"abc\""},
      {ingest_program() + " --help", 0,
       "usage: collector_ingest --db FILE.sqlite [--csv DIR] [--accept-damaged] [PATH...]", ""},
      {ingest_program() + " out --db", 2, "", "collector_ingest: --db needs a file"},
      {ingest_program() + " --db p.sqlite", 2, "", "collector_ingest: nothing to load"},
      {report_program() + " -h", 0,
       "usage: collector_report --db FILE.sqlite|mysql://USER@HOST[:PORT]/DATABASE "
       "[--defaults-file FILE] --html report.html",
       ""},
      {report_program() + " --html r.html --db", 2, "", "collector_report: --db needs a file"},
      {gpu_detect_program() + " --help", 0, "usage: gpu_detect", ""},
      {gpu_detect_program() + " coproc.txt", 2, "", "gpu_detect: unknown argument coproc.txt"},
      {bin + "collector_demo --help", 0,
       "usage: collector_demo [--cycles N] [--cycle-seconds C] [--all-tasks] [--keep]", ""},
      {bin + "collector_demo --cycles 0", 2, "",
       "collector_demo: --cycles needs a whole number of 1 or more, not \"0\""},
      {bin + "collector_bench -h", 0,
       "usage: collector_bench [--tasks 100,1000,5000] [--cycles S] [--repeat R] [--per-hour]", ""},
      {bin + "collector_bench --fast", 2, "", "collector_bench: unknown option --fast"},
      {bin + "make_out_files --help", 0,
       "usage: make_out_files --out DIR --size BYTES[K|M|G] [--files N] [--seed S]", ""},
      {bin + "make_out_files --size 10K", 2, "", "make_out_files: --out is needed"},
      {scripts + "package.sh --help", 0,
       "Writes the collector's application bundle for a BOINC project server:", ""},
      {scripts + "package.sh 1.0", 2, "", "package.sh: VERSION must look like 1.00, not \"1.0\""},
      {scripts + "collector_collect.sh --help", 0,
       "collector_collect --db DB [--ingest PROGRAM] [--every SECONDS] [--project DIR]", ""},
      {scripts + "collector_collect.sh --every 60", 2, "", "collector_collect: --db is needed"},
      {scripts + "demo.sh --help", 0,
       "The collector's main job, for real: installs what is missing, builds, starts Debian's "
       "BOINC",
       ""},
      {scripts + "demo.sh --real-server --fast", 2, "", "demo.sh: unknown option --fast"},
      {scripts + "bench.sh --help", 0,
       "The full benchmark: synthetic clients of 100, 1000 and 5000 tasks, the collector's cost "
       "per",
       ""},
      {scripts + "bench-ingest.sh -h", 0,
       "The ingest benchmark: builds collector_ingest and make_out_files, then measures loading "
       "synthetic",
       ""},
      {"bash " + source_dir() + "/bench/ingest_bench.sh --fast", 2, "",
       "ingest_bench.sh: unknown option --fast"},
  };
}

TEST(ProgramCommandLines, EveryProgramSaysItsUsageOnHelpAndNamesTheProblemOfAWrongCommandLine) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.command);
    // Declared inside the loop and before the command runs: its constructor makes the new folder
    // the working directory, which is where the relative stdout.txt and stderr.txt land. Its
    // destructor ends the row, so no row sees files left by another.
    TempDir dir;
    // The redirections are appended to the row's text, so a row must be a single command: in "a;
    // b" only b would be captured. With /dev/null as input, a program that reads gets end of file
    // instead of waiting.
    int status = system((c.command + " >stdout.txt 2>stderr.txt </dev/null").c_str());
    // system returns a wait status, and WEXITSTATUS means something only once WIFEXITED holds,
    // hence an ASSERT, which stops the remaining rows as well. A command the shell cannot find
    // still passes here, as the shell exits with 127, and fails on the next comparison.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(first_line(read_file(dir.file("stdout.txt"))), c.out);
    EXPECT_EQ(first_line(read_file(dir.file("stderr.txt"))), c.err);
  }
}

}  // namespace
}  // namespace collector
