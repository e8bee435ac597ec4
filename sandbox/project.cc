#include "sandbox/project.h"

#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>

#include "md5_file.h"
#include "sandbox/xml_text.h"

namespace collector {

std::string JobSpec::science_command_line() const {
  std::string line =
      "--seconds " + xml_number(seconds) + " --inputs " + std::to_string(inputs.size());
  if (!output_bytes.empty()) {
    line += " --outputs ";
    for (size_t i = 0; i < output_bytes.size(); ++i) {
      if (i) line += ",";
      line += std::to_string(output_bytes[i]);
    }
  }
  if (exit_status != 0) line += " --exit-status " + std::to_string(exit_status);
  if (memory_bytes != 0) line += " --memory " + std::to_string(memory_bytes);
  if (settle_seconds != 1.5) line += " --settle " + xml_number(settle_seconds);
  return line;
}

AppFileSpec science_app_file(const std::string& version_file_name) {
  AppFileSpec file;
  file.source = science_app_path();
  file.name = version_file_name;
  return file;
}

CollectorVersion collector_version_from_bundle(const std::string& bundle_dir) {
  CollectorVersion version;
  std::filesystem::path apps = std::filesystem::path(bundle_dir) / "apps" / "collector";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(apps, error)) {
    // The folder's name is collector_<major.minor>_<platform>, as a project server reads it.
    std::string folder = entry.path().filename().string();
    std::string prefix = std::string("collector_");
    std::string suffix = std::string("_") + kSandboxPlatform;
    if (folder.size() <= prefix.size() + suffix.size() || folder.rfind(prefix, 0) != 0 ||
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::string number =
        folder.substr(prefix.size(), folder.size() - prefix.size() - suffix.size());
    size_t dot = number.find('.');
    if (dot == std::string::npos) continue;
    version.version_num =
        std::stoi(number.substr(0, dot)) * 100 + std::stoi(number.substr(dot + 1));
    pugi::xml_document document;
    if (!document.load_file((entry.path() / "version.xml").c_str())) continue;
    for (pugi::xml_node file : document.child("version").children("file")) {
      AppFileSpec app_file;
      app_file.name = file.child_value("physical_name");
      app_file.source = (entry.path() / app_file.name).string();
      app_file.open_name = file.child_value("logical_name");
      app_file.copy_file = file.child("copy_file") != nullptr;
      // The main program is the version's first file, as the client takes it.
      if (file.child("main_program")) {
        version.files.insert(version.files.begin(), app_file);
      } else {
        version.files.push_back(app_file);
      }
    }
    return version;
  }
  return version;
}

std::string science_output_content(std::size_t bytes) {
  std::string content(bytes, '\0');
  for (size_t p = 0; p < bytes; ++p) {
    content[p] = p % 64 == 63 ? '\n' : static_cast<char>('a' + p % 26);
  }
  return content;
}

std::vector<AppVersionSpec> app_versions(const ProjectSpec& project) {
  AppVersionSpec main_version;
  main_version.app_name = project.app_name;
  main_version.app_friendly_name = project.app_friendly_name;
  main_version.version_num = project.version_num;
  main_version.plan_class = project.plan_class;
  main_version.avg_ncpus = project.avg_ncpus;
  main_version.files = project.app_files;
  std::vector<AppVersionSpec> versions = {main_version};
  versions.insert(versions.end(), project.more_versions.begin(), project.more_versions.end());
  for (AppVersionSpec& version : versions) {
    if (version.files.empty()) {
      version.files.push_back(
          science_app_file("science_app_" + std::to_string(version.version_num) +
                           (version.plan_class.empty() ? "" : "_") + version.plan_class));
    }
  }
  return versions;
}

std::string present_file_info_xml(const std::string& name, std::size_t bytes, bool executable) {
  return "<file_info>\n    <name>" + xml_escape(name) + "</name>\n    <nbytes>" +
         std::to_string(bytes) + ".000000</nbytes>\n    <max_nbytes>0.000000</max_nbytes>\n" +
         "    <status>1</status>\n" + (executable ? "    <executable/>\n" : "") + "</file_info>\n";
}

JobXml job_xml(const ProjectSpec& project, const JobSpec& job, const JobUrls& urls, double now,
               std::vector<std::string>* inputs_described) {
  std::vector<AppVersionSpec> versions = app_versions(project);
  const AppVersionSpec& version =
      versions[job.app_version >= 0 && static_cast<size_t>(job.app_version) < versions.size()
                   ? static_cast<size_t>(job.app_version)
                   : 0];
  JobXml out;
  std::string& wu = out.workunit;
  wu = "<workunit>\n    <name>" + xml_escape(job.name) + "</name>\n";
  wu += "    <app_name>" + xml_escape(version.app_name) + "</app_name>\n";
  wu += "    <version_num>" + std::to_string(version.version_num) + "</version_num>\n";
  std::string command_line =
      job.command_line.empty() ? job.science_command_line() : job.command_line;
  wu += "    <command_line>" + xml_escape(command_line) + "</command_line>\n";
  double fpops = (job.seconds > 0 ? job.seconds : 1.0) * kSandboxFlops;
  wu += "    <rsc_fpops_est>" + xml_number(fpops) + "</rsc_fpops_est>\n";
  wu += "    <rsc_fpops_bound>" + xml_number(fpops * 100) + "</rsc_fpops_bound>\n";
  wu += "    <rsc_memory_bound>" + xml_number(512e6 + static_cast<double>(job.memory_bytes)) +
        "</rsc_memory_bound>\n";
  wu += "    <rsc_disk_bound>" + xml_number(1e9) + "</rsc_disk_bound>\n";
  for (size_t i = 0; i < job.inputs.size(); ++i) {
    const InputFileSpec& input = job.inputs[i];
    bool described = false;
    for (const std::string& name : *inputs_described) described = described || name == input.name;
    if (!described) {
      inputs_described->push_back(input.name);
      if (urls.download_url.empty()) {
        out.file_infos += present_file_info_xml(input.name, input.bytes, false);
      } else {
        // The client checks what it downloads against the size and checksum given here.
        out.file_infos +=
            "<file_info>\n    <name>" + xml_escape(input.name) + "</name>\n" + "    <url>" +
            urls.download_url + xml_escape(input.name) + "</url>\n" + "    <nbytes>" +
            xml_number(static_cast<double>(input.bytes)) + "</nbytes>\n    <md5_cksum>" +
            md5_string(science_output_content(input.bytes)) + "</md5_cksum>\n" + "</file_info>\n";
      }
    }
    wu += "    <file_ref>\n        <file_name>" + xml_escape(input.name) +
          "</file_name>\n        <open_name>in" + std::to_string(i) +
          "</open_name>\n    </file_ref>\n";
  }
  wu += "</workunit>\n";

  std::string result_name = job.result_name();
  std::string& result = out.result;
  result = "<result>\n    <name>" + xml_escape(result_name) + "</name>\n";
  result += "    <final_cpu_time>0.000000</final_cpu_time>\n    <exit_status>0</exit_status>\n";
  result += "    <state>2</state>\n";
  result += std::string("    <platform>") + kSandboxPlatform + "</platform>\n";
  result += "    <version_num>" + std::to_string(version.version_num) + "</version_num>\n";
  if (!version.plan_class.empty()) {
    result += "    <plan_class>" + xml_escape(version.plan_class) + "</plan_class>\n";
  }
  result += "    <wu_name>" + xml_escape(job.name) + "</wu_name>\n";
  double deadline = job.report_deadline != 0 ? job.report_deadline : now + 7 * 86400.0;
  double received = job.received_time != 0 ? job.received_time : now;
  result += "    <report_deadline>" + xml_number(deadline) + "</report_deadline>\n";
  result += "    <received_time>" + xml_number(received) + "</received_time>\n";
  for (size_t i = 0; i < job.output_bytes.size(); ++i) {
    std::string file_name = result_name + "_" + std::to_string(i);
    out.file_infos += "<file_info>\n    <name>" + xml_escape(file_name) + "</name>\n" +
                      "    <nbytes>0.000000</nbytes>\n    <max_nbytes>" + xml_number(1e9) +
                      "</max_nbytes>\n    <status>0</status>\n    <upload_url>" + urls.upload_url +
                      "</upload_url>\n</file_info>\n";
    std::string open_name =
        job.output_open_names.empty() ? "out" + std::to_string(i) : job.output_open_names[i];
    result += "    <file_ref>\n        <file_name>" + xml_escape(file_name) +
              "</file_name>\n        <open_name>" + xml_escape(open_name) +
              "</open_name>\n    </file_ref>\n";
  }
  result += "</result>\n";
  return out;
}

}  // namespace collector
