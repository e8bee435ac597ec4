// The client state's index on a host with thousands of tasks: every task, workunit and
// duplicate is found as the first element with its name, from either source, and the answers
// agree with the bound query on the same document.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "client/client_state.h"
#include "client/rpc_gateway.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"

namespace collector {
namespace {

constexpr int kTasks = 5000;
constexpr int kApps = 50;

std::string wu_name(int i) { return "wu_" + std::to_string(i); }
std::string result_name(int i) { return wu_name(i) + "_0"; }
std::string app_name(int i) { return "app_" + std::to_string(i % kApps); }
std::string input_file(int i) { return "in_" + std::to_string(i); }
// Every 100th workunit and task appears a second time, after all the others.
bool duplicated(int i) { return i % 100 == 0; }

// A client_state.xml of kTasks tasks, usable as the client's get_state answer as well.
std::string large_state() {
  std::string xml =
      "<client_state>\n<project>\n    <master_url>http://p.example/</master_url>\n"
      "    <project_name>P</project_name>\n</project>\n";
  for (int k = 0; k < kApps; ++k) {
    xml += "<app>\n    <name>" + app_name(k) + "</name>\n    <user_friendly_name>App " +
           std::to_string(k) + "</user_friendly_name>\n</app>\n";
  }
  xml += "<app>\n    <name>dup</name>\n    <user_friendly_name>Dup</user_friendly_name>\n</app>\n";
  auto workunit = [](int i, const std::string& app, const std::string& file) {
    return "<workunit>\n    <name>" + wu_name(i) + "</name>\n    <app_name>" + app +
           "</app_name>\n    <file_ref>\n        <file_name>" + file +
           "</file_name>\n    </file_ref>\n</workunit>\n";
  };
  auto result = [](int i, const std::string& state) {
    return "<result>\n    <name>" + result_name(i) + "</name>\n    <wu_name>" + wu_name(i) +
           "</wu_name>\n    <state>" + state + "</state>\n</result>\n";
  };
  for (int i = 0; i < kTasks; ++i) xml += workunit(i, app_name(i), input_file(i));
  for (int i = 0; i < kTasks; ++i) xml += result(i, std::to_string(i % 7));
  for (int i = 0; i < kTasks; ++i) {
    if (duplicated(i)) xml += workunit(i, "dup", "dup_in") + result(i, "later");
  }
  return xml + "</client_state>\n";
}

// The state text of a result of the file, "<none>" when there is no such result.
std::string state_of(const std::optional<StateFileResult>& result) {
  return result ? result->state : "<none>";
}

class StateIndexTest : public ::testing::Test {
 protected:
  static constexpr const char* kStatePath = "/boinc/client_state.xml";

  void serve(std::vector<ScenarioStep> steps) {
    client = std::make_unique<ScriptedClient>(std::move(steps));
    ASSERT_EQ(client->start(), 0);
    gateway.set_port(client->port());
  }
  StateOrigin origin() { return StateOrigin{platform, disk, gateway, boinc_dir}; }

  const std::string boinc_dir = "/boinc";
  FakePlatform platform;
  FakeDisk disk;
  RpcGateway gateway{platform, 0};  // pointed at the scripted client by serve()
  ClientState state;
  std::unique_ptr<ScriptedClient> client;
};

class StateIndexSourceTest : public StateIndexTest,
                             public ::testing::WithParamInterface<StateSource> {};

INSTANTIATE_TEST_SUITE_P(StateIndexSources, StateIndexSourceTest,
                         ::testing::Values(StateSource::kFile, StateSource::kStateRpc),
                         [](const auto& info) {
                           return std::string(info.param == StateSource::kFile ? "file" : "rpc");
                         });

TEST_P(StateIndexSourceTest, EveryNameOfAStateOfThousandsOfTasksFindsItsFirstElement) {
  const std::string text = large_state();
  ScenarioStep step;
  if (GetParam() == StateSource::kFile) {
    disk.files[kStatePath] = text;
  } else {
    step.state = text;
  }
  serve({step});
  ASSERT_TRUE(state.ensure_loaded(origin()));
  ASSERT_EQ(state.source(), GetParam());
  const bool from_file = GetParam() == StateSource::kFile;

  // Results and input files are read from the file only; the query runs on a copy of it.
  pugi::xml_document copy;
  ASSERT_TRUE(copy.load_string(text.c_str()));
  pugi::xpath_variable_set variables;
  variables.add("name", pugi::xpath_type_string);
  pugi::xpath_query result_query("/client_state/result[name=$name]", &variables);
  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(state.app_name(wu_name(i)), app_name(i));
    ASSERT_EQ(state.app_friendly_name(app_name(i)), "App " + std::to_string(i % kApps));
    if (!from_file) continue;
    ASSERT_EQ(state_of(state.file_result(result_name(i))), std::to_string(i % 7));
    ASSERT_EQ(state.workunit_input_files(wu_name(i)), std::vector<std::string>{input_file(i)});
    if (i % 97 == 0) {
      variables.set("name", result_name(i).c_str());
      ASSERT_EQ(state_of(state.file_result(result_name(i))),
                copy.select_node(result_query).node().child_value("state"));
    }
  }
  for (int missing : {-1, kTasks, kTasks + 1}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(state.app_name(wu_name(missing)), "");
    EXPECT_EQ(state_of(state.file_result(result_name(missing))), "<none>");
    EXPECT_EQ(state.workunit_input_files(wu_name(missing)), std::vector<std::string>{});
  }
}

TEST_F(StateIndexTest, EveryNameOfAListOfThousandsOfTasksFindsItsFirstTask) {
  std::vector<ResultFields> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(ResultFields{.name = result_name(i), .state = i % 7});
  }
  for (int i = 0; i < kTasks; ++i) {
    if (duplicated(i)) tasks.push_back(ResultFields{.name = result_name(i), .state = 9});
  }
  ScenarioStep step;
  step.all_results = results_xml(tasks);
  serve({step});

