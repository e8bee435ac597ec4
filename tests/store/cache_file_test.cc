/*
 * Checks the text format of the collector's saved tables from both sides: the exact bytes the
 * writer produces, and the tables the reader builds from those bytes or from damaged ones. A
 * typical case fills a TrackingState, turns it into text with cache_text or write_cache, reads it
 * back with read_cache or restore_cache, and compares the result table by table. Two parameterized
 * suites do this over rows of data, where a row pairs a text with a function that fills the
 * expected tables. Replacing the file on disk is tested both in a real temporary folder and on an
 * in-memory FakeDisk that can be told to refuse a chosen step.
 */
#include "store/cache_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "platform/system_disk.h"
#include "support/fake_disk.h"
#include "support/status_printer.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

using namespace std::string_literals;

const std::string kFixtures = fixtures_dir() + "/store/";
SystemDisk real_disk;

// The identity text the fixture's tasks carry.
const std::string kIdentity = "Intel Xeon;Proj;app|App;x86_64-pc-linux-gnu;";

// Entries in all 22 kinds, matching tests/fixtures/store/all_kinds.cache.
TrackingState all_kinds_state() {
  // The writer puts keys in byte order, so it does not matter that r2 is assigned before r1 or
  // in_b before in_a. A value changed here has to change in the fixture too, because the two are
  // compared byte for byte.
  TrackingState t;
  t.Delai["r2"] = "1700000050;1700604850";
  t.Delai["r1"] = "1700000000;1700604800";
  t.Check["r1"] = kIdentity + "mt;10|20";
  t.Conso["r1"] = kIdentity + "mt;1048576";
  t.File["/var/lib/boinc/projects/host_path/in_b"] = 0.5;
  t.File["/var/lib/boinc/projects/host_path/in_a"] = 4096.0;
  t.Upload["r1"] = "2048.000000";
  t.Download["r1"] = InputDownload{InputDownload::State::kComplete, "in_a;4096"};
  t.Occupation["r1"] = kIdentity + "mt;8192";
  t.Result["r1"] = kIdentity + "mt";
  t.Result["r2"] = kIdentity;
  t.Duree["r1"] = kIdentity + "mt;12.5;13.25";
  t.Nb_file_result["r1"] = 2;
  t.Nb_file_result["r2"] = 0;
  t.Size_file_result["r1_1"] = 20.25;
  t.Size_file_result["r1_0"] = 1000.0;
  t.Dir["r1"] = "/var/lib/boinc/projects/host_path";
  t.Dl_app["app"] = "app_1.0;65536";
  t.Project["http://host/path/"] = "Proj";
  t.Ecart_releve["r1"] = 36.5;
  t.Prochain_releve["r1"] = 1700000123.0;
  t.New_wu["Proj;app|App"] = 3;
  // A negative count must survive the trip, so these numbers are read with their sign.
  t.New_wu["Proj;other|Other"] = -1;
  t.Last_new_wu = 1700000000;
  t.App["other"] = "Other";
  t.App["app"] = "App";
  t.Version_platform["app_101"] = "x86_64-pc-linux-gnu";
  t.Active_project = {"Proj", "Autre"};
  t.Run["r1;" + kIdentity + "mt"] = 12.0;
  // A zero still gets its own line, written as 0.000000; dropping zero entries would break the
  // comparison with the fixture.
  t.Run["r2;" + kIdentity] = 0.0;
  return t;
}

// Compares the first twenty-two kinds only. Resources, Size_result, Active_tasks and New_wu_tasks
// are not looked at, so a test that fills those must check them itself. The checks are EXPECT
// rather than ASSERT, so one run reports every table that differs.
void expect_same_saved_tables(const TrackingState& actual, const TrackingState& expected) {
  EXPECT_EQ(actual.Delai, expected.Delai);
  EXPECT_EQ(actual.Check, expected.Check);
  EXPECT_EQ(actual.Conso, expected.Conso);
  EXPECT_EQ(actual.File, expected.File);
  EXPECT_EQ(actual.Upload, expected.Upload);
  EXPECT_EQ(actual.Download, expected.Download);
  EXPECT_EQ(actual.Occupation, expected.Occupation);
  EXPECT_EQ(actual.Result, expected.Result);
  EXPECT_EQ(actual.Duree, expected.Duree);
  EXPECT_EQ(actual.Nb_file_result, expected.Nb_file_result);
  EXPECT_EQ(actual.Size_file_result, expected.Size_file_result);
  EXPECT_EQ(actual.Dir, expected.Dir);
  EXPECT_EQ(actual.Dl_app, expected.Dl_app);
  EXPECT_EQ(actual.Project, expected.Project);
  EXPECT_EQ(actual.Ecart_releve, expected.Ecart_releve);
  EXPECT_EQ(actual.Prochain_releve, expected.Prochain_releve);
  EXPECT_EQ(actual.New_wu, expected.New_wu);
  EXPECT_EQ(actual.Last_new_wu, expected.Last_new_wu);
  EXPECT_EQ(actual.App, expected.App);
  EXPECT_EQ(actual.Version_platform, expected.Version_platform);
  EXPECT_EQ(actual.Active_project, expected.Active_project);
  EXPECT_EQ(actual.Run, expected.Run);
}

