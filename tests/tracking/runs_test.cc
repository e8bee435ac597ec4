// What spans a whole run and its restarts: each project reported once per run, new tasks
// counted once, the end-of-run summary, and tracked tasks picked up again after a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>

#include "run/cycle_driver.h"
#include "run/end_of_run.h"
#include "run/startup.h"
#include "store/cache_file.h"
#include "support/run_fixture.h"
#include "support/state_builder.h"
#include "support/test_paths.h"
#include "tracking/active_task_pass.h"

namespace collector {
namespace {

constexpr int32_t T = 1700000000;
constexpr const char* kUrl1 = "http://127.0.0.1/one/";
constexpr const char* kUrl2 = "http://127.0.0.1/two/";
constexpr const char* kIdentity = "cpu;Proj;app|App;x86_64-pc-linux-gnu;";

std::string t(int offset) { return std::to_string(T + offset); }

ResultFields task(const std::string& name, const std::string& url, double received,
                  bool executing = true) {
  ResultFields r;
  r.name = name;
  r.wu_name = name + "_wu";
  r.project_url = url;
  r.version_num = 100;
  r.received_time = received;
  r.report_deadline = T + 1000;
  r.active_task = executing;
  r.active_task_state = 1;
  return r;
}

class RunsTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    platform_.clock = T;
    c_->settings.boinc_dir = dir_.path();
    c_->settings.cycle_period = 0;
    // Host facts as the survey leaves them.
    c_->host = {1, "cpu", 5, 4};
    std::filesystem::create_directories("projects/127.0.0.1_one");
    write_file("projects/127.0.0.1_one/exe", std::string(1000, 'x'));
  }

  // Two projects of the same name, two applications, and a workunit per task name given.
  static ClientStateSpec described(const std::vector<std::pair<std::string, std::string>>& tasks) {
    ClientStateSpec s;
    s.projects = {{kUrl1, "Proj", 12}, {kUrl2, "Proj", 34}};
    s.apps = {{"app", "App"}, {"bpp", "Bpp"}};
    s.app_versions = {{"app", 100, "x86_64-pc-linux-gnu", "", {"exe"}}};
    for (const auto& [name, app] : tasks) s.workunits.push_back({name + "_wu", app, {}});
    return s;
  }

  ScenarioStep step(std::vector<ResultFields> active, std::vector<ResultFields> all,
                    const ClientStateSpec& state) {
    ScenarioStep s;
    s.active_results = results_xml(active);
    s.all_results = results_xml(all);
    s.files["client_state.xml"] = state.xml();
    return s;
  }

  // One active-task pass on the collector's own parts, in the cycle the collector is in.
  ActivePass pass() {
    Services s = services();
    return active_task_pass(s, c_->cycle_facts(c_->last_cycle_time), c_->tables);
  }
};

TEST_F(RunsTest, AProjectIsReportedOnceByNameAcrossARestartAndAgainAfterAFreshStart) {
  ClientStateSpec state = described({{"a", "app"}, {"b", "app"}, {"c", "app"}});
  serve({step({task("a", kUrl1, T - 10), task("b", kUrl2, T - 10)}, {}, state),
         step({task("c", kUrl1, T - 10)}, {}, state), step({task("c", kUrl1, T - 10)}, {}, state)});
  c_->last_cycle_time = T;
  ASSERT_TRUE(pass().listed);
  // Same name, other URL: the second project matches the first one's entry.
  EXPECT_EQ(c_->tables.Active_project, (TextList{"Proj"}));
  std::string first = out();
  EXPECT_NE(first.find(t(0) + ";active_project;Proj;cpu;5;2400;12\nprojet;" + kUrl1 + ";Proj\n"),
            std::string::npos)
      << first;
  EXPECT_EQ(first.find("active_project;Proj;cpu;5;2400;34"), std::string::npos);

  // A restart restores Active_project from the cache: the project is not reported again.
  c_->cycle_count = 1;
  c_->tables.Resources.clear();
  TrackingState kept = c_->tables;
  c_->tables = TrackingState{};
  c_->tables.Active_project = kept.Active_project;
  c_->tables.Project = kept.Project;
  c_->tables.App = kept.App;
  c_->tables.Version_platform = kept.Version_platform;
  ASSERT_TRUE(pass().listed);
  EXPECT_EQ(out().substr(first.size()), t(0) + ";delai;Proj;app|App;;" + t(-10) + ";" + t(1000) +
                                            "\n" + t(0) + ";resources;c;" + kIdentity +
                                            ";1 CPUs\n");

  // A fresh start begins a new output file: the project is reported again at its first
  // executing task, after the task's resources record.
  clear_run_tables(c_->tables);
  std::string before = out();
  ASSERT_TRUE(pass().listed);
  EXPECT_EQ(out().substr(before.size()), t(0) + ";resources;c;" + kIdentity + ";1 CPUs\n" + t(0) +
                                             ";active_project;Proj;cpu;5;2400;12\nprojet;" + kUrl1 +
                                             ";Proj\n");
}