  state.start_pass(StatePass::kFinishedTasks);
  ASSERT_TRUE(state.ensure_loaded(origin()));
  ASSERT_EQ(state.source(), StateSource::kTaskList);
  ASSERT_EQ(state.all_results().results.size(), static_cast<size_t>(kTasks + kTasks / 100));
  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    const ListedResult* result = state.listed_result(result_name(i));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->state, i % 7);
  }
  EXPECT_EQ(state.listed_result(result_name(kTasks)), nullptr);
}

// Tests of other parts and the fuzz target give the state file as a text: the lookups index what
// it holds, and a text given again, or a released document, is indexed afresh.
TEST_F(StateIndexTest, ATextTakenAsTheStateFileIsIndexedAtItsFirstLookup) {
  ASSERT_TRUE(state.load_text(large_state()));
  EXPECT_EQ(state_of(state.file_result(result_name(12))), "5");
  EXPECT_EQ(state.workunit_input_files(wu_name(12)), std::vector<std::string>{input_file(12)});

  state.start_cycle();
  EXPECT_EQ(state_of(state.file_result(result_name(12))), "<none>");
  EXPECT_EQ(state.workunit_input_files(wu_name(12)), std::vector<std::string>{});

  ASSERT_TRUE(state.load_text(
      "<client_state>\n<result>\n    <name>wu_12_0</name>\n    <state>2</state>\n</result>\n"
      "</client_state>\n"));
  EXPECT_EQ(state_of(state.file_result(result_name(12))), "2");
  EXPECT_EQ(state_of(state.file_result(result_name(13))), "<none>");
  EXPECT_EQ(state.workunit_input_files(wu_name(12)), std::vector<std::string>{});
}

// A task's project is the last <project> before it under its own <client_state>: a second root
// starts without one. Ended tasks are listed in document order across the roots, and the lookup
// of one task agrees with the list.
TEST_F(StateIndexTest, EndedTasksAcrossTwoRootsTakeTheProjectBeforeThemInTheirRoot) {
  ASSERT_TRUE(
      state.load_text("<client_state>\n"
                      "<result><name>orphan_0</name><state>5</state></result>\n"
                      "<project><master_url>http://a.example/</master_url></project>\n"
                      "<result><name>a_0</name><state>3</state></result>\n"
                      "<result><name>a_1</name><state>2</state></result>\n"
                      "<project><master_url>http://b.example/</master_url></project>\n"
                      "<workunit><name>w</name></workunit>\n"
                      "<result><name>b_0</name><state>6</state></result>\n"
                      "</client_state>\n"
                      "<client_state>\n"
                      "<result><name>second_0</name><state>5</state></result>\n"
                      "<project><master_url>http://c.example/</master_url></project>\n"
                      "<result><name>c_0</name><state>7</state></result>\n"
                      "</client_state>\n"));
  std::string listed;
  for (const TaskEnd& end :
       state.ended_tasks([](const std::string& name) { return name == "c_0"; })) {
    listed += end.name + "@" + end.project_url + " ";
  }
  EXPECT_EQ(listed, "orphan_0@ a_0@http://a.example/ b_0@http://b.example/ second_0@ ");
  const std::pair<const char*, const char*> projects[] = {
      {"orphan_0", ""}, {"a_0", "http://a.example/"}, {"b_0", "http://b.example/"},
      {"second_0", ""}, {"c_0", "http://c.example/"},
  };
  for (const auto& [name, url] : projects) {
    SCOPED_TRACE(name);
    std::optional<TaskEnd> end = state.task_end(name);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->project_url, url);
  }
}

// Only the exact decimal text of an ended state counts: anything around the digit or before it
// is another state, and the task is not listed.
TEST_F(StateIndexTest, EndedTasksAreThoseWhoseStateIsExactlyAnEndedStatesDigit) {
  const struct {
    const char* state;
    bool ended;
  } cases[] = {
      {"3", true},   {"5", true},    {"6", true},   {"7", true},   {"0", false},
      {"2", false},  {"4", false},   {"05", false}, {" 5", false}, {"5 ", false},
      {"57", false}, {"5.0", false}, {"", false},   {"+5", false},
  };
  std::string xml = "<client_state>\n";
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "t" + std::to_string(i);
    xml += "<result><name>" + name + "</name><state>" + cases[i].state + "</state></result>\n";
    if (cases[i].ended) expected += name + "=" + cases[i].state + " ";
  }
  ASSERT_TRUE(state.load_text(xml + "</client_state>\n"));
  std::string listed;
  for (const TaskEnd& end : state.ended_tasks([](const std::string&) { return false; })) {
    listed += end.name + "=" + end.state + " ";
  }
  EXPECT_EQ(listed, expected);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].state);
    std::optional<TaskEnd> end = state.task_end("t" + std::to_string(i));
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->ended, cases[i].ended);
  }
}

}  // namespace
}  // namespace collector
