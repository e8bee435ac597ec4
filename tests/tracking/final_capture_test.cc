// The final state capture of one task (from client_state.xml or from the client's full task
// list) and the finished-task pass that closes tasks with it: exact table values, exact records,
// exact diagnostics.
#include "tracking/final_capture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <unordered_set>

#include "store/cache_file.h"
#include "support/download_values.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"
#include "support/test_paths.h"
#include "tracking/finished_tasks.h"

namespace collector {

// Lets gtest name the outcomes and sources in its messages.
static void PrintTo(FinalCapture outcome, std::ostream* os) {
  // The enumerator's integer value indexes this array, so the names must stand in the order of the
  // FinalCapture values. A new outcome needs an entry here too, or printing it would read past the
  // end.
  const char* names[] = {"kStateAvailable", "kStateUnavailable", "kStillUploading",
                         "kStillComputing"};
  *os << names[static_cast<int>(outcome)];
}
// Both overloads stand outside the unnamed namespace below, because gtest finds PrintTo through
// the namespace of the argument's type.
static void PrintTo(StateSource source, std::ostream* os) {
  *os << (source == StateSource::kFile ? "file" : source == StateSource::kNone ? "none" : "rpc");
}

namespace {

// The time stamp that SetUp gives the cycle; the expected records start with it.
constexpr int32_t T = ObservedClientTest::kTestTime;
constexpr FinalCapture kStateAvailable = FinalCapture::kStateAvailable;
constexpr FinalCapture kStateUnavailable = FinalCapture::kStateUnavailable;
constexpr FinalCapture kStillUploading = FinalCapture::kStillUploading;
constexpr FinalCapture kStillComputing = FinalCapture::kStillComputing;
// The value a tracked task has in Result. A capture copies it unchanged to the front of the Duree
// and Upload values, and joined to the task name it forms the key of Run and Resources.
constexpr const char* kIdentity = "cpu;Proj;app|App;x86_64-pc-linux-gnu;mt";
// Ends with a separator, so the capture can append plan class and CPU time directly: "mt;601.9"
// gives "Proj;app|App;350.000000;mt;601.9".
constexpr const char* kDownload = "Proj;app|App;350.000000;";

std::string fixture(const std::string& name) {
  return read_file(fixtures_dir() + "/tracking/" + name);
}

// Every table, saved or not, as text: two dumps are equal only when no table changed.
std::string tables_text(const TrackingState& t) {
  // The cache text covers what is saved; the lines below add the tables it lacks. A new unsaved
  // table needs a line here as well, or the checks that nothing changed would miss it.
  std::string text = cache_text(t);
  for (const auto& [key, value] : t.Resources) text += "Resources\t" + key + "\t" + value + "\n";
  for (const auto& [key, value] : t.Size_result)
    text += "Size_result\t" + key + "\t" + value + "\n";
  for (const std::string& entry : t.Active_tasks) text += "Active_tasks\t" + entry + "\n";
  return text;
}

class FinalCaptureTest : public ObservedClientTest {
 protected:
  // The base set-up comes first because the lines after it work on the collector it provides. The
  // cycle time must be set too, since close_finished hands it to the pass as the stamp of its
  // records.
  void SetUp() override {
    ObservedClientTest::SetUp();
    c_->last_cycle_time = T;
    // Each capture is one of the finished-task pass.
    c_->client.start_pass(StatePass::kFinishedTasks);
  }

  // A tracked task whose output size (150 bytes) and input size (350 bytes) wait for its end.
  void track(const std::string& name) {
    // Duree and Upload stay unset, so if a test finds them afterwards, the capture wrote them.
    c_->tables.Result[name] = kIdentity;
    c_->tables.Size_result[name] = "150.000000";
    // The awaiting mark is what lets a capture append to this value; a value marked complete or of
    // unknown size is left as it is.
    c_->tables.Download[name] = awaiting_download(kDownload);
  }

  // Once this file exists, a fresh load takes it as the source. A state already loaded is not
  // affected until the next start_pass.
  void state_file(const std::string& xml) { write_file(data_ + "/client_state.xml", xml); }

  // The final capture of one task, on the collector's own parts.
  FinalCapture capture(const std::string& name) {
    Services s = services();
    return wu_terminee(s, c_->tables, name);
  }

  // The finished-task pass of the collector's cycle, with these tasks still active.
  void close_finished(const std::unordered_set<std::string>& active_names = {}) {
    // With the default empty set no task counts as active, so the pass considers each task in
    // Result for closing.
    Services s = services();
    account_finished_tasks(s, c_->last_cycle_time, c_->tables, active_names);
  }

