// Fuzz target: the client state lookups over any document taken as client_state.xml, with keys
// drawn from the document itself so that lookups also hit.
#include <cstdint>
#include <pugixml.hpp>
#include <string>

#include "client/client_state.h"
#include "platform/linux_platform.h"
#include "run/collector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static collector::LinuxPlatform platform;
  collector::Collector c(platform);
  if (!c.state_document.load_buffer(data, size)) return 0;
  collector::note_state_reloaded(c.state_index);
  c.state_loaded = true;
  c.state_source = "file";
  pugi::xml_node root = c.state_document.child("client_state");
  const char* result = root.child("result").child_value("name");
  const char* workunit = root.child("result").child_value("wu_name");
  const char* project = root.child("project").child_value("master_url");
  c.task.result_name = result;
  c.task.wu_name = workunit;
  c.task.project_url = project;
  collector::lookup_project_name(c);
  collector::lookup_hostid(c);
  collector::lookup_non_cpu_intensive(c, project);
  collector::lookup_app_name(c);
  collector::lookup_app_friendly_name(c);
  c.task.version_num_text = root.child("app_version").child_value("version_num");
  collector::lookup_app_version(c);
  collector::find_result_node(c, result);
  collector::find_workunit_node(c, workunit);
  return 0;
}
