// The client state and its lookups: where the state comes from (client_state.xml, else the
// client's answers), what each lookup gives from either source for the same state, the
// application size kept in Dl_app, and names that carry quotes, brackets, ";" or a tab.
#include "client/client_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/rpc_gateway.h"
#include "run/collector.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

std::string fixture(const std::string& name) {
  return read_file(std::string(COLLECTOR_FIXTURES) + "/client/state/" + name);
}

const std::string kEmptyState = "<client_state>\n</client_state>\n";

enum class Source { kFile, kRpc };

std::string source_name(Source source) { return source == Source::kFile ? "file" : "rpc"; }

class ClientStateTest : public ::testing::Test {
 protected:
  void SetUp() override { c.settings.boinc_dir = data.path(); }

  void serve(std::vector<ScenarioStep> steps) {
    client = std::make_unique<ScriptedClient>(std::move(steps), data.path());
    ASSERT_EQ(client->start(), 0);
    c.settings.gui_rpc_port = client->port();
  }

  // Makes document the client's state, either as client_state.xml (while the client would
  // answer with an empty state) or as the client's get_state answer with no file at all.
  void load(Source source, const std::string& document) {
    ScenarioStep step;
    if (source == Source::kFile) {
      write_file(data.file("client_state.xml"), document);
    } else {
      step.state = document;
    }
    serve({step});
    ASSERT_TRUE(ensure_state_loaded(c));
    ASSERT_EQ(c.state_source, source_name(source));
  }

  // What the cycle driver does at each cycle start.
  void start_cycle() {
    c.state_document.reset();
    c.state_loaded = false;
  }

  TempDir data;
  FakePlatform platform;
  Collector c{platform};
  std::unique_ptr<ScriptedClient> client;
};

// ---- Where the state comes from

struct Loader {
  const char* name;
  bool (*ensure)(Collector&);
  RpcRequest fallback;
  const char* client_down;  // the diagnostics when there is no file and the client is down
};

const Loader kLoaders[] = {
    {"ensure_state_loaded",
     ensure_state_loaded,
     {RpcKind::kGetState, false},
     "PFX: can't connect to localhostErreur reception state (PFX:)\n"},
    {"ensure_state_for_finished_tasks",
     [](Collector& c) {
       ensure_state_for_finished_tasks(c);
       return c.state_loaded;
     },
     {RpcKind::kGetResults, false},
     "PFX: can't connect to localhost\nPFX: Erreur reception state\n"},
};

TEST_F(ClientStateTest, AStateAlreadyLoadedIsKeptWithoutReadingTheFileOrAskingTheClient) {
  write_file(data.file("client_state.xml"), fixture("lookups.xml"));
  serve({ScenarioStep{}});
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    c.state_loaded = true;
    c.state_source = "rpc";
    EXPECT_TRUE(loader.ensure(c));
    EXPECT_EQ(c.state_source, "rpc");
    EXPECT_FALSE(c.state_document.first_child());
  }
  EXPECT_EQ(client->requests(), std::vector<RpcRequest>{});
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(ClientStateTest, TheFileIsPreferredAndLeavesTheLastFailureTimeAlone) {
  write_file(data.file("client_state.xml"), fixture("lookups.xml"));
  serve({ScenarioStep{}});
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    c.state_loaded = false;
    c.last_failure_time = platform.clock - 100;
    EXPECT_TRUE(loader.ensure(c));
    EXPECT_TRUE(c.state_loaded);
    EXPECT_EQ(c.state_source, "file");
    EXPECT_EQ(c.last_failure_time, platform.clock - 100);
    EXPECT_STREQ(find_result_node(c, "wu_a_0").child_value("state"), "5");
  }
  EXPECT_EQ(client->requests(), std::vector<RpcRequest>{});
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(ClientStateTest, WithoutTheFileTheClientAnswersAndClearsTheLastFailureTime) {
  ScenarioStep step;
  step.state = fixture("lookups.xml");
  step.all_results = results_xml({ResultFields{.name = "wu_a_0", .state = 5}});
  serve({step});
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    client->clear_requests();
    c.state_loaded = false;
    c.state_source = "file";
    c.last_failure_time = platform.clock - 100;
    EXPECT_TRUE(loader.ensure(c));
    EXPECT_TRUE(c.state_loaded);
    EXPECT_EQ(c.state_source, "rpc");
    EXPECT_EQ(c.last_failure_time, 0);
    EXPECT_EQ(client->requests(), std::vector<RpcRequest>{loader.fallback});
  }
  // Each loader filled its own holder: the lookups read the state, the final capture the tasks.
  c.task.project_url = "http://beta.example/";
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Beta & Co");
  ASSERT_NE(find_all_result(c, "wu_a_0"), nullptr);
  EXPECT_EQ(find_all_result(c, "wu_a_0")->state, 5);
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(ClientStateTest, WithoutTheFileAndWithTheClientDownTheLoadFailsAndIsReported) {
  serve({ScenarioStep{}});
  client->refuse_connections();
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    FakePlatform fresh_platform;
    Collector fresh{fresh_platform};
    fresh.settings = c.settings;
    fresh.state_source = "file";
    fresh_platform.clock = 1700000123;

    EXPECT_FALSE(loader.ensure(fresh));
    EXPECT_FALSE(fresh.state_loaded);
    EXPECT_EQ(fresh.state_source, "file");
    EXPECT_EQ(fresh.last_failure_time, 1700000123);
    EXPECT_EQ(fresh_platform.diagnostics_text(), loader.client_down);
  }
  EXPECT_EQ(client->requests(), std::vector<RpcRequest>{});
}