  // The client's full task list over GUI RPC, with no client_state.xml.
  void serve_all_results(const std::vector<ResultFields>& all) {
    ScenarioStep step;
    step.all_results = results_xml(all);
    serve({step});
  }
};

// ---- File source

struct FileCase {
  const char* task;
  FinalCapture status;
  // Kept apart from the status because kStateAvailable covers both outcomes: a task that is over
  // may complete its values or, when errored or absent, change no table at all.
  bool completes;
  // The three texts are compared only when completes is true, so the other rows leave them out.
  const char* cpu = "";
  const char* elapsed = "";
  const char* plan_class = "";
};

class FileSourceTest : public FinalCaptureTest, public ::testing::WithParamInterface<FileCase> {};

// For done_0 the capture turns the waiting sizes into Duree "<identity>;601.987654321;700.250000",
// Upload "<identity>;150.000000;601.987654321" and Download
// "Proj;app|App;350.000000;mt;601.987654321".
TEST_P(FileSourceTest, OnlyTheStateTextFiveCompletesTheValues) {
  const FileCase& k = GetParam();
  state_file(fixture("final_states.xml"));
  track(k.task);
  // Taken after track, so the comparison also proves that the waiting output size and the open
  // download value survive a capture that completes nothing.
  std::string before = tables_text(c_->tables);

  EXPECT_EQ(capture(k.task), k.status);
  EXPECT_EQ(c_->client.source(), StateSource::kFile);
  EXPECT_EQ(platform_.diagnostics_text(), "");
  if (!k.completes) {
    EXPECT_EQ(tables_text(c_->tables), before);
    return;
  }
  std::string cpu = k.cpu;
  const TrackingState& t = c_->tables;
  EXPECT_EQ(t.Duree.at(k.task), std::string(kIdentity) + ";" + cpu + ";" + k.elapsed);
  EXPECT_EQ(t.Upload.at(k.task), std::string(kIdentity) + ";150.000000;" + cpu);
  // Only the text is compared, because the mark differs between rows: no_times_0 has an empty CPU
  // time and stays awaiting, while the others become complete.
  EXPECT_EQ(download_field(t.Download.at(k.task)),
            std::string(kDownload) + k.plan_class + ";" + cpu);
  // The capture uses up the waiting size, so a later capture of the same task has nothing to build
  // a second upload value from.
  EXPECT_EQ(t.Size_result.count(k.task), 0u);
  // The capture itself keeps the task tracked; removing it from Result is left to the
  // finished-task pass.
  EXPECT_EQ(t.Result.at(k.task), kIdentity);
}

// A task missing from a loaded state, such as absent_0, gives kStateAvailable and not
// kStateUnavailable: the state was read, and the task is simply gone from it. Only a state that
// cannot be loaded gives kStateUnavailable.
INSTANTIATE_TEST_SUITE_P(
    StateTexts, FileSourceTest,
    ::testing::Values(
        // The client's text is kept with all its decimals.
        FileCase{"done_0", kStateAvailable, true, "601.987654321", "700.250000", "mt"},
        FileCase{"zero_five_0", kStateAvailable, false},
        FileCase{"blank_five_0", kStateAvailable, false},
        FileCase{"five_blank_0", kStateAvailable, false},
        FileCase{"errored_0", kStateAvailable, false},
        FileCase{"no_state_0", kStateAvailable, false},
        FileCase{"uploading_0", kStillUploading, false}, FileCase{"new_0", kStillComputing, false},
        FileCase{"downloading_0", kStillComputing, false},
        FileCase{"computing_0", kStillComputing, false},
        FileCase{"absent_0", kStateAvailable, false},
        // Absent times and plan class give empty texts.
        FileCase{"no_times_0", kStateAvailable, true, "", "", ""},
        // Quotes and brackets in a name do not alter the selection.
        FileCase{"it's [1] \"q\"_0", kStateAvailable, true, "3.500000", "4.500000", "cuda"}));

// ---- RPC source (no client_state.xml)

ResultFields finished(const std::string& name, int state, bool ready_to_report) {
  // Also builds tasks that are not finished: state and ready_to_report alone tell them apart,
  // while times and plan class are the same for all. A wrongly completed task would therefore show
  // real values in the tables.
  ResultFields r;
  r.name = name;
  r.state = state;
  r.ready_to_report = ready_to_report;
  r.final_cpu_time = 601.9;
  r.final_elapsed_time = 700.7;
  r.plan_class = "mt";
  return r;
}

struct RpcCase {
  const char* task;
  FinalCapture status;
  bool completes;
};

class RpcSourceTest : public FinalCaptureTest, public ::testing::WithParamInterface<RpcCase> {};

TEST_P(RpcSourceTest, OnlyAReadyTaskInStateFiveCompletesTheValues) {
  const RpcCase& k = GetParam();
  // All the tasks are served in one list, so the capture has to pick by name. The tasks that
  // complete stand at both ends, which catches a search that stops early or skips an end.
  serve_all_results({finished("done_0", 5, true), finished("not_ready_0", 5, false),
                     finished("uploading_0", 4, false), finished("errored_0", 3, true),
                     finished("computing_0", 2, false), finished("downloading_0", 1, false),
                     finished("ready_computing_0", 2, true), finished("ready_uploading_0", 4, true),
                     finished("last_0", 5, true)});
  track(k.task);
  std::string before = tables_text(c_->tables);

  EXPECT_EQ(capture(k.task), k.status);
  EXPECT_EQ(c_->client.source(), StateSource::kTaskList);
  EXPECT_EQ(platform_.diagnostics_text(), "");
  if (!k.completes) {
    EXPECT_EQ(tables_text(c_->tables), before);
    return;
  }
  // With six decimals, as client_state.xml gives them.
  const TrackingState& t = c_->tables;
  // The client gives numbers here, not text, so 601.9 must be written as "601.900000" to match the
  // form of the file source.
  EXPECT_EQ(t.Duree.at(k.task), std::string(kIdentity) + ";601.900000;700.700000");
  EXPECT_EQ(t.Upload.at(k.task), std::string(kIdentity) + ";150.000000;601.900000");
  // The mark can be compared along with the text, since these rows have a CPU time that is never
  // empty and so the value always ends up complete.
  EXPECT_EQ(t.Download.at(k.task), complete_download(std::string(kDownload) + "mt;601.900000"));
  EXPECT_EQ(t.Size_result.count(k.task), 0u);
}

// Completion needs both conditions: not_ready_0 has state 5 without the flag, errored_0 has the
// flag with state 3, and neither changes a table. The flag alone decides the status in state 2:
// computing_0 is still computing, ready_computing_0 is over.
INSTANTIATE_TEST_SUITE_P(ReadyAndState, RpcSourceTest,
                         ::testing::Values(RpcCase{"done_0", kStateAvailable, true},  // first
                                           RpcCase{"last_0", kStateAvailable, true},
                                           RpcCase{"not_ready_0", kStateAvailable, false},
                                           RpcCase{"uploading_0", kStillUploading, false},
                                           RpcCase{"computing_0", kStillComputing, false},
                                           RpcCase{"downloading_0", kStillComputing, false},
                                           // Ready to report, the task is over whatever its state.
                                           RpcCase{"ready_computing_0", kStateAvailable, false},
                                           RpcCase{"ready_uploading_0", kStateAvailable, false},
                                           RpcCase{"errored_0", kStateAvailable, false},
                                           RpcCase{"absent_0", kStateAvailable, false}));

TEST_F(FinalCaptureTest, RpcTimesBeyond32BitsKeepTheirWholeValue) {
  ResultFields r = finished("done_0", 5, true);
  // Both times exceed 4294967295, the largest unsigned 32-bit value, so passing them through a
  // 32-bit integer on the way to text would lose their whole part.
  r.final_cpu_time = 5000000000.9;
  r.final_elapsed_time = 6000000000.5;
  serve_all_results({r});
  track("done_0");
  EXPECT_EQ(capture("done_0"), kStateAvailable);
  EXPECT_EQ(c_->tables.Duree.at("done_0"),
            std::string(kIdentity) + ";5000000000.900000;6000000000.500000");
}

TEST_F(FinalCaptureTest, NeitherFileNorClientLeavesEveryTableAlone) {
  serve_nothing();
  track("done_0");
  std::string before = tables_text(c_->tables);

  EXPECT_EQ(capture("done_0"), kStateUnavailable);
  // The messages run from the inside out: the connection, then the request for the state, then the
  // capture that needed it.
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: can't connect to localhost\n"
            "PFX: Erreur reception state\n"
            "PFX: Erreur wu_terminee (chargement state)\n");
  EXPECT_EQ(tables_text(c_->tables), before);
  // A failed load must not count as a loaded state, or later captures would take each task as
  // absent from it and therefore over.
  EXPECT_FALSE(c_->client.loaded());
  // The gateway remembers when the request failed; the wait before the next request is reckoned
  // from this time.
  EXPECT_EQ(c_->gateway.last_failure_time(), T);
}

// Once loaded, the state serves every later capture until a caller has the client forget it: a
// file that appears in between is not read until then.
TEST_F(FinalCaptureTest, TheLoadedStateServesUntilForgotten) {
  serve_all_results({finished("done_0", 5, true)});
  track("done_0");
  track("other_0");
  EXPECT_EQ(capture("done_0"), kStateAvailable);
  state_file(fixture("final_states.xml"));
  // The task is not in the list served earlier, yet the answer is kStateAvailable, because the
  // list loaded for done_0 is still in use and the new file has not been looked at.
  EXPECT_EQ(capture("other_0"), kStateAvailable);
  EXPECT_EQ(c_->client.source(), StateSource::kTaskList);
  EXPECT_EQ(c_->tables.Duree.count("other_0"), 0u);

  // Starting a pass drops the loaded state. The next capture loads again and now finds the file,
  // which takes precedence over the client's list.
  c_->client.start_pass(StatePass::kFinishedTasks);
  EXPECT_EQ(capture("other_0"), kStateAvailable);
  EXPECT_EQ(c_->client.source(), StateSource::kFile);
}

// The same task done, as client_state.xml and as the client's full task list tell it.
struct EarlierDureeCase {
  // Chooses how the test supplies the state and is also the source the client must report
  // afterwards.
  StateSource source;
  const char* cpu;  // the final CPU time as the source gives it
};

class EarlierDureeTest : public FinalCaptureTest,
                         public ::testing::WithParamInterface<EarlierDureeCase> {};

TEST_P(EarlierDureeTest, AnEarlierDureeIsNeverReplaced) {
  const EarlierDureeCase& k = GetParam();
  if (k.source == StateSource::kFile) {
    state_file(fixture("final_states.xml"));
  } else {
    serve_all_results({finished("done_0", 5, true)});
  }
  track("done_0");
  // Only Duree is protected by an existing value. The waiting output size and the open download
  // value are still completed by the same capture, as the last two checks show.
  c_->tables.Duree["done_0"] = "earlier;1;2";
  EXPECT_EQ(capture("done_0"), kStateAvailable);
  EXPECT_EQ(c_->client.source(), k.source);
  EXPECT_EQ(c_->tables.Duree.at("done_0"), "earlier;1;2");
  EXPECT_EQ(c_->tables.Upload.at("done_0"), std::string(kIdentity) + ";150.000000;" + k.cpu);
  EXPECT_EQ(c_->tables.Download.at("done_0"),
            complete_download(std::string(kDownload) + "mt;" + k.cpu));
}

INSTANTIATE_TEST_SUITE_P(FileAndClient, EarlierDureeTest,
                         ::testing::Values(EarlierDureeCase{StateSource::kFile, "601.987654321"},
                                           EarlierDureeCase{StateSource::kTaskList, "601.900000"}));

TEST_F(FinalCaptureTest, UploadOnlyWhenAnOutputSizeWaits) {
  state_file(fixture("final_states.xml"));
  track("done_0");
  // Without a waiting size the capture writes no upload value, but it still records the times.
  c_->tables.Size_result.erase("done_0");
  EXPECT_EQ(capture("done_0"), kStateAvailable);
  EXPECT_EQ(c_->tables.Upload.count("done_0"), 0u);
  EXPECT_EQ(c_->tables.Duree.at("done_0"), std::string(kIdentity) + ";601.987654321;700.250000");

  // A size that waits replaces an upload value of an earlier capture.
  c_->tables.Upload["done_0"] = "earlier";
  c_->tables.Size_result["done_0"] = "42.000000";
  // Needed for a fresh load of the state. Unlike Duree, which keeps its first value, Upload is
  // overwritten here: "earlier" becomes the identity with 42.000000 and the CPU time.
  c_->client.start_pass(StatePass::kFinishedTasks);
  EXPECT_EQ(capture("done_0"), kStateAvailable);
  EXPECT_EQ(c_->tables.Upload.at("done_0"), std::string(kIdentity) + ";42.000000;601.987654321");
  EXPECT_TRUE(c_->tables.Size_result.empty());
}

TEST_F(FinalCaptureTest, OnlyADownloadValueAwaitingItIsCompleted) {
  state_file(fixture("final_states.xml"));
  // One value whose size is unknown and two already complete, one of them empty: the mark decides,
  // not whether there is text.
  const InputDownload untouched[] = {
      {InputDownload::State::kSizeUnknown, ""},
      complete_download(""),
      complete_download("Proj;app|App;350.000000;mt;9"),
  };
  for (const InputDownload& value : untouched) {
    SCOPED_TRACE(download_field(value));
    track("done_0");
    c_->tables.Download["done_0"] = value;
    // An earlier Duree is kept as it is, so it has to go before each round. Its return at the end
    // proves that the capture did complete the task and left the download value alone on purpose.
    c_->tables.Duree.clear();
    c_->client.start_pass(StatePass::kFinishedTasks);
    EXPECT_EQ(capture("done_0"), kStateAvailable);
    EXPECT_EQ(c_->tables.Download.at("done_0"), value);
    EXPECT_EQ(c_->tables.Duree.count("done_0"), 1u);
  }
}

// An empty final CPU time leaves the value open, so the next capture appends once more.
TEST_F(FinalCaptureTest, AnEmptyFinalCpuTimeLeavesTheDownloadOpen) {
  state_file(fixture("final_states.xml"));
  track("no_times_0");
  EXPECT_EQ(capture("no_times_0"), kStateAvailable);
  // Empty plan class and empty CPU time add just their separator, giving
  // "Proj;app|App;350.000000;;", and the value is still marked as awaiting.
  EXPECT_EQ(c_->tables.Download.at("no_times_0"), awaiting_download(std::string(kDownload) + ";"));
  EXPECT_EQ(c_->tables.Duree.at("no_times_0"), std::string(kIdentity) + ";;");

  ClientStateSpec later;
  later.results = {{"no_times_0", "no_times", "", 5, "cuda", "12.5", "13.5"}};
  state_file(later.xml());
  c_->client.start_pass(StatePass::kFinishedTasks);
  EXPECT_EQ(capture("no_times_0"), kStateAvailable);
  // The second capture appends behind what the first one left, so the separator of the empty
  // attempt stays in the text: "Proj;app|App;350.000000;;cuda;12.5".
  EXPECT_EQ(c_->tables.Download.at("no_times_0"),
            complete_download(std::string(kDownload) + ";cuda;12.5"));
  // A Duree with empty times counts as present, so the later 12.5 and 13.5 do not replace it.
  EXPECT_EQ(c_->tables.Duree.at("no_times_0"), std::string(kIdentity) + ";;");
}

// ---- The finished-task pass

// A task as the accounting passes leave it: every per-task table holds an entry.
void fill_task(TrackingState& t, const std::string& name, double run) {
  // Run and Resources are keyed by name and identity together; the other tables use the name, or
  // for output file sizes the name with a file index.
  std::string key = name + ";" + kIdentity;
  t.Result[name] = kIdentity;
  // No Size_result entry is made, and the Download and Duree values below are already final. A
  // capture therefore changes nothing, and the closing records show exactly these values unless a
  // test adds a waiting size.
  t.Upload[name] = std::string(kIdentity) + ";150.000000;10";
  t.Download[name] = complete_download(std::string(kDownload) + "mt;10");
  t.Conso[name] = std::string(kIdentity) + ";1048576";
  t.Check[name] = std::string(kIdentity) + ";10|5";
  t.Occupation[name] = std::string(kIdentity) + ";2";
  t.Duree[name] = std::string(kIdentity) + ";10;11";
  t.Run[key] = run;
  t.Resources[key] = "1 CPUs";
  t.Delai[name] = "1699999000;1700086400";
  t.Dir[name] = "/data/projects/p";
  t.Ecart_releve[name] = 100.0;
  t.Prochain_releve[name] = 1700000100.0;
  // The count is 1 although two sizes follow, because closing a task clears the indexes from 0 up
  // to and including the count.
  t.Nb_file_result[name] = 1;
  t.Size_file_result[name + "_0"] = 100.0;
  t.Size_file_result[name + "_1"] = 50.0;
}

// Builds the records of a task from fill_task closed at time T, in the order the pass writes them.
// The workunit follows the bar in conso, check and duree only, and the duree and run records end
// with an extra separator. The run value is whole because the pass truncates it.
std::string closing_records(const std::string& name, const std::string& workunit, int run) {
  std::string t = std::to_string(T) + ";";
  std::string id = kIdentity;
  return t + "upload;" + id + ";150.000000;10\n" +            //
         t + "download;" + kDownload + "mt;10\n" +            //
         t + "conso|" + workunit + ";" + id + ";1048576\n" +  //
         t + "check|" + workunit + ";" + id + ";10|5\n" +     //
         t + "occupation;" + id + ";2\n" +                    //
         t + "duree|" + workunit + ";" + id + ";10;11;\n" +   //
         t + "run;" + name + ";" + id + ";" + std::to_string(run) + ";1 CPUs;\n";
}

// What stays of a task that was closed: nothing in any per-task table.
void expect_forgotten(const TrackingState& t, const std::string& name) {
  // Must be built the same way as in fill_task, or the two checks on Run and Resources would pass
  // without looking at the right entry.
  std::string key = name + ";" + kIdentity;
  EXPECT_EQ(t.Result.count(name), 0u);
  EXPECT_EQ(t.Upload.count(name), 0u);
  EXPECT_EQ(t.Download.count(name), 0u);
  EXPECT_EQ(t.Conso.count(name), 0u);
  EXPECT_EQ(t.Check.count(name), 0u);
  EXPECT_EQ(t.Occupation.count(name), 0u);
  EXPECT_EQ(t.Duree.count(name), 0u);
  EXPECT_EQ(t.Run.count(key), 0u);
  EXPECT_EQ(t.Resources.count(key), 0u);
  EXPECT_EQ(t.Delai.count(name), 0u);
  EXPECT_EQ(t.Dir.count(name), 0u);
  EXPECT_EQ(t.Ecart_releve.count(name), 0u);
  EXPECT_EQ(t.Prochain_releve.count(name), 0u);
  EXPECT_EQ(t.Nb_file_result.count(name), 0u);
  EXPECT_EQ(t.Size_file_result.count(name + "_0"), 0u);
  EXPECT_EQ(t.Size_file_result.count(name + "_1"), 0u);
}

// The first task is still uploading: it stays tracked, whole, and is closed once uploaded.
TEST_F(FinalCaptureTest, AnUploadingTaskIsClosedOnceUploaded) {
  ClientStateSpec described;
  described.results = {{"a_1", "a", "", 4, "", "0.000000", "0.000000"},
                       {"b_1", "b", "", 5, "", "0.000000", "0.000000"}};
  state_file(described.xml());
  fill_task(c_->tables, "a_1", 3.0);
  fill_task(c_->tables, "b_1", 4.0);
  TrackingState a_only;
  fill_task(a_only, "a_1", 3.0);

  // State 4 holds a_1 back, while b_1 in state 5 is closed. Its zero times from the file do not
  // show, because its Duree was already set.
  close_finished();
  EXPECT_EQ(out(), closing_records("b_1", "b", 4));
  EXPECT_EQ(platform_.diagnostics_text(), "");
  EXPECT_EQ(tables_text(c_->tables), tables_text(a_only));

  described.results = {{"a_1", "a", "", 5, "cuda", "20.5", "21.5"}};
  state_file(described.xml());
  c_->last_cycle_time = T + 60;
  // No start_pass is called here: the test relies on the pass itself to drop the state loaded a
  // minute earlier and read the new file.
  close_finished();
  // No output size waited and the other values were complete: the records show them as kept.
  std::string t = std::to_string(T + 60) + ";";
  std::string id = kIdentity;
  // The output accumulates over both passes, so the records of b_1 come first. The 20.5, 21.5 and
  // "cuda" of the new file do not appear.
  EXPECT_EQ(out(), closing_records("b_1", "b", 4) +               //
                       t + "upload;" + id + ";150.000000;10\n" +  //
                       t + "download;" + kDownload + "mt;10\n" +  //
                       t + "conso|a;" + id + ";1048576\n" +       //
                       t + "check|a;" + id + ";10|5\n" +          //
                       t + "occupation;" + id + ";2\n" +          //
                       t + "duree|a;" + id + ";10;11;\n" +        //
                       t + "run;a_1;" + id + ";3;1 CPUs;\n");
  expect_forgotten(c_->tables, "a_1");
  // With no task left, the dump shrinks to the one line that does not belong to a task.
  EXPECT_EQ(tables_text(c_->tables), "Last_new_wu\t0\n");
}

// A task that has left the active list while the client still counts it as computing (taken
// out of memory) is closed at once with the values it has; one still uploading waits.
class StillComputingTest : public FinalCaptureTest,
                           public ::testing::WithParamInterface<StateSource> {};

TEST_P(StillComputingTest, ATaskStillComputingIsClosedWithTheValuesItHas) {
  if (GetParam() == StateSource::kFile) {
    ClientStateSpec described;
    // Only the state differs between the two tasks, so it alone explains why a_1 in state 4 waits
    // and b_1 in state 2 is closed.
    described.results = {{"a_1", "a", "", 4, "", "1.000000", "2.000000"},
                         {"b_1", "b", "", 2, "", "1.000000", "2.000000"}};
    state_file(described.xml());
  } else {
    serve_all_results({finished("a_1", 4, false), finished("b_1", 2, false)});
  }
  fill_task(c_->tables, "a_1", 3.0);
  fill_task(c_->tables, "b_1", 4.0);

  close_finished();
  EXPECT_EQ(c_->client.source(), GetParam());
  EXPECT_EQ(out(), closing_records("b_1", "b", 4));
  EXPECT_EQ(platform_.diagnostics_text(), "");
  TrackingState a_only;
  fill_task(a_only, "a_1", 3.0);
  EXPECT_EQ(tables_text(c_->tables), tables_text(a_only));
}

INSTANTIATE_TEST_SUITE_P(FileAndClient, StillComputingTest,
                         ::testing::Values(StateSource::kFile, StateSource::kTaskList));

// The client state cannot be had for the first task; the second task's capture waits out the
// spacing after the failed request and succeeds.
TEST_F(FinalCaptureTest, AFailedCaptureLeavesTheTaskForALaterPass) {
  serve_all_results({finished("a_1", 5, true), finished("b_1", 5, true)});
  // Only the first request is lost. Tasks are handled in ascending name order, so a_1 meets the
  // failure and b_1 gets the answer to the next request.
  client_->drop_next(RpcKind::kGetResults);
  fill_task(c_->tables, "a_1", 3.0);
  fill_task(c_->tables, "b_1", 4.0);
  // Makes the capture of b_1 visible: its upload record changes from the kept 150.000000;10 to
  // 75.000000;601.900000, which needs the client's CPU time. The download and duree values were
  // final and stay.
  c_->tables.Size_result["b_1"] = "75.000000";

  close_finished();
  std::string t = std::to_string(T) + ";";
  std::string id = kIdentity;
  std::string b_records = t + "upload;" + id + ";75.000000;601.900000\n" +  //
                          t + "download;" + kDownload + "mt;10\n" +         //
                          t + "conso|b;" + id + ";1048576\n" +              //
                          t + "check|b;" + id + ";10|5\n" +                 //
                          t + "occupation;" + id + ";2\n" +                 //
                          t + "duree|b;" + id + ";10;11;\n" +               //
                          t + "run;b_1;" + id + ";4;1 CPUs;\n";
  EXPECT_EQ(out(), b_records);
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: Erreur reception state\n"
            "PFX: Erreur wu_terminee (chargement state)\n"
            "PFX: Mise en veille (derniere requete date de moins de 30 secondes\n");
  // The spacing is 30 seconds and the failure has only just happened, so the wait is one second
  // longer than the spacing: 31000 ms.
  EXPECT_EQ(platform_.sleeps_ms, std::vector<int64_t>{31000});
  // A successful request clears the failure time, so requests after it need not wait.
  EXPECT_EQ(c_->gateway.last_failure_time(), 0);
  TrackingState a_only;
  fill_task(a_only, "a_1", 3.0);
  EXPECT_EQ(tables_text(c_->tables), tables_text(a_only));

