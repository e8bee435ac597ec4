// The client state's index on a host with thousands of tasks: every task, workunit and
// duplicate is found as the first element with its name, from either source, and the answers
// agree with the bound query on the same document.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client_state.h"
#include "client/state_index.h"
#include "run/collector.h"
#include "support/fake_platform.h"
#include "support/scripted_client.h"
#include "support/temp_dir.h"

namespace collector {
namespace {

constexpr int kTasks = 5000;
constexpr int kApps = 50;

std::string wu_name(int i) { return "wu_" + std::to_string(i); }
std::string result_name(int i) { return wu_name(i) + "_0"; }
std::string app_name(int i) { return "app_" + std::to_string(i % kApps); }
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
  auto workunit = [](int i, const std::string& app) {
    return "<workunit>\n    <name>" + wu_name(i) + "</name>\n    <app_name>" + app +
           "</app_name>\n</workunit>\n";
  };
  auto result = [](int i, const std::string& state) {
    return "<result>\n    <name>" + result_name(i) + "</name>\n    <wu_name>" + wu_name(i) +
           "</wu_name>\n    <state>" + state + "</state>\n</result>\n";
  };
  for (int i = 0; i < kTasks; ++i) xml += workunit(i, app_name(i));
  for (int i = 0; i < kTasks; ++i) xml += result(i, std::to_string(i % 7));
  for (int i = 0; i < kTasks; ++i) {
    if (duplicated(i)) xml += workunit(i, "dup") + result(i, "later");
  }
  return xml + "</client_state>\n";
}

class LargeStateTest : public ::testing::Test {
 protected:
  void SetUp() override { c.settings.boinc_dir = data.path(); }

  TempDir data;
  FakePlatform platform;
  Collector c{platform};
};

TEST_F(LargeStateTest, EveryNameOfAFileOfThousandsOfTasksFindsItsFirstElement) {
  write_file(data.file("client_state.xml"), large_state());
  ASSERT_TRUE(ensure_state_loaded(c));
  ASSERT_EQ(c.state_source, "file");

  pugi::xpath_variable_set variables;
  variables.add("name", pugi::xpath_type_string);
  pugi::xpath_query result_query("/client_state/result[name=$name]", &variables);
  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    c.task.wu_name = wu_name(i);
    lookup_app_name(c);
    ASSERT_EQ(c.task.app_name, app_name(i));
    lookup_app_friendly_name(c);
    ASSERT_EQ(c.task.app_friendly_name, "App " + std::to_string(i % kApps));
    ASSERT_STREQ(find_result_node(c, result_name(i)).child_value("state"),
                 std::to_string(i % 7).c_str());
    ASSERT_STREQ(find_workunit_node(c, wu_name(i)).child_value("app_name"), app_name(i).c_str());
    if (i % 97 == 0) {
      variables.set("name", result_name(i).c_str());
      ASSERT_EQ(find_result_node(c, result_name(i)),
                c.state_document.select_node(result_query).node());
    }
  }
  for (int missing : {-1, kTasks, kTasks + 1}) {
    EXPECT_FALSE(find_result_node(c, result_name(missing)));
    c.task.wu_name = wu_name(missing);
    lookup_app_name(c);
    EXPECT_EQ(c.task.app_name, "");
  }
}

TEST_F(LargeStateTest, EveryNameOfAnAnswerOfThousandsOfTasksFindsItsFirstRecord) {
  std::vector<ResultFields> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(ResultFields{.name = result_name(i), .state = i % 7});
  }
  for (int i = 0; i < kTasks; ++i) {
    if (duplicated(i)) tasks.push_back(ResultFields{.name = result_name(i), .state = 9});
  }
  ScenarioStep step;
  step.state = large_state();
  step.all_results = results_xml(tasks);
  ScriptedClient client({step});
  ASSERT_EQ(client.start(), 0);
  c.settings.gui_rpc_port = client.port();

  ASSERT_TRUE(ensure_state_loaded(c));
  ASSERT_EQ(c.state_source, "rpc");
  ASSERT_EQ(c.client.state.wus.size(), static_cast<size_t>(kTasks + kTasks / 100));
  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    c.task.wu_name = wu_name(i);
    lookup_app_name(c);
    ASSERT_EQ(c.task.app_name, app_name(i));
  }

  c.state_loaded = false;
  ensure_state_for_finished_tasks(c);
  ASSERT_EQ(c.state_source, "rpc");
  for (int i = 0; i < kTasks; ++i) {
    SCOPED_TRACE(i);
    const ListedResult* result = find_all_result(c, result_name(i));
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->state, i % 7);
  }
  EXPECT_EQ(find_all_result(c, result_name(kTasks)), nullptr);
}

// Tests of other parts fill the document themselves: the lookups index what it holds, and a
// document replaced behind the loaders' back is indexed afresh once the reload is noted.
TEST_F(LargeStateTest, ADocumentFilledDirectlyIsIndexedAtItsFirstLookup) {
  ASSERT_TRUE(c.state_document.load_string(large_state().c_str()));
  c.state_loaded = true;
  c.state_source = "file";
  EXPECT_STREQ(find_result_node(c, result_name(12)).child_value("state"), "5");

  c.state_document.reset();
  EXPECT_FALSE(find_result_node(c, result_name(12)));

  ASSERT_TRUE(c.state_document.load_string(
      "<client_state>\n<result>\n    <name>wu_12_0</name>\n    <state>2</state>\n</result>\n"
      "</client_state>\n"));
  note_state_reloaded(c.state_index);
  EXPECT_STREQ(find_result_node(c, result_name(12)).child_value("state"), "2");
  EXPECT_FALSE(find_result_node(c, result_name(13)));
}

}  // namespace
}  // namespace collector
