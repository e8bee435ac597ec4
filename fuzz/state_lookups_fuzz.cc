// Fuzz target: the client state lookups over any document taken as client_state.xml, with keys
// drawn from the document itself so that lookups also hit.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "client/client_state.h"

namespace {

// The version number as the index keys it; 0 when the text is not a number.
int version_number(const char* text) {
  int number = 0;
  std::from_chars(text, text + std::strlen(text), number);
  return number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  collector::ClientState state;
  if (!state.load_text(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  // The keys, from a copy of the document: the state does not hand out its own.
  pugi::xml_document keys;
  if (!keys.load_buffer(data, size)) return 0;
  pugi::xml_node root = keys.child("client_state");
  const char* result = root.child("result").child_value("name");
  const char* workunit = root.child("result").child_value("wu_name");
  const char* project = root.child("project").child_value("master_url");
  pugi::xml_node version = root.child("app_version");

  state.project_name(project);
  state.hostid(project);
  state.non_cpu_intensive(project);
  const std::string app = state.app_name(workunit);
  state.app_friendly_name(app);
  state.app_version(app, version_number(version.child_value("version_num")));
  state.app_version(version.child_value("app_name"),
                    version_number(version.child_value("version_num")));
  state.file_result(result);
  state.workunit_input_files(workunit);
  return 0;
}