// Runs the reader over text as start-up does over the file.
void read_text_into(const std::string& text, TrackingState& tables) { read_cache(text, tables); }

// Starts from empty tables, so whatever the result holds came from the text. The reader adds to
// the tables it is given, and a reused object would mix in older entries.
TrackingState read_text(const std::string& text) {
  TrackingState tables;
  read_text_into(text, tables);
  return tables;
}

TrackingState read_path(const std::string& path) {
  TrackingState tables;
  SystemDisk disk;
  // restore_cache leaves the tables untouched when the file is absent and reports nothing here.
  // Without this check a wrong fixture path would show up only as a long list of table
  // differences.
  if (!file_exists(path)) ADD_FAILURE() << "cannot open " << path;
  restore_cache(disk, path, tables);
  return tables;
}

TEST(CacheFile, AllKindsAreWrittenInTheirOrderByteForByte) {
  // A fixed file catches a change of format that a round trip would miss, since a writer and a
  // reader changed together still agree with each other.
  EXPECT_EQ(cache_text(all_kinds_state()), read_file(kFixtures + "all_kinds.cache"));
}

TEST(CacheFile, WriteCachePutsExactlyTheTextInPlaceAndLeavesNoTemporaryFile) {
  TempDir dir;
  // A default Status means success. The relative name resolves inside the temporary folder, which
  // is why the listing below finds the file there.
  ASSERT_EQ(write_cache(real_disk, all_kinds_state(), "cache"), Status());
  EXPECT_EQ(read_file("cache"), read_file(kFixtures + "all_kinds.cache"));
  // The count catches an empty folder, for which the loop body would never run and its check would
  // pass unnoticed.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "cache");
    ++files;
  }
  EXPECT_EQ(files, 1);
}

TEST(CacheFile, AllKindsReadBackWhole) {
  expect_same_saved_tables(read_path(kFixtures + "all_kinds.cache"), all_kinds_state());
}

TEST(CacheFile, WrittenFileReadsBackToTheSameTables) {
  TempDir dir;
  TrackingState before = all_kinds_state();
  // ASSERT, because the read that follows means nothing if the file was not written.
  ASSERT_EQ(write_cache(real_disk, before, "cache"), Status());
  expect_same_saved_tables(read_path("cache"), before);
}

// The kinds added after the first twenty-two follow them, and the commit mark ends the file; a
// cache of an older collector, without them, reads as it always did.
TEST(CacheFile, LaterKindsAndTheCommitMarkFollowTheFirstKinds) {
  TrackingState tables;
  tables.Run["r1;x"] = 1.0;
  tables.Resources["r1;x"] = "2 CPUs";
  tables.Size_result["r1"] = "10.000000";
  tables.Active_tasks = {"x;2 CPUs", "y;1 CPUs"};
  tables.New_wu_tasks["r1"] = "P;a|A";
  tables.Last_new_wu = 42;
  // The last member selects the closing word of the mark: false is written as "cycle", true as
  // "end". The three numbers before it appear in the text in the same order as here.
  CommitMark mark{"../../projects/p/r9_0", 7, 1700000060, 12345, false};
  const std::string text =
      "Last_new_wu\t42\n"
      "Run\tr1;x\t1.000000\n"
      "Resources\tr1;x\t2 CPUs\n"
      "Size_result\tr1\t10.000000\n"
      "Active_task\tx;2 CPUs\n"
      "Active_task\ty;1 CPUs\n"
      "New_wu_task\tr1\tP;a|A\n"
      "Commit\t../../projects/p/r9_0\t7 1700000060 12345 cycle\n";
  // The mark is a separate argument, not part of the tables. Called with the tables alone,
  // cache_text writes no Commit line, as the round-trip cases further down show.
  EXPECT_EQ(cache_text(tables, mark), text);
  TrackingState back;
  // read_cache fills the tables and returns the mark, so one call checks both results.
  EXPECT_EQ(read_cache(text, back), mark);
  EXPECT_EQ(back.Resources, tables.Resources);
  EXPECT_EQ(back.Size_result, tables.Size_result);
  EXPECT_EQ(back.Active_tasks, tables.Active_tasks);
  EXPECT_EQ(back.New_wu_tasks, tables.New_wu_tasks);
  // Writing the tables read back must give the first text again, which also covers Run and
  // Last_new_wu, not compared one by one above.
  EXPECT_EQ(cache_text(back, mark), text);

  // Lines may come in any order for the reader: here Run stands before Last_new_wu, the reverse of
  // what the writer produces.
  TrackingState old;
  EXPECT_EQ(read_cache("Run\tr1;x\t1.000000\nLast_new_wu\t42\n", old), std::nullopt);
  EXPECT_EQ(old.Run, tables.Run);
  EXPECT_TRUE(old.Resources.empty());
}