  // Now the state loads for a_1, which was kept whole. The cycle time has not moved, so its
  // records carry T again.
  close_finished();
  EXPECT_EQ(out(), b_records + closing_records("a_1", "a", 3));
  expect_forgotten(c_->tables, "a_1");
}

TEST_F(FinalCaptureTest, RunValuesAreTruncatedTowardZero) {
  // An empty but readable state: each task is absent from it and therefore over, so the pass
  // closes it with just what the tables hold.
  state_file("<client_state>\n</client_state>\n");
  TrackingState& t = c_->tables;
  t.Result["a_1"] = kIdentity;
  t.Run[std::string("a_1;") + kIdentity] = 12.9;
  t.Resources[std::string("a_1;") + kIdentity] = "0.5 CPUs";
  t.Result["b_1"] = kIdentity;
  // Truncation gives 0 here, written without a minus sign; rounding down would give -1.
  t.Run[std::string("b_1;") + kIdentity] = -0.5;
  // Resources without Run (the end of a run empties Run): no run record, and the entry goes with
  // the task.
  t.Result["c_1"] = kIdentity;
  t.Resources[std::string("c_1;") + kIdentity] = "2 CPUs";
  // Run without Resources: the record without its last field.
  t.Result["d_1"] = kIdentity;
  t.Run[std::string("d_1;") + kIdentity] = 7.99;

  close_finished();
  std::string p = std::to_string(T) + ";run;";
  std::string id = kIdentity;
  EXPECT_EQ(out(), p + "a_1;" + id + ";12;0.5 CPUs;\n" +  //
                       p + "b_1;" + id + ";0;\n" +        //
                       p + "d_1;" + id + ";7;\n");
  EXPECT_TRUE(t.Result.empty());
  EXPECT_TRUE(t.Run.empty());
  EXPECT_TRUE(t.Resources.empty());
}