// A file the client is writing, or one cut short, is never taken for the state.
TEST_F(ClientStateTest, AnUnusableFileFallsBackToTheClient) {
  const std::string whole = fixture("lookups.xml");
  const std::string closing = "</client_state>\n";
  struct Case {
    const char* what;
    std::string content;
  };
  const Case cases[] = {
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"cut inside the last element", whole.substr(0, whole.size() - closing.size() - 20)},
      {"without its closing tag", whole.substr(0, whole.size() - closing.size())},
      {"empty", ""},
      {"not XML", "client_state\n"},
  };
  ScenarioStep step;
  step.state =
      "<client_state>\n<project>\n    <master_url>http://alpha.example/</master_url>\n"
      "    <project_name>Alpha from the client</project_name>\n</project>\n</client_state>\n";
  serve({step});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    write_file(data.file("client_state.xml"), test.content);
    start_cycle();
    ASSERT_TRUE(ensure_state_loaded(c));
    EXPECT_EQ(c.state_source, "rpc");
    c.task.project_url = "http://alpha.example/";
    lookup_project_name(c);
    EXPECT_EQ(c.task.project_name, "Alpha from the client");
  }
  EXPECT_EQ(platform.diagnostics_text(), "");
}

// ---- Each load is looked up afresh

TEST_F(ClientStateTest, EachLoadIsLookedUpAfreshAndAResetStateAnswersNothing) {
  serve({ScenarioStep{}});
  write_file(data.file("client_state.xml"), fixture("lookups.xml"));
  ASSERT_TRUE(ensure_state_loaded(c));
  c.task.project_url = "http://alpha.example/";
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Alpha");

  // Reset by the cycle driver: nothing is left to answer from.
  start_cycle();
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "");
  EXPECT_FALSE(find_result_node(c, "wu_a_0"));

  // The next cycle's file, of the same shape, other texts.
  std::string next = fixture("lookups.xml");
  next.replace(next.find("Alpha</"), 5, "Alpha2");
  next.replace(next.find("<state>5</state>"), 16, "<state>4</state>");
  write_file(data.file("client_state.xml"), next);
  ASSERT_TRUE(ensure_state_loaded(c));
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Alpha2");
  EXPECT_STREQ(find_result_node(c, "wu_a_0").child_value("state"), "4");

  // A pass that clears state_loaded without a reset gets the file loaded again.
  next.replace(next.find("Alpha2</"), 6, "Alpha3");
  write_file(data.file("client_state.xml"), next);
  c.state_loaded = false;
  ASSERT_TRUE(ensure_state_loaded(c));
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Alpha3");
}

