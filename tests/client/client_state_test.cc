// The client state and its lookups: where the state comes from (client_state.xml, else the
// client's answers), what each lookup gives from either source for the same state, what the
// file alone tells (results, input files, the files of an application version), and names that
// carry quotes, brackets, ";" or a tab.
#include "client/client_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client/rpc_gateway.h"
#include "sandbox/file_text.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/test_paths.h"

namespace collector {
namespace {

std::string fixture(const std::string& name) {
  return read_file(fixtures_dir() + "/client/state/" + name);
}

std::string source_name(StateSource source) {
  switch (source) {
    case StateSource::kFile:
      return "file";
    case StateSource::kStateRpc:
      return "get_state";
    case StateSource::kTaskList:
      return "task list";
    case StateSource::kNone:
      break;
  }
  return "none";
}

// The state text of a result of the file, "<none>" when there is no such result.
std::string state_of(const std::optional<StateFileResult>& result) {
  return result ? result->state : "<none>";
}

class ClientStateTest : public ::testing::Test {
 protected:
  // Where the client keeps its state file, on the in-memory disk.
  static constexpr const char* kStatePath = "/boinc/client_state.xml";

  void serve(std::vector<ScenarioStep> steps) {
    client = std::make_unique<ScriptedClient>(std::move(steps));
    ASSERT_EQ(client->start(), 0);
    gateway.set_port(client->port());
  }

  void put_file(const std::string& text) { disk.files[kStatePath] = text; }
  void remove_file() { disk.files.erase(kStatePath); }
  StateOrigin origin() { return StateOrigin{platform, disk, gateway, boinc_dir}; }

  // Makes document the client's state, either as client_state.xml (while the client would
  // answer with an empty state) or as the client's get_state answer with no file at all.
  void load(StateSource source, const std::string& document) {
    ScenarioStep step;
    if (source == StateSource::kFile) {
      put_file(document);
    } else {
      step.state = document;
    }
    serve({step});
    ASSERT_TRUE(state.ensure_loaded(origin()));
    ASSERT_EQ(source_name(state.source()), source_name(source));
  }

  // What the cycle driver does at each cycle start.
  void start_cycle() { state.start_cycle(); }

  // The request each cycle starts with; it moves the scripted client to its next step.
  int ask_active_tasks() {
    RESULTS results;
    int status = gateway.active_results(results);
    results.clear();
    return status;
  }