TEST_F(FinalCaptureTest, OnlyTheTasksOwnOutputFileSizesAreForgotten) {
  state_file("<client_state>\n</client_state>\n");
  TrackingState& t = c_->tables;
  t.Result["wu_0"] = kIdentity;
  // A count of 3 clears the indexes 0 to 3, so wu_0_3 goes and wu_0_4 stays.
  t.Nb_file_result["wu_0"] = 3;
  t.Result["solo_0"] = kIdentity;  // no Nb_file_result: only its _0 goes
  // Beside the real indexes stand near misses that a prefix match or a loose number parse would
  // wrongly remove: a leading zero, a letter, a further part, and another task's file.
  for (const char* key : {"wu_0_0", "wu_0_1", "wu_0_2", "wu_0_3", "wu_0_4", "wu_0_01", "wu_0_x",
                          "wu_1_0", "wu_0_0_0", "solo_0_0", "solo_0_1"}) {
    t.Size_file_result[key] = 1.0;
  }
  // This name is not in Result, so the pass does not handle it, and both its count and its file
  // size must remain.
  t.Nb_file_result["wu_1"] = 2;

  close_finished();
  EXPECT_EQ(out(), "");
  RealTable left;
  for (const char* key : {"wu_0_4", "wu_0_01", "wu_0_x", "wu_1_0", "wu_0_0_0", "solo_0_1"}) {
    left[key] = 1.0;
  }
  EXPECT_EQ(t.Size_file_result, left);
  EXPECT_EQ(t.Nb_file_result, (CountTable{{"wu_1", 2}}));
}