// Only a whole, sound mark counts: anything else is read as a cache without one, and a start
// then goes by the checkpoint.
TEST(CacheFile, CommitMarksAreReadWholeOrNotAtAll) {
  // The numbers in a mark are strict where the table counts are lenient. A first number of
  // 2147483648, one past the 32-bit maximum, voids the mark instead of being clamped to
  // 2147483647, and 17000x0000 voids it instead of being read as 17000. The time may go beyond 32
  // signed bits, as 4102444800 does. A missing final line feed is accepted, while a missing or
  // extra word is not.
  const struct {
    const char* line;
    std::optional<CommitMark> mark;
  } cases[] = {
      {"Commit\tout\t3 1700000000 99 cycle\n", CommitMark{"out", 3, 1700000000, 99, false}},
      {"Commit\tout\t3 1700000000 99 end\n", CommitMark{"out", 3, 1700000000, 99, true}},
      {"Commit\tout\t3 4102444800 99 cycle\n", CommitMark{"out", 3, 4102444800, 99, false}},
      {"Commit\tout\t3 1700000000 99 cycle", CommitMark{"out", 3, 1700000000, 99, false}},
      {"Commit\tout\t3 1700000000 99\n", std::nullopt},
      {"Commit\tout\t3 1700000000 99 cycles\n", std::nullopt},
      {"Commit\tout\t3 1700000000 99 cycle extra\n", std::nullopt},
      {"Commit\tout\t3 1700000000 -1 cycle\n", std::nullopt},
      {"Commit\tout\t-3 1700000000 99 cycle\n", std::nullopt},
      {"Commit\tout\t2147483648 1700000000 99 cycle\n", std::nullopt},
      {"Commit\tout\t3 17000x0000 99 cycle\n", std::nullopt},
      {"Commit\tout\n", std::nullopt},
      {"Commit\t\t3 1700000000 99 cycle\n", std::nullopt},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.line);
    TrackingState tables;
    EXPECT_EQ(read_cache(one.line, tables), one.mark);
  }
  // The last mark of the file counts, a damaged one included.
  TrackingState tables;
  EXPECT_EQ(read_cache("Commit\tout\t3 1 2 cycle\nCommit\tout\t4 1 2 cycle\n", tables),
            (CommitMark{"out", 4, 1, 2, false}));
  // The second mark is cut short, and it cancels the sound one before it rather than letting the
  // reader fall back to it.
  EXPECT_EQ(read_cache("Commit\tout\t3 1 2 cycle\nCommit\tout\t4\n", tables), std::nullopt);
}