  const std::string boinc_dir = "/boinc";
  FakePlatform platform;
  FakeDisk disk;
  RpcGateway gateway{platform, 0};  // pointed at the scripted client by serve()
  ClientState state;
  std::unique_ptr<ScriptedClient> client;
};

// ---- Where the state comes from

struct Loader {
  const char* name;
  StatePass pass;
  RpcRequest fallback;
  const char* source;       // the source's name after the fallback
  const char* client_down;  // the diagnostics when there is no file and the client is down
};

const Loader kLoaders[] = {
    {"active tasks",
     StatePass::kActiveTasks,
     {RpcKind::kGetState, false},
     "get_state",
     "PFX: can't connect to localhostErreur reception state (PFX:)\n"},
    {"finished tasks",
     StatePass::kFinishedTasks,
     {RpcKind::kGetResults, false},
     "task list",
     "PFX: can't connect to localhost\nPFX: Erreur reception state\n"},
};

// Within a pass, and from the finished-task pass into the outcomes pass.
TEST_F(ClientStateTest, AStateAlreadyLoadedIsKeptWithoutReadingTheFileOrAskingTheClient) {
  ASSERT_NO_FATAL_FAILURE(load(StateSource::kStateRpc, fixture("lookups.xml")));
  // A file that names the project otherwise appears after the load.
  std::string file = fixture("lookups.xml");
  file.replace(file.find("Alpha</"), 5, "Alpha from the file");
  put_file(file);
  client->clear_requests();
  for (bool outcomes_pass : {false, true}) {
    SCOPED_TRACE(outcomes_pass);
    if (outcomes_pass) state.start_pass(StatePass::kTaskOutcomes);
    EXPECT_TRUE(state.ensure_loaded(origin()));
    EXPECT_TRUE(state.loaded());
    EXPECT_EQ(source_name(state.source()), "get_state");
    EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha");
    EXPECT_EQ(state_of(state.file_result("wu_a_0")), "<none>");
  }
  EXPECT_EQ(client->requests(), std::vector<RpcRequest>{});
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(ClientStateTest, TheFileIsPreferredAndLeavesTheLastFailureTimeAlone) {
  put_file(fixture("lookups.xml"));
  serve({ScenarioStep{}});
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    state.start_pass(loader.pass);
    gateway.note_failure_at(platform.clock - 100);
    EXPECT_TRUE(state.ensure_loaded(origin()));
    EXPECT_TRUE(state.loaded());
    EXPECT_EQ(source_name(state.source()), "file");
    EXPECT_EQ(gateway.last_failure_time(), platform.clock - 100);
    EXPECT_EQ(state_of(state.file_result("wu_a_0")), "5");
    EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha");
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
    // The previous cycle had the file; this one has none.
    put_file(fixture("lookups.xml"));
    state.start_pass(loader.pass);
    ASSERT_TRUE(state.ensure_loaded(origin()));
    ASSERT_EQ(source_name(state.source()), "file");
    remove_file();
    state.start_pass(loader.pass);
    client->clear_requests();
    gateway.note_failure_at(platform.clock - 100);

    EXPECT_TRUE(state.ensure_loaded(origin()));
    EXPECT_TRUE(state.loaded());
    EXPECT_EQ(source_name(state.source()), loader.source);
    EXPECT_EQ(gateway.last_failure_time(), 0);
    EXPECT_EQ(client->requests(), std::vector<RpcRequest>{loader.fallback});
    // The file of the previous cycle is not answered from.
    EXPECT_EQ(state_of(state.file_result("wu_a_0")), "<none>");
  }
  // Each loader filled its own holder: the lookups read this cycle's get_state answer, the final
  // capture the tasks.
  EXPECT_EQ(state.project_name("http://beta.example/"), "Beta & Co");
  ASSERT_NE(state.listed_result("wu_a_0"), nullptr);
  EXPECT_EQ(state.listed_result("wu_a_0")->state, 5);
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_F(ClientStateTest, WithoutTheFileAndWithTheClientDownTheLoadFailsAndIsReported) {
  serve({ScenarioStep{}});
  client->refuse_connections();
  for (const Loader& loader : kLoaders) {
    SCOPED_TRACE(loader.name);
    FakePlatform fresh_platform;
    fresh_platform.clock = 1700000123;
    RpcGateway fresh_gateway(fresh_platform, client->port());
    ClientState fresh;
    const StateOrigin fresh_origin{fresh_platform, disk, fresh_gateway, boinc_dir};
    // An earlier cycle had the file.
    put_file(fixture("lookups.xml"));
    ASSERT_TRUE(fresh.ensure_loaded(fresh_origin));
    remove_file();
    fresh.start_pass(loader.pass);

    EXPECT_FALSE(fresh.ensure_loaded(fresh_origin));
    EXPECT_FALSE(fresh.loaded());
    EXPECT_EQ(source_name(fresh.source()), "file");
    EXPECT_EQ(fresh_gateway.last_failure_time(), 1700000123);
    EXPECT_EQ(fresh_platform.diagnostics_text(), loader.client_down);
    // Nothing of the earlier file is left to answer from.
    EXPECT_EQ(fresh.project_name("http://alpha.example/"), "");
    EXPECT_EQ(state_of(fresh.file_result("wu_a_0")), "<none>");
  }
  EXPECT_EQ(client->requests(), std::vector<RpcRequest>{});
}

// A file the client is writing, one cut short, or one that cannot be read is never taken for
// the state.
TEST_F(ClientStateTest, AnUnusableFileFallsBackToTheClient) {
  const std::string whole = fixture("lookups.xml");
  const std::string closing = "</client_state>\n";
  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file
    int read_error = 0;                  // errno of a failed read of the file
  };
  const Case cases[] = {
      {"cut in the middle", whole.substr(0, whole.size() / 2)},
      {"cut inside the last element", whole.substr(0, whole.size() - closing.size() - 20)},
      {"without its closing tag", whole.substr(0, whole.size() - closing.size())},
      {"empty", ""},
      {"not XML", "client_state\n"},
      {"absent", std::nullopt},
      {"not readable", whole, EACCES},
      {"failing read", whole, EIO},
  };
  ScenarioStep step;
  step.state =
      "<client_state>\n<project>\n    <master_url>http://alpha.example/</master_url>\n"
      "    <project_name>Alpha from the client</project_name>\n</project>\n</client_state>\n";
  serve({step});
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (test.content) {
      put_file(*test.content);
    } else {
      remove_file();
    }
    if (test.read_error != 0) disk.fail(FakeDisk::Call::kRead, kStatePath, test.read_error, 1);
    start_cycle();
    ASSERT_TRUE(state.ensure_loaded(origin()));
    EXPECT_EQ(source_name(state.source()), "get_state");
    EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha from the client");
  }
  EXPECT_EQ(platform.diagnostics_text(), "");
}

// ---- Each load is looked up afresh

TEST_F(ClientStateTest, EachLoadIsLookedUpAfreshAndAResetStateAnswersNothing) {
  serve({ScenarioStep{}});
  put_file(fixture("lookups.xml"));
  ASSERT_TRUE(state.ensure_loaded(origin()));
  EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha");

  // Reset by the cycle driver: nothing is left to answer from.
  start_cycle();
  EXPECT_FALSE(state.loaded());
  EXPECT_EQ(state.project_name("http://alpha.example/"), "");
  EXPECT_EQ(state_of(state.file_result("wu_a_0")), "<none>");
  EXPECT_EQ(state.workunit_input_files("wu_a"), std::vector<std::string>{});

  // The next cycle's file, of the same shape, other texts.
  std::string next = fixture("lookups.xml");
  next.replace(next.find("Alpha</"), 5, "Alpha2");
  next.replace(next.find("<state>5</state>"), 16, "<state>4</state>");
  put_file(next);
  ASSERT_TRUE(state.ensure_loaded(origin()));
  EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha2");
  EXPECT_EQ(state_of(state.file_result("wu_a_0")), "4");

  // A pass that forgets the state without releasing it gets the file loaded again.
  next.replace(next.find("Alpha2</"), 6, "Alpha3");
  put_file(next);
  state.start_pass(StatePass::kActiveTasks);
  EXPECT_FALSE(state.loaded());
  ASSERT_TRUE(state.ensure_loaded(origin()));
  EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha3");
  EXPECT_EQ(client->requests(), std::vector<RpcRequest>{});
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
  ASSERT_EQ(ask_active_tasks(), 0);  // the first cycle's request, answered from step 0

  ASSERT_TRUE(state.ensure_loaded(origin()));
  EXPECT_EQ(state.project_name("http://alpha.example/"), "First answer");
  start_cycle();
  state.start_pass(StatePass::kFinishedTasks);
  ASSERT_TRUE(state.ensure_loaded(origin()));
  ASSERT_EQ(source_name(state.source()), "task list");
  ASSERT_NE(state.listed_result("x"), nullptr);
  EXPECT_EQ(state.listed_result("y"), nullptr);
  // The names of the task list's source are those of the last get_state answer: this cycle had
  // none, so they are the last cycle's.
  EXPECT_EQ(state.project_name("http://alpha.example/"), "First answer");
  start_cycle();

  ASSERT_EQ(ask_active_tasks(), 0);  // moves the client to its second answer
  start_cycle();
  state.start_pass(StatePass::kActiveTasks);
  ASSERT_TRUE(state.ensure_loaded(origin()));
  EXPECT_EQ(state.project_name("http://alpha.example/"), "Second answer");
  EXPECT_EQ(state.project_name("http://gamma.example/"), "Other");
  EXPECT_EQ(state.project_name("http://beta.example/"), "");

  // The task list fetched again by another pass (new task detection asks for it itself): a
  // task of the earlier list is not found any more, and the new one is.
  ASSERT_EQ(state.refresh_all_results(gateway), 0);
  EXPECT_EQ(state.listed_result("x"), nullptr);
  ASSERT_NE(state.listed_result("y"), nullptr);
  EXPECT_EQ(state.listed_result("y")->state, 5);
}

// ---- The lookups, from either source, for the same state

class ClientStateLookupTest : public ClientStateTest,
                              public ::testing::WithParamInterface<StateSource> {};

INSTANTIATE_TEST_SUITE_P(ClientStateSources, ClientStateLookupTest,
                         ::testing::Values(StateSource::kFile, StateSource::kStateRpc),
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

using TextLookup = std::string (ClientState::*)(const std::string&) const;

TEST_P(ClientStateLookupTest, TextLookupsGiveTheFirstElementsTextsOrNothing) {
  ASSERT_NO_FATAL_FAILURE(load(GetParam(), fixture("lookups.xml")));
  struct Case {
    const char* what;
    TextLookup lookup;
    std::string key;
    std::string expected;
  };
  const Case cases[] = {
      {"project, first of two", &ClientState::project_name, "http://alpha.example/", "Alpha"},
      {"project, escaped text", &ClientState::project_name, "http://beta.example/", "Beta & Co"},
      {"project, odd URL", &ClientState::project_name, kGammaUrl,
       "Gamma 'quoted' \"name\" [x];y z"},
      {"project, odd URL as tracked", &ClientState::project_name, tracked(kGammaUrl),
       "Gamma 'quoted' \"name\" [x];y z"},
      {"project, URL without its slash", &ClientState::project_name, "http://alpha.example", ""},
      {"project, empty URL", &ClientState::project_name, "", ""},
      {"hostid, first of two", &ClientState::hostid, "http://alpha.example/", "123"},
      {"hostid, odd URL", &ClientState::hostid, kGammaUrl, "42"},
      {"hostid, unknown project", &ClientState::hostid, "http://x.example/", ""},
      {"app name, first of two", &ClientState::app_name, "wu_a", "sleeper"},
      {"app name, name that extends another", &ClientState::app_name, "wu_a_2", "prefix"},
      {"app name, other case", &ClientState::app_name, "WU_A", "capitals"},
      {"app name, odd workunit", &ClientState::app_name, kOddWu, tracked(kOddApp)},
      {"app name, odd workunit as tracked", &ClientState::app_name, tracked(kOddWu),
       tracked(kOddApp)},
      {"app name, prefix of a name", &ClientState::app_name, "wu_", ""},
      {"friendly name, first of two", &ClientState::app_friendly_name, "sleeper", "Sleeper task"},
      {"friendly name, later app", &ClientState::app_friendly_name, "later_app", "Later"},
      {"friendly name, odd app", &ClientState::app_friendly_name, kOddApp,
       "Odd 'app' \"name\" [x];y"},
      {"friendly name, odd app as tracked", &ClientState::app_friendly_name, tracked(kOddApp),
       "Odd 'app' \"name\" [x];y"},
      {"friendly name, other case", &ClientState::app_friendly_name, "Sleeper", ""},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_EQ((state.*test.lookup)(test.key), test.expected);
  }
  EXPECT_EQ(platform.diagnostics_text(), "");
}

TEST_P(ClientStateLookupTest, NonCpuIntensiveIsThePresenceOfTheFlagForTheGivenUrl) {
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
  for (const Case& test : cases) {
    SCOPED_TRACE(test.url);
    EXPECT_EQ(state.non_cpu_intensive(test.url), test.expected);
  }
}

TEST_P(ClientStateLookupTest, AppVersionGivesTheFirstMatchingVersionsPlatform) {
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
  for (const Case& test : cases) {
    SCOPED_TRACE(test.app_name + " " + std::to_string(test.version_num));
    AppVersionFacts facts = state.app_version(test.app_name, test.version_num);
    EXPECT_EQ(facts.platform, test.expected);
    EXPECT_EQ(facts.file_names, std::vector<std::string>{});  // none of these lists a file
  }
  EXPECT_EQ(platform.diagnostics_text(), "");
}

// The tracking measures an application by the files of its version, under the names the client
// gives them on disk; only the file lists them, the client's answer has the platform alone.
TEST_P(ClientStateLookupTest, AppVersionFilesAreNamedAsOnDiskAndComeFromTheFileOnly) {
  ASSERT_NO_FATAL_FAILURE(load(GetParam(), fixture("app_versions.xml")));
  struct Case {
    std::string app_name;
    int version_num;
    std::string platform;
    std::vector<std::string> file_names;  // from the file
  };
  const Case cases[] = {
      {"app", 7, "x86_64-pc-linux-gnu", {"app_7.bin", "lib_7.so"}},
      {"app", 8, "x86_64-pc-linux-gnu", {"app_8.bin"}},
      {"bare", 1, "windows_x86_64", {}},
      {"odd", 1, "x86_64-pc-linux-gnu", {"odd\tname.bin"}},
      {"app", 9, "", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.app_name + " " + std::to_string(test.version_num));
    AppVersionFacts facts = state.app_version(test.app_name, test.version_num);
    EXPECT_EQ(facts.platform, test.platform);
    EXPECT_EQ(facts.file_names,
              GetParam() == StateSource::kFile ? test.file_names : std::vector<std::string>{});
  }
  EXPECT_EQ(platform.diagnostics_text(), "");
}

// ---- Queries of the final capture and of the first sight

TEST_F(ClientStateTest, ResultsAndWorkunitsOfTheFileAreTheFirstWithTheName) {
  ASSERT_NO_FATAL_FAILURE(load(StateSource::kFile, fixture("lookups.xml")));
  struct ResultCase {
    std::string name;
    const char* state;
  };
  const ResultCase results[] = {
      {"wu_a_0", "5"},     {kOddWu + "_0", "5"}, {tracked(kOddWu) + "_0", "5"},
      {"wu_a_", "<none>"}, {"wu_a", "<none>"},   {"", "<none>"},
  };
  for (const ResultCase& test : results) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(state_of(state.file_result(test.name)), test.state);
  }
  struct WorkunitCase {
    std::string name;
    std::vector<std::string> input_files;
  };
  const WorkunitCase workunits[] = {
      {"wu_a", {"in_a_1", "in_a_2"}},
      {"WU_A", {"capitals_in"}},
      {kOddWu, {"odd\tin"}},  // as the client names the file on disk
      {tracked(kOddWu), {"odd\tin"}},
      {"wu_a_2", {}},
      {"wu_a_0", {}},
  };
  for (const WorkunitCase& test : workunits) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(state.workunit_input_files(test.name), test.input_files);
  }
}