TEST_F(ClientStateTest, EachAnswerOfTheClientIsLookedUpAfresh) {
  // Two answers of the same shape: the second project of the first is not in the second.
  auto state_naming = [](const std::string& alpha_name, const std::string& other_url) {
    return "<client_state>\n<project>\n    <master_url>http://alpha.example/</master_url>\n"
           "    <project_name>" +
           alpha_name + "</project_name>\n</project>\n<project>\n    <master_url>" + other_url +
           "</master_url>\n    <project_name>Other</project_name>\n</project>\n</client_state>\n";
  };
  std::vector<ScenarioStep> steps(2);
  steps[0].state = state_naming("First answer", "http://beta.example/");
  steps[0].all_results = results_xml({ResultFields{.name = "x", .state = 2}});
  steps[1].state = state_naming("Second answer", "http://gamma.example/");
  steps[1].all_results = results_xml({ResultFields{.name = "y", .state = 5}});
  serve(steps);
  ASSERT_EQ(refresh_active_results(c), 0);  // the first cycle's request, answered from step 0

  ASSERT_TRUE(ensure_state_loaded(c));
  c.task.project_url = "http://alpha.example/";
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "First answer");
  start_cycle();
  ensure_state_for_finished_tasks(c);
  ASSERT_EQ(c.state_source, "rpc");
  ASSERT_NE(find_all_result(c, "x"), nullptr);
  EXPECT_EQ(find_all_result(c, "y"), nullptr);

  ASSERT_EQ(refresh_active_results(c), 0);  // moves the client to its second answer
  start_cycle();
  ASSERT_TRUE(ensure_state_loaded(c));
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Second answer");
  c.task.project_url = "http://gamma.example/";
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Other");
  c.task.project_url = "http://beta.example/";
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "");

  // The task list fetched again by another pass (new task detection asks for it itself): a
  // task of the earlier list is not found any more, and the new one is.
  ASSERT_EQ(refresh_all_results(c), 0);
  EXPECT_EQ(find_all_result(c, "x"), nullptr);
  ASSERT_NE(find_all_result(c, "y"), nullptr);
  EXPECT_EQ(find_all_result(c, "y")->state, 5);
}

// ---- The lookups, from either source, for the same state

class LookupTest : public ClientStateTest, public ::testing::WithParamInterface<Source> {};

INSTANTIATE_TEST_SUITE_P(BothSources, LookupTest, ::testing::Values(Source::kFile, Source::kRpc),
                         [](const auto& info) { return source_name(info.param); });

const std::string kGammaUrl = "http://gamma.example/it's \"odd\" [p];1\tx";
const std::string kOddApp = "it's \"odd\" [app];1\tx";
const std::string kOddWu = "it's \"odd\" [wu];1\tx";

// The tracked form of a name: control characters as blanks.
std::string tracked(std::string name) {
  for (char& ch : name) {
    if (ch == '\t') ch = ' ';
  }
  return name;
}

struct TextCase {
  const char* what;
  void (*lookup)(Collector&);
  std::string TaskContext::*input;
  std::string input_value;
  std::string TaskContext::*output;
  std::string expected;
};

