#include "run/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace collector {
namespace {

struct CommandLineCase {
  const char* title;
  std::vector<const char*> words;  // after the program name
  int32_t port;
  int32_t period;
  int32_t target;
  double credit;
  bool standalone;
  const char* boinc_dir;
  bool all_tasks = false;
};

const CommandLineCase kCases[] = {
    {"no options", {}, 31416, 60, 180, 7.0, false, ""},
    {"all options",
     {"-p", "5000", "-c", "30", "-n", "3", "-g", "1.5", "-t", "/d"},
     5000,
     30,
     3,
     1.5,
     true,
     "/d"},
    {"value spelling a later option is read as that option too",
     {"-p", "-c", "30"},
     0,
     30,
     180,
     7.0,
     false,
     ""},
    {"-t with an empty word", {"-t", ""}, 31416, 60, 180, 7.0, true, ""},
    {"-g with a letter right after the number", {"-g", "2.5x"}, 31416, 60, 180, 2.5, false, ""},
    {"-g without a number", {"-g", "x"}, 31416, 60, 180, 0.0, false, ""},
    {"-c with letters only", {"-c", "abc"}, 31416, 0, 180, 7.0, false, ""},
    {"-n 0", {"-n", "0"}, 31416, 60, 0, 7.0, false, ""},
    {"leading blanks and a sign", {"-c", "  +45s", "-n", "-2"}, 31416, 45, -2, 7.0, false, ""},
    {"above the 32-bit range saturates",
     {"-p", "99999999999", "-n", "-99999999999"},
     INT32_MAX,
     60,
     INT32_MIN,
     7.0,
     false,
     ""},
    {"a longer word is no option",
     {"-px", "1", "-pp", "2", "-", "3"},
     31416,
     60,
     180,
     7.0,
     false,
     ""},
    {"a repeated option overrides", {"-n", "5", "-n", "7"}, 31416, 60, 7, 7.0, false, ""},
    {"an option as the last word is ignored", {"-n", "5", "-t"}, 31416, 60, 5, 7.0, false, ""},
    {"-t keeps its value unchanged", {"-t", "C:\\B\\ "}, 31416, 60, 180, 7.0, true, "C:\\B\\ "},
    {"words that are no option are skipped", {"x", "-c", "5", "y"}, 31416, 5, 180, 7.0, false, ""},
    {"-a between options", {"-c", "30", "-a", "-n", "3"}, 31416, 30, 3, 7.0, false, "", true},
    {"-a as the last word", {"-t", "/d", "-a"}, 31416, 60, 180, 7.0, true, "/d", true},
    {"a longer word than -a is no option", {"-ab", "-A"}, 31416, 60, 180, 7.0, false, "", false},
};

TEST(CommandLine, Cases) {
  for (const CommandLineCase& test : kCases) {
    SCOPED_TRACE(test.title);
    std::vector<const char*> argv = {"collector"};
    argv.insert(argv.end(), test.words.begin(), test.words.end());
    RunSettings settings;
    parse_command_line(static_cast<int>(argv.size()), argv.data(), settings);
    EXPECT_EQ(settings.gui_rpc_port, test.port);
    EXPECT_EQ(settings.cycle_period, test.period);
    EXPECT_EQ(settings.cycle_target, test.target);
    EXPECT_DOUBLE_EQ(settings.credit_per_cycle, test.credit);
    EXPECT_EQ(settings.standalone, test.standalone);
    EXPECT_EQ(settings.boinc_dir, test.boinc_dir);
    EXPECT_EQ(settings.all_tasks, test.all_tasks);
  }
}

}  // namespace
}  // namespace collector