TEST_F(ClientStateTest, AResultOfTheFileGivesItsFinalValuesOnOneLine) {
  ASSERT_NO_FATAL_FAILURE(load(StateSource::kFile, fixture("lookups.xml")));
  std::optional<StateFileResult> full = state.file_result("wu_full_0");
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->state, "5");
  EXPECT_EQ(full->final_cpu_time, "12.500000");
  EXPECT_EQ(full->final_elapsed_time, "13.750000");
  EXPECT_EQ(full->plan_class, "mt x");
  // A result still running has none of them yet.
  std::optional<StateFileResult> bare = state.file_result("wu_a_0");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->final_cpu_time, "");
  EXPECT_EQ(bare->final_elapsed_time, "");
  EXPECT_EQ(bare->plan_class, "");
}

TEST_F(ClientStateTest, AllResultsAreFoundByTheirNameAsTracked) {
  ScenarioStep step;
  step.all_results = results_xml({ResultFields{.name = "other", .state = 1},
                                  ResultFields{.name = "it's \"odd\" [r];1\tx", .state = 5},
                                  ResultFields{.name = "twice", .state = 3},
                                  ResultFields{.name = "twice", .state = 4}});
  serve({step});
  state.start_pass(StatePass::kFinishedTasks);
  ASSERT_TRUE(state.ensure_loaded(origin()));
  ASSERT_EQ(source_name(state.source()), "task list");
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
    const ListedResult* result = state.listed_result(test.name);
    if (test.state == 0) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->state, test.state);
    }
  }
  EXPECT_EQ(state.all_results().results.size(), 4u);
}