TEST_P(LookupTest, TextLookupsGiveTheFirstElementsTextsOrNothing) {
  ASSERT_NO_FATAL_FAILURE(load(GetParam(), fixture("lookups.xml")));
  const TextCase cases[] = {
      {"project, first of two", lookup_project_name, &TaskContext::project_url,
       "http://alpha.example/", &TaskContext::project_name, "Alpha"},
      {"project, escaped text", lookup_project_name, &TaskContext::project_url,
       "http://beta.example/", &TaskContext::project_name, "Beta & Co"},
      {"project, odd URL", lookup_project_name, &TaskContext::project_url, kGammaUrl,
       &TaskContext::project_name, "Gamma 'quoted' \"name\" [x];y z"},
      {"project, odd URL as tracked", lookup_project_name, &TaskContext::project_url,
       tracked(kGammaUrl), &TaskContext::project_name, "Gamma 'quoted' \"name\" [x];y z"},
      {"project, URL without its slash", lookup_project_name, &TaskContext::project_url,
       "http://alpha.example", &TaskContext::project_name, ""},
      {"project, empty URL", lookup_project_name, &TaskContext::project_url, "",
       &TaskContext::project_name, ""},
      {"hostid, first of two", lookup_hostid, &TaskContext::project_url, "http://alpha.example/",
       &TaskContext::hostid, "123"},
      {"hostid, odd URL", lookup_hostid, &TaskContext::project_url, kGammaUrl, &TaskContext::hostid,
       "42"},
      {"hostid, unknown project", lookup_hostid, &TaskContext::project_url, "http://x.example/",
       &TaskContext::hostid, ""},
      {"app name, first of two", lookup_app_name, &TaskContext::wu_name, "wu_a",
       &TaskContext::app_name, "sleeper"},
      {"app name, name that extends another", lookup_app_name, &TaskContext::wu_name, "wu_a_2",
       &TaskContext::app_name, "prefix"},
      {"app name, other case", lookup_app_name, &TaskContext::wu_name, "WU_A",
       &TaskContext::app_name, "capitals"},
      {"app name, odd workunit", lookup_app_name, &TaskContext::wu_name, kOddWu,
       &TaskContext::app_name, tracked(kOddApp)},
      {"app name, odd workunit as tracked", lookup_app_name, &TaskContext::wu_name, tracked(kOddWu),
       &TaskContext::app_name, tracked(kOddApp)},
      {"app name, prefix of a name", lookup_app_name, &TaskContext::wu_name, "wu_",
       &TaskContext::app_name, ""},
      {"friendly name, first of two", lookup_app_friendly_name, &TaskContext::app_name, "sleeper",
       &TaskContext::app_friendly_name, "Sleeper task"},
      {"friendly name, later app", lookup_app_friendly_name, &TaskContext::app_name, "later_app",
       &TaskContext::app_friendly_name, "Later"},
      {"friendly name, odd app", lookup_app_friendly_name, &TaskContext::app_name, kOddApp,
       &TaskContext::app_friendly_name, "Odd 'app' \"name\" [x];y"},
      {"friendly name, odd app as tracked", lookup_app_friendly_name, &TaskContext::app_name,
       tracked(kOddApp), &TaskContext::app_friendly_name, "Odd 'app' \"name\" [x];y"},
      {"friendly name, other case", lookup_app_friendly_name, &TaskContext::app_name, "Sleeper",
       &TaskContext::app_friendly_name, ""},
  };
  for (const TextCase& test : cases) {
    SCOPED_TRACE(test.what);
    c.task.*test.input = test.input_value;
    c.task.*test.output = "value of the previous task";
    test.lookup(c);
    EXPECT_EQ(c.task.*test.output, test.expected);
  }
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_P(LookupTest, NonCpuIntensiveIsThePresenceOfTheFlagForTheGivenUrl) {
  ASSERT_NO_FATAL_FAILURE(load(GetParam(), fixture("lookups.xml")));
  struct Case {
    std::string url;
    bool expected;
  };
  const Case cases[] = {
      {"http://alpha.example/", true},  // empty element; the later duplicate has none
      {"http://beta.example/", false},  // no element
      {kGammaUrl, false},
      {"http://x.example/", false},
      {"http://alpha.example/", true},
  };
  // The URL argument is the key, not the task's project_url.
  c.task.project_url = "http://alpha.example/";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    c.task.non_cpu_intensive = !test.expected;
    lookup_non_cpu_intensive(c, test.url);
    EXPECT_EQ(c.task.non_cpu_intensive, test.expected);
  }
}

TEST_P(LookupTest, AppVersionGivesTheFirstMatchingVersionsPlatform) {
  ASSERT_NO_FATAL_FAILURE(load(GetParam(), fixture("lookups.xml")));
  struct Case {
    std::string app_name;
    int version_num;
    std::string expected;
  };
  const Case cases[] = {
      {"sleeper", 102, "x86_64-pc-linux-gnu"},
      {"sleeper", 103, "i686-pc-linux-gnu"},
      {"sleeper", 104, ""},
      {kOddApp, -5, "odd platform"},
      {tracked(kOddApp), -5, "odd platform"},
      {kOddApp, 5, ""},
      {"prefix", 102, ""},
  };
  // Application sizes already known: only the platform is looked up here.
  for (const char* app : {"sleeper", "prefix"}) c.tables.Dl_app[app] = "known";
  c.tables.Dl_app[tracked(kOddApp)] = "known";
  for (const Case& test : cases) {
    SCOPED_TRACE(test.app_name + " " + std::to_string(test.version_num));
    c.task.app_name = test.app_name;
    c.task.version_num = test.version_num;
    c.task.version_num_text = std::to_string(test.version_num);
    c.task.platform = "platform of the previous task";
    lookup_app_version(c);
    EXPECT_EQ(c.task.platform, test.expected);
  }
  EXPECT_EQ(c.tables.Dl_app.size(), 3u);
  EXPECT_EQ(platform.diagnostics_text(), "");
}

// ---- Queries of the final capture and of the first sight

