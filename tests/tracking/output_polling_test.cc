// The output file polling between cycles, one pass at a time, on files made by the test.
#include "tracking/output_polling.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "run/collector.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"

namespace collector {

// Lets gtest name the source of a case.
static void PrintTo(StateSource source, std::ostream* os) {
  *os << (source == StateSource::kFile ? "file" : source == StateSource::kNone ? "none" : "rpc");
}

namespace {

class OutputPollingTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    dir_name_ = dir_.path() + "/proj";
    std::filesystem::create_directories(dir_name_);
    c_->settings.boinc_dir = dir_.path();
    c_->tables.Result["t"] = "id";
    c_->tables.Dir["t"] = dir_name_;
    c_->tables.Nb_file_result["t"] = 0;
  }
  void output(int index, size_t size) { project_file("t_" + std::to_string(index), size); }
  void remove_output(int index) { remove_project_file("t_" + std::to_string(index)); }
  // A file of the project folder under any name: as a 7.20.5 server names outputs, or not.
  void project_file(const std::string& name, size_t size) {
    write_file(dir_name_ + "/" + name, std::string(size, 'o'));
  }
  void remove_project_file(const std::string& name) {
    std::filesystem::remove(dir_name_ + "/" + name);
  }
  // The client state that reports t uploaded.
  void uploaded() { write_file(dir_.path() + "/client_state.xml", uploaded_state().xml()); }
  static ClientStateSpec uploaded_state() {
    ClientStateSpec described;
    described.results = {{"t", "w", "http://p/", 5, "", "12.500000", "20.000000"}};
    return described;
  }
  // One polling pass on the collector's own parts.
  void poll() {
    Services s = services();
    poll_output_files(s, c_->tables);
  }
  std::string dir_name_;
};

TEST_F(OutputPollingTest, FilesAreDiscoveredOneIndexBeyondTheKnownOnesPerPass) {
  output(0, 100);
  output(1, 30);
  poll();
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 1);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "100.000000");
  poll();
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 2);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "130.000000");
  EXPECT_EQ(c_->tables.Size_file_result, (RealTable{{"t_0", 100.0}, {"t_1", 30.0}}));
}

TEST_F(OutputPollingTest, AFileThatWentAwayCountsWithItsLastKnownSize) {
  output(0, 100);
  output(1, 30);
  poll();
  poll();
  remove_output(0);
  output(1, 40);
  poll();
  EXPECT_EQ(c_->tables.Size_result.at("t"), "140.000000");
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 2);
}

TEST_F(OutputPollingTest, WhenAllFilesHaveGoneTheFinalValuesAreCapturedAndTheWatchEnds) {
  output(0, 100);
  poll();
  remove_output(0);
  // A state loaded earlier, when the task was still computing: the pass loads it afresh.
  ClientStateSpec computing;
  computing.results = {{"t", "w", "http://p/", 2}};
  write_file(dir_.path() + "/client_state.xml", computing.xml());
  Services s = services();
  ASSERT_TRUE(c_->client.ensure_loaded(s.origin()));
  uploaded();
  poll();
  EXPECT_EQ(c_->tables.Upload, (TextTable{{"t", "id;100.000000;12.500000"}}));
  EXPECT_EQ(c_->tables.Duree, (TextTable{{"t", "id;12.500000;20.000000"}}));
  EXPECT_TRUE(c_->tables.Dir.empty());
  EXPECT_TRUE(c_->tables.Nb_file_result.empty());
  EXPECT_TRUE(c_->tables.Size_file_result.empty());
  EXPECT_TRUE(c_->tables.Size_result.empty());
  EXPECT_EQ(c_->tables.Result, (TextTable{{"t", "id"}}));  // closed by the finished-task pass
}