// The selection is the one a query "/client_state/result[name=$name]" makes, with the name
// bound as a variable: any of several <name> children, the text of all descendants, exact
// texts, direct children only. The query runs on a copy of the document parsed apart; the
// elements found are told apart by their texts.
TEST_F(ClientStateTest, SelectionAgreesWithTheBoundQuery) {
  const std::string text = fixture("odd_elements.xml");
  ASSERT_NO_FATAL_FAILURE(load(StateSource::kFile, text));
  pugi::xml_document copy;
  ASSERT_TRUE(copy.load_string(text.c_str()));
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
    pugi::xml_node result = copy.select_node(result_query).node();
    EXPECT_EQ(state_of(state.file_result(name)), result ? result.child_value("state") : "<none>");
    std::vector<std::string> input_files;
    pugi::xml_node workunit = copy.select_node(workunit_query).node();
    for (pugi::xml_node ref : workunit.children("file_ref")) {
      input_files.push_back(ref.child_value("file_name"));
    }
    EXPECT_EQ(state.workunit_input_files(name), input_files);
  }
  // What the query finds, spelled out for the cases that matter most.
  EXPECT_EQ(state_of(state.file_result("names")), "1");
  EXPECT_EQ(state_of(state.file_result("")), "6");
  EXPECT_EQ(state_of(state.file_result("cdata <name> & more")), "3");
  EXPECT_EQ(state_of(state.file_result("deep")), "<none>");
  EXPECT_EQ(state.workunit_input_files("names"), std::vector<std::string>{"first_in"});
  EXPECT_EQ(state.workunit_input_files(" padded "), std::vector<std::string>{});
  // A tracked name finds the element whose name has the tab.
  EXPECT_EQ(state_of(state.file_result("tab name")), "10");
}

