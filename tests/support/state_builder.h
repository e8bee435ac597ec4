// Builds the client's full state as XML for task scenarios: the same text serves as the
// client_state.xml file and as the body of the get_state reply, so both sources of the client
// state can be fed from one description. Times are seconds since 1970.
#pragma once

#include <string>
#include <vector>

namespace collector {

struct StateProject {
  std::string master_url;
  std::string name;
  int hostid = 12;
  bool non_cpu_intensive = false;
};

struct StateApp {
  std::string name;
  std::string friendly_name;
};

struct StateAppVersion {
  std::string app_name;
  int version_num = 100;
  std::string platform = "x86_64-pc-linux-gnu";
  std::string plan_class;
  std::vector<std::string> files;
};

struct StateWorkunit {
  std::string name;
  std::string app_name;
  std::vector<std::string> files;
};

struct StateResult {
  std::string name;
  std::string wu_name;
  std::string project_url;
  int state = 2;
  std::string plan_class{};  // left out when empty, as the client does
  std::string final_cpu_time = "0.000000";
  std::string final_elapsed_time = "0.000000";
};

struct ClientStateSpec {
  std::vector<StateProject> projects;
  std::vector<StateApp> apps;
  std::vector<StateAppVersion> app_versions;
  std::vector<StateWorkunit> workunits;
  std::vector<StateResult> results;
  // The whole <client_state> element; texts escaped as the client escapes them.
  std::string xml() const;
};

}  // namespace collector