TEST_F(OutputPollingTest, WithoutClientStateTheTaskStaysWatchedAndIsTriedAgain) {
  serve_nothing();
  output(0, 100);
  poll();
  remove_output(0);
  poll();
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: can't connect to localhost\nPFX: Erreur reception state\n"
            "PFX: Erreur wu_terminee (chargement state)\n");
  EXPECT_EQ(c_->tables.Dir.count("t"), 1u);
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 1);
  uploaded();
  poll();
  EXPECT_TRUE(c_->tables.Dir.empty());
  EXPECT_EQ(c_->tables.Duree, (TextTable{{"t", "id;12.500000;20.000000"}}));
}

// Tasks whose files are gone in the same pass share one new load of the state: here one request
// for the client's task list, client_state.xml being absent, for three tasks.
TEST_F(OutputPollingTest, TasksGoneInOnePassShareOneLoadOfTheState) {
  std::vector<ResultFields> listed;
  for (const std::string name : {"t", "u", "v"}) {
    c_->tables.Result[name] = "id";
    c_->tables.Dir[name] = dir_name_;
    c_->tables.Nb_file_result[name] = 1;
    listed.push_back(ResultFields{.name = name,
                                  .state = 5,
                                  .ready_to_report = true,
                                  .final_cpu_time = 12.5,
                                  .final_elapsed_time = 20.0});
  }
  ScenarioStep step;
  step.all_results = results_xml(listed);
  serve({step});
  poll();
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetResults, false}}));
  // Every watch ended with its task's final values captured.
  EXPECT_TRUE(c_->tables.Dir.empty());
  EXPECT_TRUE(c_->tables.Nb_file_result.empty());
  std::string captured;
  for (const auto& [name, value] : c_->tables.Duree) captured += name + " ";
  EXPECT_EQ(captured, "t u v ");
}