// The times of a cache of every year, written and read back: the texts up to 2038 are the ones the
// cache always had, and later times keep their whole value.
TEST(CacheFile, TimesOfEveryYearReadBackExactly) {
  const struct {
    const char* year;
    int64_t time;
    std::string text;
  } cases[] = {
      {"2026", 1767225600,
       "Prochain_releve\tr1\t1767225700.000000\n"
       "Last_new_wu\t1767225600\n"},
      {"the last second of 32 bits", 2147483647,
       "Prochain_releve\tr1\t2147483747.000000\n"
       "Last_new_wu\t2147483647\n"},
      {"2040", 2208988800,
       "Prochain_releve\tr1\t2208988900.000000\n"
       "Last_new_wu\t2208988800\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    TrackingState written;
    // The offset of 100 keeps the two times distinct, so swapped fields would be noticed:
    // 1767225600 gives 1767225700.000000 on the Prochain_releve line. A double holds whole seconds
    // of this size exactly, so no rounding enters.
    written.Prochain_releve["r1"] = static_cast<double>(c.time + 100);
    written.Last_new_wu = c.time;
    FakeDisk disk;
    ASSERT_EQ(write_cache(disk, written, "cache"), Status());
    EXPECT_EQ(disk.files["cache"], c.text);
    TrackingState read;
    restore_cache(disk, "cache", read);
    expect_same_saved_tables(read, written);
  }
}

// What the writer writes for a table and what the reader makes of it, where they disagree.
struct RoundTripCase {
  const char* name;
  // Applied to a fresh, empty TrackingState before writing.
  std::function<void(TrackingState&)> fill;
  std::string text;  // the whole file written
  // Fills the tables expected after reading, also from empty. A function that does nothing means
  // the entry is lost on the way back.
  std::function<void(TrackingState&)> read_back;
};

// Every text holds a Last_new_wu line, even for the value 0, because that number is written
// unconditionally, unlike the tables, which give one line per entry. The writer does not escape
// tabs or line feeds, so they act as separators when read: key "a\tb" with value "v" is written as
// Check, a, b, v between tabs and comes back as key "a" with value "b\tv".
const RoundTripCase kRoundTripCases[] = {
    {"EmptyValueIsNotReadBack", [](TrackingState& t) { t.Delai["r1"] = ""; },
     "Delai\tr1\t\nLast_new_wu\t0\n", [](TrackingState&) {}},
    {"EmptyKeyIsNotReadBack", [](TrackingState& t) { t.Result[""] = "identity"; },
     "Result\t\tidentity\nLast_new_wu\t0\n", [](TrackingState&) {}},
    {"EmptyActiveProjectEntryIsNotReadBack",
     [](TrackingState& t) {
       // The empty entry is written as a line with nothing after the tab, and the reader skips
       // such a line.
       t.Active_project = {"", "Proj"};
     },
     "Last_new_wu\t0\nActive_project\t\nActive_project\tProj\n",
     [](TrackingState& t) { t.Active_project = {"Proj"}; }},
    {"KeyWithTabIsSplitAtTheTab", [](TrackingState& t) { t.Check["a\tb"] = "v"; },
     "Check\ta\tb\tv\nLast_new_wu\t0\n", [](TrackingState& t) { t.Check["a"] = "b\tv"; }},
    {"ActiveProjectEntryIsCutAtATab", [](TrackingState& t) { t.Active_project = {"P\tQ"}; },
     "Last_new_wu\t0\nActive_project\tP\tQ\n", [](TrackingState& t) { t.Active_project = {"P"}; }},
    {"LineFeedInValueMakesASecondLine", [](TrackingState& t) { t.Upload["r1"] = "x\nApp\tq\tz"; },
     "Upload\tr1\tx\nApp\tq\tz\nLast_new_wu\t0\n",
     [](TrackingState& t) {
       // The line feed ends the Upload line after "x", and the rest of the value then reads as a
       // valid App line of its own.
       t.Upload["r1"] = "x";
       t.App["q"] = "z";
     }},
    {"LineFeedInKeyLosesTheEntry", [](TrackingState& t) { t.Dir["a\nb"] = "v"; },
     "Dir\ta\nb\tv\nLast_new_wu\t0\n", [](TrackingState&) {}},
    {"TabInsideTextValueStays", [](TrackingState& t) { t.Duree["r1"] = "a\tb\t\tc"; },
     "Duree\tr1\ta\tb\t\tc\nLast_new_wu\t0\n",
     [](TrackingState& t) { t.Duree["r1"] = "a\tb\t\tc"; }},
    {"TabLeadingAValueStays", [](TrackingState& t) { t.Delai["r1"] = "\tv"; },
     "Delai\tr1\t\tv\nLast_new_wu\t0\n", [](TrackingState& t) { t.Delai["r1"] = "\tv"; }},
    {"DoublesComeBackRoundedToSixDecimals",
     [](TrackingState& t) {
       // Six decimals are kept: 1.23456789 is written as 1.234568, and -0.0000004 rounds to zero
       // but keeps its sign in the text as -0.000000.
       t.File["f"] = 1.23456789;
       t.Ecart_releve["r1"] = -0.0000004;
       t.Run["r1;x"] = 1e10 / 3;
     },
     "File\tf\t1.234568\nEcart_releve\tr1\t-0.000000\nLast_new_wu\t0\n"
     "Run\tr1;x\t3333333333.333333\n",
     [](TrackingState& t) {
       t.File["f"] = 1.234568;
       // Negative zero compares equal to zero, so the tables do not prove the sign; only the text
       // comparison does.
       t.Ecart_releve["r1"] = -0.0;
       t.Run["r1;x"] = 3333333333.333333;
     }},
    {"IntsComeBackExactly",
     [](TrackingState& t) {
       t.Nb_file_result["r1"] = std::numeric_limits<int32_t>::min();
       // The keyword in the file for this table is "New wu" with a space, although the member is
       // spelled with an underscore.
       t.New_wu["P;a|A"] = std::numeric_limits<int32_t>::max();
       t.Last_new_wu = -7;
     },
     "Nb_file_result\tr1\t-2147483648\nNew wu\tP;a|A\t2147483647\nLast_new_wu\t-7\n",
     [](TrackingState& t) {
       t.Nb_file_result["r1"] = std::numeric_limits<int32_t>::min();
       t.New_wu["P;a|A"] = std::numeric_limits<int32_t>::max();
       t.Last_new_wu = -7;
     }},
    {"AllTablesEmptyGiveOneLine", [](TrackingState& t) { t.Last_new_wu = 1700000000; },
     "Last_new_wu\t1700000000\n", [](TrackingState& t) { t.Last_new_wu = 1700000000; }},
    {"RunZeroIsWrittenAsEveryDouble", [](TrackingState& t) { t.Run["r"] = 0.0; },
     "Last_new_wu\t0\nRun\tr\t0.000000\n", [](TrackingState& t) { t.Run["r"] = 0.0; }},
};

class CacheRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CacheRoundTrip, WritesAndReadsBack) {
  const RoundTripCase& c = GetParam();
  TrackingState written;
  c.fill(written);
  std::string text = cache_text(written);
  // The text is checked before it is read, so a failure tells whether the writer or the reader
  // changed.
  EXPECT_EQ(text, c.text);
  TrackingState expected;
  c.read_back(expected);
  expect_same_saved_tables(read_text(text), expected);
}