TEST_F(FinalCaptureTest, TheWorkunitIsTheNameWithoutItsLastPart) {
  state_file("<client_state>\n</client_state>\n");
  struct Case {
    const char* task;
    const char* workunit;
  };
  // The cut is at the last underscore: "abc_def_2" gives "abc_def", a name without one is kept
  // whole, "_7" gives an empty workunit, and "x_" loses only the underscore.
  const Case cases[] = {{"abc_def_2", "abc_def"}, {"abc", "abc"}, {"_7", ""}, {"x_", "x"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.task);
    c_->tables.Result[k.task] = kIdentity;
    c_->tables.Conso[k.task] = "c";
    c_->tables.Duree[k.task] = "d";
  }
  close_finished();
  std::string text;
  std::string t = std::to_string(T) + ";";
  // Ascending name order: "_7", "abc", "abc_def_2", "x_".
  for (const Case& k : {cases[2], cases[1], cases[0], cases[3]}) {
    text += t + "conso|" + k.workunit + ";c\n" + t + "duree|" + k.workunit + ";d;\n";
  }
  EXPECT_EQ(out(), text);
}

TEST_F(FinalCaptureTest, ATaskStillActiveIsLeftAlone) {
  state_file("<client_state>\n</client_state>\n");
  fill_task(c_->tables, "a_1", 3.0);
  fill_task(c_->tables, "b_1", 4.0);
  // By the client state alone a_1 would be closed too, since the file does not list it; only its
  // name in the active set holds it back.
  close_finished({"a_1"});
  EXPECT_EQ(out(), closing_records("b_1", "b", 4));
  TrackingState a_only;
  fill_task(a_only, "a_1", 3.0);
  EXPECT_EQ(tables_text(c_->tables), tables_text(a_only));
}

}  // namespace
}  // namespace collector
