// The output file polling between cycles, one pass at a time, on files made by the test.
#include "tracking/output_polling.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/run_fixture.h"
#include "support/state_builder.h"

namespace collector {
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
  void output(int index, size_t size) {
    write_file(dir_name_ + "/t_" + std::to_string(index), std::string(size, 'o'));
  }
  void remove_output(int index) {
    std::filesystem::remove(dir_name_ + "/t_" + std::to_string(index));
  }
  // The client state that reports t uploaded.
  void uploaded() {
    ClientStateSpec described;
    described.results = {{"t", "w", "http://p/", 5, "", "12.500000", "20.000000"}};
    write_file(dir_.path() + "/client_state.xml", described.xml());
  }
  std::string dir_name_;
};

TEST_F(OutputPollingTest, FilesAreDiscoveredOneIndexBeyondTheKnownOnesPerPass) {
  output(0, 100);
  output(1, 30);
  poll_output_files(*c_);
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 1);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "100.000000");
  poll_output_files(*c_);
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 2);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "130.000000");
  EXPECT_EQ(c_->tables.Size_file_result, (RealTable{{"t_0", 100.0}, {"t_1", 30.0}}));
}

TEST_F(OutputPollingTest, AFileThatWentAwayCountsWithItsLastKnownSize) {
  output(0, 100);
  output(1, 30);
  poll_output_files(*c_);
  poll_output_files(*c_);
  remove_output(0);
  output(1, 40);
  poll_output_files(*c_);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "140.000000");
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 2);
}

TEST_F(OutputPollingTest, WhenAllFilesHaveGoneTheFinalValuesAreCapturedAndTheWatchEnds) {
  output(0, 100);
  poll_output_files(*c_);
  remove_output(0);
  uploaded();
  c_->state_loaded = true;  // a pass always fetches the client state afresh
  poll_output_files(*c_);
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
  poll_output_files(*c_);
  remove_output(0);
  poll_output_files(*c_);
  EXPECT_EQ(platform_.diagnostics_text(),
            "PFX: can't connect to localhost\nPFX: Erreur reception state\n"
            "PFX: Erreur wu_terminee (chargement state)\n");
  EXPECT_EQ(c_->tables.Dir.count("t"), 1u);
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 1);
  uploaded();
  poll_output_files(*c_);
  EXPECT_TRUE(c_->tables.Dir.empty());
  EXPECT_EQ(c_->tables.Duree, (TextTable{{"t", "id;12.500000;20.000000"}}));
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
    poll_output_files(*c_);
    EXPECT_TRUE(c_->tables.Nb_file_result.empty());
    EXPECT_TRUE(c_->tables.Size_result.empty());
  }
}

TEST_F(OutputPollingTest, NoFileYetChangesNothing) {
  poll_output_files(*c_);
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
  poll_output_files(*c_);
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 2147483647);
  EXPECT_EQ(c_->tables.Size_result.at("t"), "107.000000");
  EXPECT_EQ(c_->tables.Size_file_result, (RealTable{{"t_0", 100.0}, {"t_4096", 7.0}}));
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// All output files gone for a moment (an application rewriting them) while the client still
// computes the task: the watch goes on, so the upload size is the final one, not the size the
// files had before they vanished. Gone while the task has left the client, or ended in failure:
// the watch ends, as after an upload.
TEST_F(OutputPollingTest, FilesThatVanishWhileTheTaskStillComputesAreStillWatched) {
  struct Case {
    const char* what;
    bool listed;  // the task is in the client's state
    int state;
    bool still_watched;
  };
  const Case cases[] = {
      {"still computing", true, 2, true},   {"still downloading", true, 1, true},
      {"left the client", false, 0, false}, {"compute error", true, 3, false},
      {"aborted", true, 6, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    SetUp();
    output(0, 100);
    poll_output_files(*c_);
    remove_output(0);
    ClientStateSpec described;
    if (test.listed)
      described.results = {
          {.name = "t", .wu_name = "w", .project_url = "http://p/", .state = test.state}};
    write_file(dir_.path() + "/client_state.xml", described.xml());
    poll_output_files(*c_);
    EXPECT_EQ(c_->tables.Dir.count("t"), test.still_watched ? 1u : 0u);
    EXPECT_TRUE(c_->tables.Upload.empty());
    EXPECT_TRUE(c_->tables.Duree.empty());
    if (!test.still_watched) continue;
    output(0, 300);
    poll_output_files(*c_);
    remove_output(0);
    uploaded();
    poll_output_files(*c_);
    EXPECT_EQ(c_->tables.Upload, (TextTable{{"t", "id;300.000000;12.500000"}}));
    EXPECT_TRUE(c_->tables.Dir.empty());
  }
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// The same when the state file cannot be read and the client's full task list answers.
TEST_F(OutputPollingTest, FilesThatVanishWhileTheListedTaskStillComputesAreStillWatched) {
  ScenarioStep computing;
  computing.all_results = results_xml({ResultFields{.name = "t", .state = 2}});
  serve({computing});
  output(0, 100);
  poll_output_files(*c_);
  remove_output(0);
  poll_output_files(*c_);
  EXPECT_EQ(c_->tables.Dir.count("t"), 1u);
  EXPECT_EQ(c_->tables.Nb_file_result.at("t"), 1);
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

}  // namespace
}  // namespace collector