// New tasks are those received after the last report, in 2023 as past 2038.
class NewTasksTest : public RunsTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(NewTasksTest, NewTasksAreCountedOnceAndTheSummaryFollowsByteOrder) {
  const int64_t now = GetParam();
  auto at = [now](int64_t offset) { return std::to_string(now + offset); };
  // A task received offset seconds from now, due 1000 s from now.
  auto received = [now](const std::string& name, int64_t offset, bool executing = true) {
    ResultFields r = task(name, kUrl1, static_cast<double>(now + offset), executing);
    r.report_deadline = static_cast<double>(now + 1000);
    return r;
  };
  platform_.clock = now;
  const int64_t last_report = -100;
  c_->tables.Last_new_wu = now + last_report;
  ClientStateSpec state =
      described({{"a", "app"}, {"b", "app"}, {"c", "app"}, {"d", "app"}, {"e", "bpp"}});
  // a arrived exactly at the last report, b one second later: only b counts at first sight.
  // c and e were received but never seen active, d long before the last report; b is in the
  // full list again.
  std::vector<ResultFields> all = {received("a", last_report), received("b", last_report + 1),
                                   received("c", last_report + 1, false),
                                   received("d", last_report - 5000, false),
                                   received("e", last_report + 5, false)};
  serve({step({received("a", last_report), received("b", last_report + 1)}, all, state)});
  c_->settings.cycle_target = 1;
  run_cycles(*c_);
  EXPECT_EQ(c_->tables.New_wu, (CountTable{{"Proj;app|App", 1}}));
  platform_.clock = now + 500;
  end_of_run(*c_);