TEST_F(ClientStateTest, ResultAndWorkunitNodesAreTheFirstWithTheName) {
  ASSERT_NO_FATAL_FAILURE(load(Source::kFile, fixture("lookups.xml")));
  struct Case {
    std::string name;
    const char* state;  // nullptr: not found
  };
  const Case results[] = {
      {"wu_a_0", "5"},    {kOddWu + "_0", "5"}, {tracked(kOddWu) + "_0", "5"},
      {"wu_a_", nullptr}, {"wu_a", nullptr},    {"", nullptr},
  };
  for (const Case& test : results) {
    SCOPED_TRACE(test.name);
    pugi::xml_node node = find_result_node(c, test.name);
    if (test.state == nullptr) {
      EXPECT_FALSE(node);
    } else {
      EXPECT_STREQ(node.child_value("state"), test.state);
    }
  }
  EXPECT_STREQ(find_workunit_node(c, "wu_a").child_value("app_name"), "sleeper");
  EXPECT_STREQ(find_workunit_node(c, tracked(kOddWu)).child_value("app_name"), kOddApp.c_str());
  EXPECT_FALSE(find_workunit_node(c, "wu_a_0"));
}

TEST_F(ClientStateTest, AllResultsAreFoundByTheirNameAsTracked) {
  ScenarioStep step;
  step.all_results = results_xml({ResultFields{.name = "other", .state = 1},
                                  ResultFields{.name = "it's \"odd\" [r];1\tx", .state = 5},
                                  ResultFields{.name = "twice", .state = 3},
                                  ResultFields{.name = "twice", .state = 4}});
  serve({step});
  ensure_state_for_finished_tasks(c);
  ASSERT_EQ(c.state_source, "rpc");
  struct Case {
    std::string name;
    int state;  // 0: not found
  };
  const Case cases[] = {
      {"other", 1},
      {"it's \"odd\" [r];1\tx", 5},
      {"it's \"odd\" [r];1 x", 5},
      {"twice", 3},
      {"twic", 0},
      {"", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const ListedResult* result = find_all_result(c, test.name);
    if (test.state == 0) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->state, test.state);
    }
  }
}

// The selection is the one a query "/client_state/result[name=$name]" makes, with the name
// bound as a variable: any of several <name> children, the text of all descendants, exact
// texts, direct children only.
TEST_F(ClientStateTest, SelectionAgreesWithTheBoundQuery) {
  ASSERT_NO_FATAL_FAILURE(load(Source::kFile, fixture("odd_elements.xml")));
  const char* names[] = {"two",
                         "names",
                         "splittext",
                         "split",
                         "text",
                         "cdata <name> & more",
                         "nestedboldtail",
                         "nestedtail",
                         "bold",
                         "",
                         " padded ",
                         "padded",
                         "deep",
                         "tab\tname",
                         "missing"};
  pugi::xpath_variable_set variables;
  variables.add("name", pugi::xpath_type_string);
  pugi::xpath_query result_query("/client_state/result[name=$name]", &variables);
  pugi::xpath_query workunit_query("/client_state/workunit[name=$name]", &variables);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    variables.set("name", name);
    EXPECT_EQ(find_result_node(c, name), c.state_document.select_node(result_query).node());
    EXPECT_EQ(find_workunit_node(c, name), c.state_document.select_node(workunit_query).node());
  }
  // What the query finds, spelled out for the cases that matter most.
  EXPECT_STREQ(find_result_node(c, "names").child_value("state"), "1");
  EXPECT_STREQ(find_result_node(c, "").child_value("state"), "6");
  EXPECT_STREQ(find_result_node(c, "cdata <name> & more").child_value("state"), "3");
  EXPECT_FALSE(find_result_node(c, "deep"));
  // A tracked name finds the element whose name has the tab.
  EXPECT_STREQ(find_result_node(c, "tab name").child_value("state"), "10");
}

// ---- File texts as they stand

TEST_F(ClientStateTest, FileTextsAreCopiedAsTheyStand) {
  ASSERT_NO_FATAL_FAILURE(load(Source::kFile, fixture("file_texts.xml")));
  c.task.project_url = "http://alpha.example/";
  lookup_hostid(c);
  EXPECT_EQ(c.task.hostid, "0042");
  lookup_project_name(c);
  EXPECT_EQ(c.task.project_name, "Alpha as the file has it");
  // The flag's content is not examined.
  lookup_non_cpu_intensive(c, "http://alpha.example/");
  EXPECT_TRUE(c.task.non_cpu_intensive);
}

// ---- The application's size