// The state is had once per polling pass, however many tasks' files have gone in it: from
// client_state.xml one read, and without that file one request for the client's task list.
TEST_F(OutputPollingTest, TasksWhoseFilesWentInOnePassShareOneLoadOfTheState) {
  c_->tables.Result["u"] = "id_u";
  c_->tables.Dir["u"] = dir_name_;
  c_->tables.Nb_file_result["u"] = 1;
  c_->tables.Nb_file_result["t"] = 1;
  ScenarioStep step;
  step.all_results =
      results_xml({ResultFields{.name = "t", .state = 2}, ResultFields{.name = "u", .state = 2}});
  serve({step});
  poll();
  EXPECT_EQ(client_->requests(), (std::vector<RpcRequest>{{RpcKind::kGetResults, false}}));
  EXPECT_EQ(c_->tables.Nb_file_result, (CountTable{{"t", 1}, {"u", 1}}));
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

TEST_F(OutputPollingTest, TasksWithoutADirectoryAreNeverProbed) {
  const char* const directories[] = {"", nullptr};  // empty, or no entry at all
  for (const char* dir : directories) {
    if (dir) {
      c_->tables.Dir["t"] = dir;
    } else {
      c_->tables.Dir.clear();
    }
    c_->tables.Nb_file_result.clear();
    poll();
    EXPECT_TRUE(c_->tables.Nb_file_result.empty());
    EXPECT_TRUE(c_->tables.Size_result.empty());
  }
}

TEST_F(OutputPollingTest, NoFileYetChangesNothing) {
  poll();
  EXPECT_EQ(c_->tables.Nb_file_result, (CountTable{{"t", 0}}));
  EXPECT_TRUE(c_->tables.Size_result.empty());
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// A damaged cache can bring back any count: the pass probes a bounded number of paths, finds
// what is there and leaves the count as it was.
TEST_F(OutputPollingTest, AHugeCountFromADamagedCacheIsProbedOnlySoFar) {
  c_->tables.Nb_file_result["t"] = 2147483647;
  output(0, 100);
  output(4096, 7);
  output(4097, 9);
  poll();
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 2147483647);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "107.000000");
  EXPECT_EQ(c_->tables.Size_file_result, (RealTable{{"t_0", 100.0}, {"t_4096", 7.0}}));
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// All output files gone for a moment (an application rewriting them) while the client still
// computes the task, or uploads it: the watch goes on, so the upload size is the final one, not
// the size the files had before they vanished. Gone while the task has left the client, or
// ended in failure: the watch ends, as after an upload. The same from client_state.xml and, when
// that file is not there, from the client's full task list.
struct VanishCase {
  const char* what;
  StateSource source;
  bool listed;  // the task is in the client's state
  int state;
  bool still_watched;
};

// Lets gtest name the case in its messages.
void PrintTo(const VanishCase& k, std::ostream* os) { *os << k.what; }

class VanishTest : public OutputPollingTest, public ::testing::WithParamInterface<VanishCase> {
 protected:
  // The client's state of t from the case's source; the stand-in is started anew for each.
  void client_tells(StateSource source, const ClientStateSpec& described) {
    if (source == StateSource::kFile) {
      write_file(dir_.path() + "/client_state.xml", described.xml());
      return;
    }
    std::vector<ResultFields> listed;
    for (const StateResult& r : described.results) {
      listed.push_back(ResultFields{.name = r.name,
                                    .state = r.state,
                                    .ready_to_report = r.state == 5,
                                    .final_cpu_time = atof(r.final_cpu_time.c_str()),
                                    .final_elapsed_time = atof(r.final_elapsed_time.c_str())});
    }
    ScenarioStep step;
    step.all_results = results_xml(listed);
    serve({step});
  }
};

TEST_P(VanishTest, FilesThatVanishWhileTheTaskStillComputesAreStillWatched) {
  const VanishCase& k = GetParam();
  output(0, 100);
  poll();
  remove_output(0);
  ClientStateSpec described;
  if (k.listed) {
    described.results = {
        {.name = "t", .wu_name = "w", .project_url = "http://p/", .state = k.state}};
  }
  client_tells(k.source, described);
  poll();
  EXPECT_EQ(c_->client.source(), k.source);
  EXPECT_EQ(platform_.diagnostics_text(), "");
  EXPECT_EQ(c_->tables.Dir.count("t"), k.still_watched ? 1u : 0u);
  EXPECT_EQ(c_->tables.Nb_file_result, (k.still_watched ? CountTable{{"t", 1}} : CountTable{}));
  EXPECT_EQ(c_->tables.Size_file_result,
            (k.still_watched ? RealTable{{"t_0", 100.0}} : RealTable{}));
  EXPECT_TRUE(c_->tables.Upload.empty());
  EXPECT_TRUE(c_->tables.Duree.empty());
  if (!k.still_watched) return;

  output(0, 300);
  poll();
  remove_output(0);
  client_tells(k.source, uploaded_state());
  poll();
  // The client's text of the CPU time from the file, "%f" from the list: the same here.
  EXPECT_EQ(c_->tables.Upload, (TextTable{{"t", "id;300.000000;12.500000"}}));
  EXPECT_TRUE(c_->tables.Dir.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ClientStates, VanishTest,
    ::testing::Values(VanishCase{"still computing", StateSource::kFile, true, 2, true},
                      VanishCase{"still downloading", StateSource::kFile, true, 1, true},
                      VanishCase{"uploading", StateSource::kFile, true, 4, true},
                      VanishCase{"left the client", StateSource::kFile, false, 0, false},
                      VanishCase{"compute error", StateSource::kFile, true, 3, false},
                      VanishCase{"aborted", StateSource::kFile, true, 6, false},
                      VanishCase{"listed computing", StateSource::kTaskList, true, 2, true},
                      VanishCase{"listed downloading", StateSource::kTaskList, true, 1, true},
                      VanishCase{"listed uploading", StateSource::kTaskList, true, 4, true},
                      VanishCase{"not listed", StateSource::kTaskList, false, 0, false},
                      VanishCase{"listed compute error", StateSource::kTaskList, true, 3, false},
                      VanishCase{"listed aborted", StateSource::kTaskList, true, 6, false}));

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// BOINC 7.20.5's server names file i of task N "N_r<random>_i"; old servers name it "N_i". The
// tables know it as N_i either way, and only a name of exactly that shape is taken: a name that
// merely looks like one belongs to another task, or to no task at all.
struct NamingCase {
  const char* what;
  std::string task;
  std::vector<std::pair<std::string, size_t>> files;  // in the project folder
  int passes;
  // The tables after the passes.
  CountTable count;
  TextTable total;
  RealTable sizes;
};

// Lets gtest name the case in its messages.
void PrintTo(const NamingCase& k, std::ostream* os) { *os << k.what; }

class NamingTest : public OutputPollingTest, public ::testing::WithParamInterface<NamingCase> {};

TEST_P(NamingTest, OutputFilesAreFoundUnderTheNamesTheServerGaveThem) {
  const NamingCase& k = GetParam();
  if (k.task != "t") {
    c_->tables = TrackingState();
    c_->tables.Result[k.task] = "id";
    c_->tables.Dir[k.task] = dir_name_;
    c_->tables.Nb_file_result[k.task] = 0;
  }
  for (const auto& [name, size] : k.files) project_file(name, size);
  for (int pass = 0; pass < k.passes; ++pass) poll();
  EXPECT_EQ(c_->tables.Nb_file_result, k.count);
  EXPECT_EQ(c_->tables.Size_result, k.total);
  EXPECT_EQ(c_->tables.Size_file_result, k.sizes);
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

const std::vector<std::pair<std::string, size_t>> kTwoRandomized = {{"t_r1647181096_0", 100},
                                                                    {"t_r1647181096_1", 30}};

// One look-alike alone in the folder: nothing is found.
NamingCase look_alike(const char* what, const std::string& name) {
  return NamingCase{what, "t", {{name, 100}}, 1, {{"t", 0}}, {}, {}};
}

INSTANTIATE_TEST_SUITE_P(
    ServerNames, NamingTest,
    ::testing::Values(NamingCase{"7.20.5 names, first pass",
                                 "t",
                                 kTwoRandomized,
                                 1,
                                 {{"t", 1}},
                                 {{"t", "100.000000"}},
                                 {{"t_0", 100.0}}},
                      NamingCase{"7.20.5 names, the second in the second pass",
                                 "t",
                                 kTwoRandomized,
                                 2,
                                 {{"t", 2}},
                                 {{"t", "130.000000"}},
                                 {{"t_0", 100.0}, {"t_1", 30.0}}},
                      NamingCase{"both names, the old one wins",
                                 "t",
                                 {{"t_0", 100}, {"t_r5_0", 40}, {"t_1", 30}, {"t_r5_1", 70}},
                                 2,
                                 {{"t", 2}},
                                 {{"t", "130.000000"}},
                                 {{"t_0", 100.0}, {"t_1", 30.0}}},
                      NamingCase{"a task name with a random-like part of its own",
                                 "w_r7_0",
                                 {{"w_r7_0_r1647181096_0", 100}},
                                 1,
                                 {{"w_r7_0", 1}},
                                 {{"w_r7_0", "100.000000"}},
                                 {{"w_r7_0_0", 100.0}}},
                      look_alike("letters for the random number", "t_rabc_0"),
                      look_alike("no random number", "t_r_0"),
                      look_alike("letters for the index", "t_r12_x"),
                      look_alike("no index", "t_r12_"),
                      look_alike("the index with a leading zero", "t_r12_00"),
                      look_alike("a file made from an output", "t_r5_0.zip"),
                      look_alike("another task's output", "u_r5_0"),
                      look_alike("a task whose name ends with this one's", "xt_r5_0"),
                      look_alike("a task whose name starts with this one's", "tt_r5_0"),
                      look_alike("a capital R", "t_R5_0")));

TEST_F(OutputPollingTest, FilesNamedBy7205ThatHaveGoneAreCapturedWithTheirSizes) {
  project_file("t_r1647181096_0", 100);
  project_file("t_r1647181096_1", 20);
  poll();
  poll();
  remove_project_file("t_r1647181096_0");
  remove_project_file("t_r1647181096_1");
  uploaded();
  poll();
  EXPECT_EQ(c_->tables.Upload, (TextTable{{"t", "id;120.000000;12.500000"}}));
  EXPECT_EQ(c_->tables.Duree, (TextTable{{"t", "id;12.500000;20.000000"}}));
  EXPECT_TRUE(c_->tables.Dir.empty());
  EXPECT_TRUE(c_->tables.Nb_file_result.empty());
  EXPECT_TRUE(c_->tables.Size_file_result.empty());
  EXPECT_TRUE(c_->tables.Size_result.empty());
}

// Project folders on an in-memory disk that records which folders are listed.
class OutputListingTest : public ::testing::Test {
 protected:
  void watch(const std::string& task, const std::string& folder) {
    c_.tables.Result[task] = "id";
    c_.tables.Dir[task] = folder;
    c_.tables.Nb_file_result[task] = 0;
  }
  void poll() {
    Services s = c_.services();
    poll_output_files(s, c_.tables);
  }

  FakePlatform platform_;
  FakeDisk disk_;
  // Its client is never asked: no task's files go in these tests.
  Collector c_{platform_, disk_};
};

// A project folder can hold thousands of files and the pass runs once a second: it is listed
// once per pass however many tasks it holds, and never for a task whose first file has the old
// name (its probe one beyond its known files misses at every pass). Each pass lists it anew,
// files coming and going between passes.
TEST_F(OutputListingTest, AFolderIsListedOncePerPassAndOnlyWhenAnOldNameIsMissing) {
  watch("t", "/p/a");
  watch("u", "/p/a");
  watch("v", "/p/a");
  watch("w", "/p/b");
  watch("x", "/p/c");
  disk_.files["/p/a/t_r5_0"] = std::string(100, 'o');
  disk_.files["/p/a/u_r7_0"] = std::string(50, 'o');
  disk_.files["/p/b/w_r9_0"] = std::string(20, 'o');
  disk_.files["/p/c/x_0"] = std::string(10, 'o');
  poll();
  EXPECT_EQ(disk_.listed, (std::vector<std::string>{"/p/a", "/p/b"}));
  EXPECT_EQ(c_.tables.Size_file_result,
            (RealTable{{"t_0", 100.0}, {"u_0", 50.0}, {"w_0", 20.0}, {"x_0", 10.0}}));
  EXPECT_EQ(c_.tables.Nb_file_result,
            (CountTable{{"t", 1}, {"u", 1}, {"v", 0}, {"w", 1}, {"x", 1}}));
  disk_.listed.clear();
  disk_.files["/p/a/v_r3_0"] = std::string(7, 'o');
  // x now probes x_1, which is not there; its first file has the old name, so no listing.
  poll();
  EXPECT_EQ(disk_.listed, (std::vector<std::string>{"/p/a", "/p/b"}));
  EXPECT_EQ(c_.tables.Size_result, (TextTable{{"t", "100.000000"},
                                              {"u", "50.000000"},
                                              {"v", "7.000000"},
                                              {"w", "20.000000"},
                                              {"x", "10.000000"}}));
}

// A folder that cannot be listed hides its 7.20.5 names for that pass only.
TEST_F(OutputListingTest, AFolderThatCannotBeListedIsListedAgainNextPass) {
  watch("t", "/p/a");
  disk_.files["/p/a/t_r5_0"] = std::string(100, 'o');
  disk_.fail(FakeDisk::Call::kList, "/p/a", EACCES, 1);
  poll();
  EXPECT_EQ(c_.tables.Nb_file_result, (CountTable{{"t", 0}}));
  EXPECT_TRUE(c_.tables.Size_file_result.empty());
  poll();
  EXPECT_EQ(disk_.listed, (std::vector<std::string>{"/p/a", "/p/a"}));
  EXPECT_EQ(c_.tables.Nb_file_result, (CountTable{{"t", 1}}));
  EXPECT_EQ(c_.tables.Size_result, (TextTable{{"t", "100.000000"}}));
}

}  // namespace
}  // namespace collector