  std::string id = kIdentity;
  EXPECT_EQ(out(),
            "PFX: cycle1\n" + at(0) + ";delai;Proj;app|App;;" + at(-100) + ";" + at(1000) + "\n" +
                at(0) + ";resources;a;" + id + ";1 CPUs\n" + at(0) +
                ";active_project;Proj;cpu;5;2400;12\nprojet;" + kUrl1 + ";Proj\n" + at(0) +
                ";delai;Proj;app|App;;" + at(-99) + ";" + at(1000) + "\n" + at(0) +
                ";resources;b;" + id + ";1 CPUs\n" +
                // The summary: new tasks, application sizes, run values, the last active tasks.
                at(500) + ";New_wu;Proj;app|App;2\n" + at(500) + ";New_wu;Proj;bpp|Bpp;1\n" +
                at(0) + ";Dl_app;Proj;app|App;1000.000000;\n" + at(0) + ";run;a;" + id +
                ";1;1 CPUs\n" + at(0) + ";run;b;" + id + ";1;1 CPUs\n" + "Activetask\t" + id +
                ";1 CPUs\nActivetask\t" + id + ";1 CPUs\n");
  EXPECT_TRUE(c_->tables.New_wu.empty());
  EXPECT_EQ(c_->tables.Last_new_wu, now + 500);
  EXPECT_TRUE(platform_.finished);
  // The cache left behind holds no Run entry and the new report time.
  std::string cache = read_file("cache");
  EXPECT_EQ(cache.find("Run\t"), std::string::npos);
  EXPECT_NE(cache.find("Last_new_wu\t" + at(500) + "\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Years, NewTasksTest, ::testing::Values(int64_t{T}, int64_t{2208988800}));

// A task counted at its first sight and closed during the run is still listed by the client
// until it is reported: the end of the run does not count it a second time.
TEST_F(RunsTest, ATaskClosedDuringTheRunAndStillListedByTheClientIsCountedOnce) {
  c_->tables.Last_new_wu = T - 100;
  ClientStateSpec state = described({{"f", "app"}, {"g", "app"}});
  // g arrived too, and was never seen active.
  std::vector<ResultFields> all = {task("f", kUrl1, T - 50, false),
                                   task("g", kUrl1, T - 40, false)};
  serve({step({task("f", kUrl1, T - 50)}, all, state), step({}, all, state)});
  c_->settings.cycle_target = 2;
  run_cycles(*c_);
  EXPECT_NE(out().find(t(0) + ";run;f;"), std::string::npos);
  EXPECT_EQ(c_->tables.Delai.count("f"), 0u);
  end_of_run(*c_);
  std::string text = out();
  EXPECT_EQ(text.substr(text.find(";New_wu;") - t(0).size()),
            t(0) + ";New_wu;Proj;app|App;2\n" + t(0) + ";Dl_app;Proj;app|App;1000.000000;\n");
  EXPECT_TRUE(c_->tables.New_wu_tasks.empty());
}

// The search at the end of a run cannot have the client's task list, or its state: the counts
// gathered at first sight are still written, but Last_new_wu stays, so that the next run's search
// (after the next task's fresh start) counts the task received in between and never seen, and
// not the one already written.
struct FailedSearchCase {
  const char* what;
  RpcKind dropped;
  bool state_file_gone;
};

// Lets gtest name the case in its messages.
void PrintTo(const FailedSearchCase& k, std::ostream* os) { *os << k.what; }

class FailedSearchTest : public RunsTest, public ::testing::WithParamInterface<FailedSearchCase> {};

TEST_P(FailedSearchTest, TheTasksReceivedSinceTheLastReportAreLeftForTheNextSearch) {
  const FailedSearchCase& k = GetParam();
  ClientStateSpec state = described({{"f", "app"}, {"g", "app"}});
  // f is seen active, then closes; g arrived too, and was never seen active.
  std::vector<ResultFields> all = {task("f", kUrl1, T - 50, false),
                                   task("g", kUrl1, T - 40, false)};
  c_->tables.Last_new_wu = T - 100;
  serve({step({task("f", kUrl1, T - 50)}, all, state), step({}, all, state)});
  c_->settings.cycle_target = 2;
  run_cycles(*c_);
  ASSERT_EQ(c_->tables.Result.count("f"), 0u);

  client_->drop_next(k.dropped);
  if (k.state_file_gone) std::filesystem::remove("client_state.xml");
  platform_.clock = T + 500;
  std::string before = out();
  end_of_run(*c_);
  EXPECT_EQ(out().substr(before.size()),
            t(500) + ";New_wu;Proj;app|App;1\n" + t(0) + ";Dl_app;Proj;app|App;1000.000000;\n");
  EXPECT_EQ(c_->tables.Last_new_wu, T - 100);

  // The collector's next task: a fresh start, and a search that can look.
  if (k.state_file_gone) write_file("client_state.xml", state.xml());
  clear_run_tables(c_->tables);
  c_->run_ended = false;
  platform_.clock = T + 1000;
  before = out();
  end_of_run(*c_);
  EXPECT_EQ(out().substr(before.size()), t(1000) + ";New_wu;Proj;app|App;1\n");
  EXPECT_EQ(c_->tables.Last_new_wu, T + 1000);
  EXPECT_TRUE(c_->tables.New_wu_tasks.empty());
}

INSTANTIATE_TEST_SUITE_P(
    ListOrState, FailedSearchTest,
    ::testing::Values(FailedSearchCase{"no task list", RpcKind::kGetResults, false},
                      FailedSearchCase{"no client state", RpcKind::kGetState, true}));

// Start-up over a cache that tracks two tasks the client still runs.
class RestartTest : public RunsTest {
 protected:
  void write_tracking_cache() {
    std::string id = kIdentity;
    write_file("cache",
               "Delai\ta\t1;2\nDelai\tb\t1;2\n"
               "Result\ta\t" +
                   id + "\nResult\tb\t" + id +
                   "\n"
                   "Project\t" +
                   std::string(kUrl1) +
                   "\tProj\n"
                   "Last_new_wu\t" +
                   t(-1000) +
                   "\n"
                   "Active_project\tProj\n"
                   "Run\ta;" +
                   id + "\t3.000000\nRun\tb;" + id + "\t1.000000\n");
  }
  void start(bool restart) {
    if (restart) write_file("checkpoint", "4\n" + t(-60) + "\n" + t(-300) + "\n");
    write_tracking_cache();
    start_up_on(client_->port());
  }
  void start_up_on(int client_port) {
    std::string port = std::to_string(client_port);
    std::string data = dir_.path();
    const char* argv[] = {"collector", "-t", data.c_str(), "-p", port.c_str(), "-n", "9"};
    collector_ = std::make_unique<Collector>(platform_, disk_);
    ASSERT_EQ(start_up(*collector_, 7, argv), kStartedUp);
    collector_->host = {1, "cpu", 5, 4};
  }
  std::unique_ptr<Collector> collector_;
};

TEST_F(RestartTest, TrackedTasksGetOneResourcesRecordEachAndNoFirstSightRecords) {
  ClientStateSpec state = described({{"a", "app"}, {"b", "app"}});
  serve({step({task("a", kUrl1, T - 10), task("b", kUrl1, T - 10)}, {}, state)});
  start(true);
  ASSERT_TRUE(run_one_cycle(*collector_, platform_.clock));
  std::string id = kIdentity;
  std::string text = read_file("out");
  EXPECT_EQ(text.substr(text.find("PFX: cycle5\n")), "PFX: cycle5\n" + t(0) + ";resources;a;" + id +
                                                         ";1 CPUs\n" + t(0) + ";resources;b;" + id +
                                                         ";1 CPUs\n");
  EXPECT_EQ(collector_->tables.Run.at("a;" + id), 4.0);
}

TEST_F(RestartTest, ANewTaskOfTheCollectorOverAnOldCacheReportsTheProjectAgain) {
  ClientStateSpec state = described({{"a", "app"}, {"b", "app"}});
  serve({step({task("a", kUrl1, T - 10), task("b", kUrl1, T - 10)}, {}, state)});
  start(false);
  ASSERT_TRUE(run_one_cycle(*collector_, platform_.clock));
  std::string id = kIdentity;
  std::string text = read_file("out");
  EXPECT_EQ(text.substr(text.find("PFX: cycle1\n")),
            "PFX: cycle1\n" + t(0) + ";resources;a;" + id + ";1 CPUs\n" + t(0) +
                ";active_project;Proj;cpu;5;2400;12\nprojet;" + kUrl1 + ";Proj\n" + t(0) +
                ";resources;b;" + id + ";1 CPUs\n");
}

// A new task of the collector over the cache its previous task left at its end, with the
// resources texts and last executing tasks it keeps for a restart of its own run: the new task
// begins a new output file, whose first pass writes a resources record for every task it tracks,
// and whose summary lists only the tasks that executed in its own cycles. Whether the client
// answers (a and b execute) or not (every pass fails).
TEST_F(RestartTest, ANewTaskOfTheCollectorOverTodaysCacheWritesItsOwnFirstRecords) {
  const std::string fixture = read_file(fixtures_dir() + "/tracking/previous_task_end.cache");
  {
    // The fixture is byte for byte what this collector writes for the tables it holds.
    TrackingState tables;
    std::optional<CommitMark> mark = read_cache(fixture, tables);
    ASSERT_TRUE(mark.has_value());
    EXPECT_TRUE(mark->run_ended);
    EXPECT_EQ(cache_text(tables, mark), fixture);
  }
  std::string id = kIdentity;
  const std::string summary = t(0) + ";run;a;" + id + ";1;1 CPUs\n" + t(0) + ";run;b;" + id +
                              ";1;1 CPUs\nActivetask\t" + id + ";1 CPUs\nActivetask\t" + id +
                              ";1 CPUs\n";
  const struct {
    const char* what;
    bool client_answers;
    std::string after_cycle_record;  // the first cycle and the end of the run
  } cases[] = {
      {"the client answers", true,
       t(0) + ";resources;a;" + id + ";1 CPUs\n" + t(0) +
           ";active_project;Proj;cpu;5;2400;12\nprojet;" + kUrl1 + ";Proj\n" + t(0) +
           ";resources;b;" + id + ";1 CPUs\n" + summary},
      {"every pass fails", false, ""},
  };
  ClientStateSpec state = described({{"a", "app"}, {"b", "app"}});
  serve({step({task("a", kUrl1, T - 10), task("b", kUrl1, T - 10)}, {}, state)});
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    platform_.clock = T;
    write_file("cache", fixture);
    std::filesystem::remove("checkpoint");
    start_up_on(k.client_answers ? client_->port() : closed_port());
    ASSERT_EQ(collector_->cycle_count, 0);
    ASSERT_TRUE(run_one_cycle(*collector_, platform_.clock));
    end_of_run(*collector_);
    std::string text = read_file("out");
    EXPECT_EQ(text.substr(text.find("PFX: cycle1\n")), "PFX: cycle1\n" + k.after_cycle_record);
  }
}

}  // namespace
}  // namespace collector