class AppSizeTest : public ClientStateTest {
 protected:
  void SetUp() override {
    ClientStateTest::SetUp();
    project_dir = data.file("projects/p");
    c.tables.Dir["task_1"] = project_dir;
    c.tables.Dir["task_2"] = project_dir;
    c.tables.App["app"] = "App";
    c.task.project_name = "P";
  }
  void make_file(const std::string& name, size_t bytes) {
    std::filesystem::create_directories(project_dir);
    write_file(project_dir + "/" + name, std::string(bytes, 'x'));
  }
  void look_up(const std::string& result_name, const std::string& app_name, int version_num) {
    c.task.result_name = result_name;
    c.task.app_name = app_name;
    c.task.version_num = version_num;
    c.task.version_num_text = std::to_string(version_num);
    c.task.platform = "platform of the previous task";
    lookup_app_version(c);
  }

  std::string project_dir;
};

constexpr const char* kNoSizeLine = "PFX: Erreur assignation taille application\n";

TEST_F(AppSizeTest, TheVersionsFilesAreAddedUpOncePerApplication) {
  make_file("app_7.bin", 100);
  make_file("lib_7.so", 250);
  make_file("app_8.bin", 1000);
  ASSERT_NO_FATAL_FAILURE(load(Source::kFile, fixture("app_versions.xml")));
  look_up("task_1", "app", 7);
  EXPECT_EQ(c.tables.Dl_app, (TextTable{{"app", "P;app|App;350.000000"}}));
  EXPECT_EQ(c.task.platform, "x86_64-pc-linux-gnu");
  EXPECT_EQ(c.task.file_path, "lib_7.so");

  // A second task of the application, even of another version, examines no file.
  std::remove((project_dir + "/app_7.bin").c_str());
  std::remove((project_dir + "/lib_7.so").c_str());
  std::remove((project_dir + "/app_8.bin").c_str());
  c.task.file_path = "untouched";
  for (int version : {7, 8}) {
    look_up("task_2", "app", version);
    EXPECT_EQ(c.task.platform, "x86_64-pc-linux-gnu");
  }
  EXPECT_EQ(c.tables.Dl_app, (TextTable{{"app", "P;app|App;350.000000"}}));
  EXPECT_EQ(c.task.file_path, "untouched");
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(AppSizeTest, AZeroTotalIsReportedAndTriedAgainNextTime) {
  ASSERT_NO_FATAL_FAILURE(load(Source::kFile, fixture("app_versions.xml")));
  struct Case {
    const char* what;
    std::string app_name;
    int version_num;
    const char* platform;
  };
  const Case cases[] = {
      {"files missing", "app", 7, "x86_64-pc-linux-gnu"},
      {"no file_ref", "bare", 1, "windows_x86_64"},
      {"no such version", "app", 9, ""},
      {"files missing, again", "app", 7, "x86_64-pc-linux-gnu"},
  };
  std::string lines;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    look_up("task_1", test.app_name, test.version_num);
    lines += kNoSizeLine;
    EXPECT_EQ(platform.diagnostics_text(), lines);
    EXPECT_EQ(c.task.platform, test.platform);
    EXPECT_EQ(c.tables.Dl_app, TextTable{});
  }
  // Once the files are there, the next lookup records the size.
  make_file("app_7.bin", 100);
  look_up("task_1", "app", 7);
  EXPECT_EQ(c.tables.Dl_app, (TextTable{{"app", "P;app|App;100.000000"}}));
  EXPECT_EQ(platform.diagnostics_text(), lines);
}

TEST_F(AppSizeTest, FilesAreMeasuredUnderTheirOwnNames) {
  make_file("odd\tname.bin", 64);
  c.tables.App["odd"] = "Odd";
  ASSERT_NO_FATAL_FAILURE(load(Source::kFile, fixture("app_versions.xml")));
  look_up("task_1", "odd", 1);
  EXPECT_EQ(c.tables.Dl_app, (TextTable{{"odd", "P;odd|Odd;64.000000"}}));
  EXPECT_EQ(c.task.file_path, "odd name.bin");
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(AppSizeTest, TheClientsAnswerGivesThePlatformOnly) {
  make_file("app_7.bin", 100);
  make_file("lib_7.so", 250);
  ASSERT_NO_FATAL_FAILURE(load(Source::kRpc, fixture("app_versions.xml")));
  c.task.file_path = "untouched";
  look_up("task_1", "app", 7);
  EXPECT_EQ(c.task.platform, "x86_64-pc-linux-gnu");
  look_up("task_1", "bare", 1);
  EXPECT_EQ(c.task.platform, "windows_x86_64");
  EXPECT_EQ(c.tables.Dl_app, TextTable{});
  EXPECT_EQ(c.task.file_path, "untouched");
  EXPECT_EQ(platform.diagnostics_text(), "");
}

}  // namespace
}  // namespace collector