INSTANTIATE_TEST_SUITE_P(Disagreements, CacheRoundTrip, testing::ValuesIn(kRoundTripCases),
                         [](const testing::TestParamInfo<RoundTripCase>& info) {
                           // The name becomes part of the test's name, so it must be unique within
                           // the suite and made of letters, digits and underscores only;
                           // GoogleTest rejects others.
                           return std::string(info.param.name);
                         });

// Lines no writer of ours produces, as a damaged or hand-made file may hold them.
struct ReadCase {
  const char* name;
  std::string text;
  // Fills the expected tables from empty. A row whose function does nothing states that every line
  // of its text is ignored.
  std::function<void(TrackingState&)> expected;
};

// Tabs are treated differently before and after the key. Leading tabs and runs of tabs up to the
// key are skipped, but exactly one tab ends the key and the rest of the line is the value. So two
// tabs before "v" leave "\tv" as the value.
const ReadCase kReadCases[] = {
    {"SameKeyTwiceLaterWins", "Delai\tr1\tfirst\nDelai\tr1\tsecond\n",
     [](TrackingState& t) { t.Delai["r1"] = "second"; }},
    {"RunsOfTabsCountAsOneAndLeadingTabsAreSkipped", "\t\tDelai\t\t\tr1\t\tv\n",
     [](TrackingState& t) { t.Delai["r1"] = "\tv"; }},
    {"UnknownKeyWordIsIgnored", "Unknown\tk\tv\nResult\tr1\tid\n",
     [](TrackingState& t) { t.Result["r1"] = "id"; }},
    {"KeyWordsAreCaseSensitive", "delai\tr1\tv\nNew_wu\tk\t3\nlast_new_wu\t5\n",
     [](TrackingState&) {}},
    {"LineWithoutKeyIsIgnored", "Last_new_wu\nDelai\n\nDelai\tr1\n", [](TrackingState&) {}},
    {"LastNewWuIgnoresFieldsAfterTheNumber", "Last_new_wu\t12\tjunk\n",
     [](TrackingState& t) { t.Last_new_wu = 12; }},
    {"CountsSaturateTo32Bits",
     "Last_new_wu\t99999999999\nNew wu\tk\t-99999999999\nNb_file_result\tr\t2147483648\n",
     [](TrackingState& t) {
       // Last_new_wu is held in 64 bits and keeps 99999999999 whole, while the two counts are
       // clamped to the nearest 32-bit limit rather than wrapping round.
       t.Last_new_wu = 99999999999;
       t.New_wu["k"] = std::numeric_limits<int32_t>::min();
       t.Nb_file_result["r"] = std::numeric_limits<int32_t>::max();
     }},
    {"LastNewWuSaturatesTo64Bits",
     "Last_new_wu\t-99999999999999999999\nLast_new_wu\t99999999999999999999\n",
     [](TrackingState& t) { t.Last_new_wu = std::numeric_limits<int64_t>::max(); }},
    {"NumbersStopAtTheFirstNonDigit", "Nb_file_result\tr\t12abc\nFile\tf\tabc\nRun\tk\t2.5e1x\n",
     [](TrackingState& t) {
       // Parsing takes the longest numeric start: "12abc" gives 12 and "2.5e1x" gives 25. Text
       // without any digits gives 0, and the entry is still stored rather than skipped.
       t.Nb_file_result["r"] = 12;
       t.File["f"] = 0.0;
       t.Run["k"] = 25.0;
     }},
    {"LastLineWithoutLineFeed", "Dl_app\tapp\tdesc;1",
     [](TrackingState& t) { t.Dl_app["app"] = "desc;1"; }},
    {"CarriageReturnStaysInTheValue", "Project\thttp://h/\tProj\r\n",
     [](TrackingState& t) { t.Project["http://h/"] = "Proj\r"; }},
    {"NulByteEndsTheLine", "Platform\tapp_1\tx86\0junk\nApp\tapp\tA\n"s,
     [](TrackingState& t) {
       // The s suffix on the literal keeps the bytes after the embedded NUL; a plain C string
       // would end there and the App line would never reach the reader. The NUL cuts only its own
       // line, so "junk" is dropped and the next line is read as usual.
       t.Version_platform["app_1"] = "x86";
       t.App["app"] = "A";
     }},
};

class CacheRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CacheRead, FillsTheTables) {
  TrackingState expected;
  GetParam().expected(expected);
  expect_same_saved_tables(read_text(GetParam().text), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, CacheRead, testing::ValuesIn(kReadCases),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                           return std::string(info.param.name);
                         });

// Reading merges into existing tables: a key in the file replaces the entry of that key, other
// entries stay, and list entries are added to those already there. Code that wants exactly the
// file's contents must start from empty tables.
TEST(CacheFile, ReaderAssignsIntoTablesAsTheyAre) {
  TrackingState tables;
  tables.Result["r0"] = "kept";
  tables.Result["r1"] = "replaced";
  tables.Active_project = {"Old"};
  read_text_into("Result\tr1\tnew\nActive_project\tNew\n", tables);
  EXPECT_EQ(tables.Result, (TextTable{{"r0", "kept"}, {"r1", "new"}}));
  EXPECT_EQ(tables.Active_project, (TextList{"Old", "New"}));
}

TEST(CacheFile, LineOf150000CharactersRoundTripsWhole) {
  TempDir dir;
  TrackingState tables;
  std::string samples;
  // Each pass adds two characters, a digit and a bar, so the loop ends at exactly 150000 after
  // 75000 passes.
  for (int i = 0; samples.size() < 150000; ++i) samples += std::to_string(i % 10) + "|";
  samples.resize(150000);
  tables.Check["r1"] = samples;
  // A short line after the long one shows that the reader finds the next line start correctly.
  tables.Conso["r1"] = "short";
  ASSERT_EQ(write_cache(real_disk, tables, "cache"), Status());
  EXPECT_EQ(read_file("cache"), "Check\tr1\t" + samples + "\nConso\tr1\tshort\nLast_new_wu\t0\n");
  TrackingState back = read_path("cache");
  EXPECT_EQ(back.Check, tables.Check);
  EXPECT_EQ(back.Conso, tables.Conso);
}

