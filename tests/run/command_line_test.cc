/*
 * Runs tables of command lines through the three functions that read them and compares what comes
 * back. parse_command_line fills a RunSettings and takes what it can from a malformed value,
 * check_typed_values judges such values strictly and answers with a Status, and asks_for_help
 * looks only for the help words. The tests call them separately, so the same words can pass one
 * and fail another: "-g 2.5x" gives 2.5 credits in the first table and a refusal in the second. No
 * state passes from one case to the next.
 */
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace collector {
namespace {

// A row states every expected setting, not just those its words change, so a row without options
// pins the defaults and a changed default breaks most of the table.
struct CommandLineCase {
  const char* title;
  std::vector<const char*> words;  // after the program name
  int32_t port;
  int32_t period;
  int32_t target;
  double credit;
  // Follows from "-t" having a value, not from that value: an empty word after "-t" still gives
  // true, while "-t" as the last word leaves false. It therefore cannot be derived from boinc_dir
  // being empty.
  bool standalone;
  const char* boinc_dir;
  // Rows are filled by position, so this field must stay last for the rows that leave it out to
  // get false.
  bool all_tasks = false;
};

// In "-p -c 30" the word "-c" is first the value of "-p", where it has no leading number and gives
// port 0, and is then read as an option itself, giving a period of 30. Numbers out of range stop
// at the nearest 32-bit limit instead of wrapping.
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
    // BOINC appends words of its own for some plan classes: they are skipped as ever.
    {"words a client appends", {"-c", "30", "--nthreads", "4"}, 31416, 30, 180, 7.0, false, ""},
    {"-c with letters under a client is still 0",
     {"-n", "2", "-c", "abc"},
     31416,
     0,
     2,
     7.0,
     false,
     ""},
};

TEST(CommandLine, Cases) {
  for (const CommandLineCase& test : kCases) {
    SCOPED_TRACE(test.title);
    std::vector<const char*> argv = {"collector"};
    // No null pointer closes the array, unlike the argv of main, so the functions under test must
    // stop at the count they are given.
    argv.insert(argv.end(), test.words.begin(), test.words.end());
    // Fresh for each row: settings left over from the row before would hide a default that is no
    // longer set.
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

// A person's command (standalone): each value held to what it means, and the first one refused
// named with the option and the word given; an empty refusal for a line that passes.
struct TypedCase {
  const char* title;
  std::vector<const char*> words;  // after the program name
  std::string refusal;
};

// These prefixes end in a space because the rows append the quoted word. They must stay above
// kTypedCases, which is built from them when the program starts, in order of definition.
const std::string kSeconds = "-c needs a whole number of seconds from 0 to 2147483647, not ";
const std::string kCycles = "-n needs a whole number of cycles from 0 to 2147483647, not ";
const std::string kPort = "-p needs a port number from 0 to 65535, not ";
// Names no range because negative and fractional credits pass; only words that are not entirely a
// finite number are refused.
const std::string kCredit = "-g needs a number of credits, not ";

// The limits are tested from both sides: 65535 passes and 65536 is refused, 2147483647 passes and
// 2147483648 is refused. A minus sign alone is no ground for refusal, as "-0" passes and "-2" does
// not.
const TypedCase kTypedCases[] = {
    {"0 keeps its meanings: back to back, no cycle, the default port",
     {"-t", "/d", "-c", "0", "-n", "0", "-p", "0"},
     ""},
    {"the largest values", {"-c", "2147483647", "-n", "2147483647", "-p", "65535"}, ""},
    {"a sign before a whole number", {"-c", "+45", "-n", "-0"}, ""},
    {"credits of any finite form", {"-g", "-1.5e3", "-g", "2", "-g", ".5"}, ""},
    {"the data folder is checked where it is used", {"-t", ""}, ""},
    {"words a client appends pass", {"--nthreads", "4", "-a", "-t", "/d"}, ""},
    {"-c with letters", {"-t", "/d", "-c", "abc"}, kSeconds + "\"abc\""},
    {"-c negative", {"-c", "-900"}, kSeconds + "\"-900\""},
    {"-c with a unit", {"-c", "45s"}, kSeconds + "\"45s\""},
    {"-c with a fraction", {"-c", "1.5"}, kSeconds + "\"1.5\""},
    {"-c with a blank before", {"-c", " 45"}, kSeconds + "\" 45\""},
    {"-c empty", {"-c", ""}, kSeconds + "\"\""},
    {"-c beyond 32 bits", {"-c", "2147483648"}, kSeconds + "\"2147483648\""},
    {"-c beyond 64 bits", {"-c", "99999999999999999999"}, kSeconds + "\"99999999999999999999\""},
    {"-n negative", {"-n", "-2"}, kCycles + "\"-2\""},
    {"-p negative", {"-p", "-1"}, kPort + "\"-1\""},
    {"-p above 65535", {"-p", "65536"}, kPort + "\"65536\""},
    {"-g not a number", {"-g", "x"}, kCredit + "\"x\""},
    {"-g with a letter after the number", {"-g", "2.5x"}, kCredit + "\"2.5x\""},
    {"-g with a decimal comma", {"-g", "1,5"}, kCredit + "\"1,5\""},
    {"-g infinite", {"-g", "inf"}, kCredit + "\"inf\""},
    {"-g not a number, spelt so", {"-g", "nan"}, kCredit + "\"nan\""},
    {"the first refusal is named", {"-n", "x", "-c", "y"}, kCycles + "\"x\""},
    // The scan's quirk: "-p" takes "-c" as its value, which a person did not mean.
    {"an option as the value of another", {"-p", "-c", "30"}, kPort + "\"-c\""},
    {"an option as the last word",
     {"-t", "/d", "-n"},
     "-n needs a whole number of cycles from 0 to 2147483647, and nothing follows it"},
    {"-t as the last word after its value",
     {"-t", "/d", "-t"},
     "-t needs the BOINC data folder, and nothing follows it"},
};

TEST(CommandLine, TypedValuesAtATerminal) {
  for (const TypedCase& test : kTypedCases) {
    SCOPED_TRACE(test.title);
    std::vector<const char*> argv = {"collector"};
    argv.insert(argv.end(), test.words.begin(), test.words.end());
    // Takes no RunSettings, so the verdict rests on the words alone.
    Status checked = check_typed_values(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(checked.message(), test.refusal);
    // The expected code comes from the refusal text, so a row cannot ask for a message without
    // EINVAL, or the reverse.
    EXPECT_EQ(checked.code(), test.refusal.empty() ? 0 : EINVAL);
  }
}

TEST(CommandLine, HelpIsAskedByItsOwnWordsAnywhereAfterTheProgramName) {
  struct Case {
    // Holds the program name too, unlike the tables above, so that a case can put "-h" in first
    // place, where it must not count.
    std::vector<const char*> argv;
    bool asked;
  };
  const Case cases[] = {
      {{"collector", "--help"}, true},
      {{"collector", "-h"}, true},
      {{"collector", "-t", "/d", "-c", "x", "-h"}, true},
      {{"collector", "-t", "-h"}, true},
      {{"collector"}, false},
      {{"-h"}, false},  // the program's own name
      {{"collector", "-help", "--h", "-H", "--help=1", "help"}, false},
  };
  for (const Case& test : cases) {
    // The last word names the case, so argv must not be empty. The near misses share one case, and
    // a failure there does not tell which of them matched.
    SCOPED_TRACE(test.argv.back());
    EXPECT_EQ(asks_for_help(static_cast<int>(test.argv.size()), test.argv.data()), test.asked);
  }
}

}  // namespace
}  // namespace collector