// ---- File texts as they stand

TEST_F(ClientStateTest, FileTextsAreCopiedAsTheyStand) {
  ASSERT_NO_FATAL_FAILURE(load(StateSource::kFile, fixture("file_texts.xml")));
  EXPECT_EQ(state.hostid("http://alpha.example/"), "0042");
  EXPECT_EQ(state.project_name("http://alpha.example/"), "Alpha as the file has it");
  // The flag's content is not examined.
  EXPECT_TRUE(state.non_cpu_intensive("http://alpha.example/"));
}

// ---- A text taken as the state file

// What tests of other parts and the fuzz target build on: a text given as the state file answers
// every lookup as a loaded file would, without a disk or a client. Disabled while load_text
// leaves the source as it was: on a fresh state the project and application lookups then answer
// from the (empty) client answer instead of the text.
TEST_F(ClientStateTest, ATextTakenAsTheStateFileAnswersEveryLookup) {
  ClientState taken;
  ASSERT_TRUE(taken.load_text(fixture("lookups.xml")));
  EXPECT_EQ(source_name(taken.source()), "file");
  EXPECT_EQ(taken.project_name("http://alpha.example/"), "Alpha");
  EXPECT_EQ(taken.hostid("http://alpha.example/"), "123");
  EXPECT_TRUE(taken.non_cpu_intensive("http://alpha.example/"));
  EXPECT_EQ(taken.app_name("wu_a"), "sleeper");
  EXPECT_EQ(taken.app_friendly_name("sleeper"), "Sleeper task");
  EXPECT_EQ(taken.app_version("sleeper", 103).platform, "i686-pc-linux-gnu");
  EXPECT_EQ(state_of(taken.file_result("wu_a_0")), "5");
}

}  // namespace
}  // namespace collector
