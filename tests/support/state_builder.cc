/*
 * Writes a ClientStateSpec out as one client_state element by appending text, list after list:
 * projects, applications, versions, workunits, results. Text values go through element, which
 * escapes them, and file lists through file_refs, which builds on element. Names that link the
 * lists are not checked against each other, so a scenario can describe a result whose workunit is
 * absent.
 */
#include "support/state_builder.h"

#include "sandbox/xml_text.h"

namespace collector {

namespace {

// Only the text is escaped; the tag goes in as it stands and must already be a valid element name.
std::string element(const char* tag, const std::string& text) {
  return std::string("  <") + tag + ">" + xml_escape(text) + "</" + tag + ">\n";
}

// An empty list gives an empty string, so a workunit without files gets no file_ref at all.
std::string file_refs(const std::vector<std::string>& files) {
  std::string xml;
  for (const std::string& file : files) {
    xml += "  <file_ref>\n" + element("file_name", file) + "  </file_ref>\n";
  }
  return xml;
}

}  // namespace

std::string ClientStateSpec::xml() const {
  std::string xml = "<client_state>\n";
  for (const StateProject& p : projects) {
    xml += "<project>\n" + element("master_url", p.master_url) + element("project_name", p.name) +
           element("hostid", std::to_string(p.hostid));
    if (p.non_cpu_intensive) xml += "  <non_cpu_intensive/>\n";
    xml += "</project>\n";
  }
  for (const StateApp& a : apps) {
    xml += "<app>\n" + element("name", a.name) + element("user_friendly_name", a.friendly_name) +
           "</app>\n";
  }
  for (const StateAppVersion& v : app_versions) {
    xml += "<app_version>\n" + element("app_name", v.app_name) +
           element("version_num", std::to_string(v.version_num)) + element("platform", v.platform);
    if (!v.plan_class.empty()) xml += element("plan_class", v.plan_class);
    xml += file_refs(v.files) + "</app_version>\n";
  }
  for (const StateWorkunit& w : workunits) {
    xml += "<workunit>\n" + element("name", w.name) + element("app_name", w.app_name) +
           file_refs(w.files) + "</workunit>\n";
  }
  for (const StateResult& r : results) {
    xml += "<result>\n" + element("name", r.name) + element("wu_name", r.wu_name) +
           element("project_url", r.project_url) + element("state", std::to_string(r.state));
    if (!r.plan_class.empty()) xml += element("plan_class", r.plan_class);
    // These times are held as text, so a scenario fixes their exact digits.
    xml += element("final_cpu_time", r.final_cpu_time) +
           element("final_elapsed_time", r.final_elapsed_time) + "</result>\n";
  }
  return xml + "</client_state>\n";
}

}  // namespace collector