// A Download value says in its text whether it awaits its final capture (a last ";") or holds an
// input size an older collector could not tell ("inconnu"); the tables hold that state apart
// and the file gets the same text back.
TEST(CacheFile, DownloadValuesKeepTheirStateAndTheirText) {
  using State = InputDownload::State;
  // Only one final semicolon is taken off, so a text ending in two keeps the first. That semicolon
  // is looked at before the special word, which is why "inconnu;" awaits its final capture with
  // "inconnu" as its text. The word must match exactly, so "Inconnu" is ordinary text.
  const struct {
    const char* text;
    InputDownload value;
  } cases[] = {
      {"P;a|A;5.000000;", {State::kAwaitingFinal, "P;a|A;5.000000"}},
      {"P;a|A;5.000000;mt;9", {State::kComplete, "P;a|A;5.000000;mt;9"}},
      {"P;a|A;5.000000;;", {State::kAwaitingFinal, "P;a|A;5.000000;"}},
      {";", {State::kAwaitingFinal, ""}},
      {"inconnu", {State::kSizeUnknown, ""}},
      {"inconnu;", {State::kAwaitingFinal, "inconnu"}},
      {"Inconnu", {State::kComplete, "Inconnu"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    const std::string line = std::string("Download\tr1\t") + k.text + "\n";
    TrackingState tables = read_text(line);
    EXPECT_EQ(tables.Download, (DownloadTable{{"r1", k.value}}));
    // The state is turned back into the same ending or word, so reading and rewriting a cache does
    // not alter its Download lines.
    EXPECT_EQ(cache_text(tables), line + "Last_new_wu\t0\n");
  }
}

// Bytes compare as unsigned values, so upper case comes before lower case and the UTF-8 bytes from
// 0xC3 come after all ASCII. Digits are compared as characters, not numbers, which puts x_10
// before x_2.
TEST(CacheFile, KeysFollowByteOrder) {
  TrackingState tables;
  tables.Size_file_result["x_2"] = 2.0;
  tables.Size_file_result["x"] = 0.0;
  tables.Size_file_result["x_10"] = 10.0;
  tables.Delai["\xC3\xA9t\xC3\xA9"] = "high";
  tables.Delai["zz"] = "ascii";
  tables.Delai["Z"] = "upper";
  EXPECT_EQ(cache_text(tables),
            "Delai\tZ\tupper\n"
            "Delai\tzz\tascii\n"
            "Delai\t\xC3\xA9t\xC3\xA9\thigh\n"
            "Size_file_result\tx\t0.000000\n"
            "Size_file_result\tx_10\t10.000000\n"
            "Size_file_result\tx_2\t2.000000\n"
            "Last_new_wu\t0\n");
}

TEST(CacheFile, FailureKeepsTheOldCacheAndReturnsItsErrno) {
  TempDir dir;
  const std::string old_cache = "Delai\tr0\told\nLast_new_wu\t5\n";
  write_file("cache", old_cache);
  // The new cache's temporary file cannot be created where a folder of that name stands.
  std::string temp = "cache.tmp." + std::to_string(getpid());
  std::filesystem::create_directory(temp);
  EXPECT_EQ(write_cache(real_disk, all_kinds_state(), "cache"), Status::from_errno(EISDIR));
  EXPECT_EQ(read_file("cache"), old_cache);
}

TEST(CacheFile, RenameFailureLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder where the cache should be: the rename over it fails.
  std::filesystem::create_directories("cache/inside");
  // The temporary file is written successfully here and only the last step fails, so the writer
  // has to remove a complete file of its own.
  EXPECT_EQ(write_cache(real_disk, all_kinds_state(), "cache"), Status::from_errno(EISDIR));
  EXPECT_TRUE(std::filesystem::is_directory("cache/inside"));
  // The folder named cache must be the only entry left; a leftover temporary file would fail both
  // the name check and the count.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename(), "cache");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

// A disk that refuses the new cache at any step, a full disk cutting the write half-way among
// them: the old cache stays whole and no temporary file is left.
TEST(CacheFile, RefusedStepsKeepTheOldCache) {
  const std::string old_cache = "Delai\tr0\told\nLast_new_wu\t5\n";
  const std::string temp = "/p/cache.tmp." + std::to_string(getpid());
  for (FakeDisk::Call call : {FakeDisk::Call::kCreate, FakeDisk::Call::kWrite,
                              FakeDisk::Call::kSync, FakeDisk::Call::kRename}) {
    SCOPED_TRACE(static_cast<int>(call));
    FakeDisk disk;
    disk.short_writes = true;
    disk.files["/p/cache"] = old_cache;
    // The failure is tied to the temporary path. For the rename that is the source path, so all
    // four steps are addressed by the same name.
    disk.fail(call, temp, ENOSPC);
    EXPECT_EQ(write_cache(disk, all_kinds_state(), "/p/cache"), Status::from_errno(ENOSPC));
    // Comparing the whole map proves two things at once: the old cache has its old contents, and
    // no other file remains on the disk.
    EXPECT_EQ(disk.files, (std::map<std::string, std::string>{{"/p/cache", old_cache}}));
  }
}

TEST(CacheFile, UnreadableCacheLeavesTheTablesAsTheyWere) {
  FakeDisk disk;
  disk.files["/p/cache"] = "Delai\tr0\tsaved\n";
  disk.fail(FakeDisk::Call::kRead, "/p/cache", EACCES);
  TrackingState tables;
  tables.Delai["r1"] = "in memory";
  // The file does hold a readable entry, r0, so its absence afterwards shows that the failed read
  // brought nothing in. The entry already in memory must also stay, which means the tables are not
  // cleared before the read succeeds.
  restore_cache(disk, "/p/cache", tables);
  EXPECT_EQ(tables.Delai, (TextTable{{"r1", "in memory"}}));
  // A missing file behaves the same way, as on a first start with no cache yet.
  restore_cache(disk, "/p/absent", tables);
  EXPECT_EQ(tables.Delai, (TextTable{{"r1", "in memory"}}));
}

TEST(CacheFile, MissingFolderReturnsItsErrno) {
  TempDir dir;
  EXPECT_EQ(write_cache(real_disk, all_kinds_state(), "no_such_folder/cache"),
            Status::from_errno(ENOENT));
  // The writer must not create the missing folder itself.
  EXPECT_FALSE(file_exists("no_such_folder"));
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// A cache damaged in every way at once: binary garbage with NUL bytes, a line of 1 MB, a line
// cut short. The reader goes through it, keeps the whole lines around it, and what it kept is
// written and read back the same.
TEST(CacheFile, DamagedCacheIsReadThroughAndWholeLinesAreKept) {
  // The bytes come from a generator with a fixed seed, so each run reads the same garbage and a
  // failure can be repeated. The unsigned arithmetic wraps modulo 2^32 and the top byte of each
  // state is used.
  std::string garbage;
  uint32_t seed = 12345;
  for (int i = 0; i < 65536; ++i) {
    seed = seed * 1103515245u + 12345u;
    garbage.push_back(static_cast<char>(seed >> 24));
  }
  // The garbage may hold line feeds, tabs and NULs of its own, so it can break into many lines.
  // The line feed before it and the one after the long run of x keep the whole lines around them
  // separate. The last line has no line feed.
  std::string text = "Result\tbefore\tid one\n" + garbage + "\n" + std::string(1 << 20, 'x') +
                     "\nRun\tbefore;id one\t3.000000\nResult\tafter\tid two\nDelai\tcut\t17";
  TrackingState tables = read_text(text);
  // at() throws when the key is absent, which fails the test, whereas operator[] would quietly
  // create an empty entry.
  EXPECT_EQ(tables.Result.at("before"), "id one");
  EXPECT_EQ(tables.Result.at("after"), "id two");
  EXPECT_EQ(tables.Run.at("before;id one"), 3.0);
  std::string written = cache_text(tables);
  // The input itself cannot be compared with the output, since the reader drops parts of it. What
  // must hold is that one pass settles the contents: reading the rewritten text and writing it
  // again changes nothing.
  EXPECT_EQ(cache_text(read_text(written)), written);
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// A collector killed while writing its cache leaves its temporary file behind; the next start
// removes those of processes that are gone, and nothing else: a live collector sharing the
// project folder may be writing its own.
TEST(CacheFile, StaleTemporaryFilesOfGoneProcessesAreRemoved) {
  TempDir dir;
  pid_t gone = fork();
  // _exit ends the child at once, without running the exit handlers or flushing the buffers it
  // inherited from the test program.
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  // An exited child keeps its process id until its parent waits for it. Only after this call does
  // the id belong to no process.
  waitpid(gone, nullptr, 0);
  std::string cache = dir.file("cache");
  // Names that must survive: the cache itself, one belonging to a running process, those whose
  // ending is not a plain number, and those where a different base name or a further suffix
  // surrounds the id of the ended child.
  const std::string kept[] = {
      "cache",
      "cache.tmp." + std::to_string(getppid()),  // a live process
      "cache.tmp.",
      "cache.tmp.12x",
      "cache.tmp.-1",
      "other.tmp." + std::to_string(gone),
      "cache.tmp." + std::to_string(gone) + ".old",
  };
  // The second name carries this test's own id, so a process being alive is not enough to keep a
  // file when that process is the caller. The cleanup therefore has to run before the caller
  // starts writing its own cache.
  const std::string removed[] = {
      "cache.tmp." + std::to_string(gone),
      "cache.tmp." + std::to_string(getpid()),  // an earlier process with this id
  };
  for (const std::string& name : kept) write_file(dir.file(name), "x");
  for (const std::string& name : removed) write_file(dir.file(name), "x");
  remove_stale_cache_temps(real_disk, cache);
  for (const std::string& name : kept) EXPECT_TRUE(file_exists(dir.file(name))) << name;
  for (const std::string& name : removed) EXPECT_FALSE(file_exists(dir.file(name))) << name;
}

}  // namespace
}  // namespace collector
