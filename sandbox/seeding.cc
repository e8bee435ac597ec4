/*
 * Builds the on-disk state of a BOINC client in a data folder. For each project, seed_projects has
 * seed_project check the jobs, write the account file and put application and input files in the
 * project directory, while the matching XML is appended to one shared state string. That string
 * becomes client_state.xml only after every project has succeeded, so a failure returns early with
 * files on disk but no new state file. The server must already be running, because the master URLs
 * that name the directories and fill the XML come from it.
 */
#include "sandbox/seeding.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <set>

#include "sandbox/file_text.h"
#include "sandbox/xml_text.h"
#include "url.h"

namespace collector {

namespace {

// Works through fixed buffers because escape_project_url takes plain char arrays; snprintf cuts a
// longer URL at 1023 characters and always terminates it. The account file name and the project
// directory both come from here, so they agree on the escaped form.
std::string escaped_url(const std::string& master_url) {
  char in[1024], out[1024];
  snprintf(in, sizeof in, "%s", master_url.c_str());
  escape_project_url(in, out);
  return out;
}

// A spec without a source gets generated content of the requested size; otherwise the source is
// copied over whatever is there, so a leftover file is no error. The error_code overload turns a
// failed copy into a false return with a message instead of an exception.
bool copy_or_generate(const AppFileSpec& file, const std::string& to, std::string* error) {
  if (file.source.empty()) {
    write_file(to, science_output_content(file.bytes));
  } else {
    std::error_code failed;
    std::filesystem::copy_file(file.source, to, std::filesystem::copy_options::overwrite_existing,
                               failed);
    if (failed) {
      if (error) *error = "cannot copy " + file.source + ": " + failed.message();
      return false;
    }
  }
  // Every application file is made executable, whether copied or generated, since the main program
  // is just one entry of the same list.
  chmod(to.c_str(), 0755);
  return true;
}

// Stops at the first bad job and reports that one only. Leaving output_open_names empty is
// allowed; once given, it must match the outputs one for one, so two outputs with a single open
// name are refused.
bool check_jobs(const std::vector<JobSpec>& jobs, size_t version_count, std::string* error) {
  for (const JobSpec& job : jobs) {
    if (!job.output_open_names.empty() && job.output_open_names.size() != job.output_bytes.size()) {
      if (error) *error = "job " + job.name + ": one open name per output, please";
      return false;
    }
    // app_version is an index into the project's version list: with two versions, 0 and 1 pass and
    // 2 fails. The sign is tested before the cast to an unsigned type.
    if (job.app_version < 0 || static_cast<size_t>(job.app_version) >= version_count) {
      if (error) *error = "job " + job.name + ": no such application version";
      return false;
    }
  }
  return true;
}

// Appends to *state as it goes and undoes nothing on failure, so the caller has to discard the
// text when this returns false.
bool seed_project(const std::string& data_dir, const std::string& master_url,
                  const ProjectSpec& project, double now, std::string* state, std::string* error) {
  std::vector<AppVersionSpec> versions = app_versions(project);
  // Both lists are checked before anything is written. Queued jobs are not seeded below, but they
  // index the same versions, so a bad one is refused here rather than when the server hands it
  // out.
  if (!check_jobs(project.jobs, versions.size(), error) ||
      !check_jobs(project.queued_jobs, versions.size(), error)) {
    return false;
  }
  std::string dir = project_dir(data_dir, master_url);
  std::filesystem::create_directories(dir);
  write_file(data_dir + "/account_" + escaped_url(master_url) + ".xml",
             "<account>\n    <master_url>" + master_url + "</master_url>\n" +
                 "    <authenticator>collector_sandbox_authenticator</authenticator>\n" +
                 "    <project_name>" + xml_escape(project.project_name) + "</project_name>\n" +
                 "</account>\n");

  std::string& xml = *state;
  xml += "<project>\n    <master_url>" + master_url + "</master_url>\n";
  xml += "    <project_name>" + xml_escape(project.project_name) + "</project_name>\n";
  xml += "    <user_name>collector</user_name>\n";
  // The path is appended without a separator, so master_url has to end in a slash; the upload URL
  // further down relies on the same.
  xml += "    <scheduler_url>" + master_url + "cgi</scheduler_url>\n";
  xml += "    <hostid>" + std::to_string(project.hostid) + "</hostid>\n";
  xml += "    <master_url_fetch_pending>0</master_url_fetch_pending>\n";
  xml += "    <sched_rpc_pending>0</sched_rpc_pending>\n";
  xml += "    <dont_use_dcf/>\n";
  if (project.non_cpu_intensive) xml += "    <non_cpu_intensive/>\n";
  xml += "</project>\n";

  // Versions may share an application or a file. These sets let each be described once per
  // project, on first sight; the first version to name it supplies the details.
  std::set<std::string> apps, files;
  for (const AppVersionSpec& version : versions) {
    if (apps.insert(version.app_name).second) {
      xml += "<app>\n    <name>" + xml_escape(version.app_name) +
             "</name>\n    <user_friendly_name>" + xml_escape(version.app_friendly_name) +
             "</user_friendly_name>\n" +
             (version.non_cpu_intensive ? "    <non_cpu_intensive>1</non_cpu_intensive>\n" : "") +
             "</app>\n";
    }
    // The references are gathered apart because the loop also appends file descriptions to xml.
    // Those must stand before the <app_version> element, not inside it.
    std::string refs;
    for (size_t i = 0; i < version.files.size(); ++i) {
      const AppFileSpec& file = version.files[i];
      // A file already seen is neither copied nor described again, but the version still gets its
      // own <file_ref> to it below.
      if (files.insert(file.name).second) {
        std::string path = dir + "/" + file.name;
        if (!copy_or_generate(file, path, error)) return false;
        // The size is read back from the finished file, so it is right for a copied source as well
        // as for generated content.
        xml += present_file_info_xml(file.name, std::filesystem::file_size(path), true);
      }
      refs += "    <file_ref>\n        <file_name>" + xml_escape(file.name) + "</file_name>\n";
      if (!file.open_name.empty()) {
        refs += "        <open_name>" + xml_escape(file.open_name) + "</open_name>\n";
      }
      // Position decides the main program: the first file of a version is the one the client runs,
      // so reordering the list changes what is started.
      if (i == 0) refs += "        <main_program/>\n";
      if (file.copy_file) refs += "        <copy_file/>\n";
      refs += "    </file_ref>\n";
    }
    xml += "<app_version>\n    <app_name>" + xml_escape(version.app_name) + "</app_name>\n";
    xml += "    <version_num>" + std::to_string(version.version_num) + "</version_num>\n";
    xml += std::string("    <platform>") + kSandboxPlatform + "</platform>\n";
    xml += "    <avg_ncpus>" + xml_number(version.avg_ncpus) + "</avg_ncpus>\n";
    xml += "    <flops>" + xml_number(kSandboxFlops) + "</flops>\n";
    if (!version.plan_class.empty()) {
      xml += "    <plan_class>" + xml_escape(version.plan_class) + "</plan_class>\n";
    }
    xml += refs + "</app_version>\n";
  }

  // Lives across the whole loop, so job_xml receives the same list for each job of the project.
  std::vector<std::string> inputs_described;
  // Kept apart so that two jobs come out as both sets of file descriptions, then both workunits,
  // then both results. The client links elements while it reads, so what is referred to has to
  // come first.
  std::string workunits, results;
  JobUrls urls{master_url + "upload", ""};
  for (const JobSpec& job : project.jobs) {
    for (const InputFileSpec& input : job.inputs) {
      write_file(dir + "/" + input.name, science_output_content(input.bytes));
    }
    JobXml job_elements = job_xml(project, job, urls, now, &inputs_described);
    xml += job_elements.file_infos;
    workunits += job_elements.workunit;
    results += job_elements.result;
  }
  xml += workunits + results;
  return true;
}

}  // namespace

std::string project_dir(const std::string& data_dir, const std::string& master_url) {
  return data_dir + "/projects/" + escaped_url(master_url);
}

bool seed_projects(const std::string& data_dir, ProjectServer& server,
                   const std::vector<ProjectSpec>& projects, std::string* error) {
  // Port 0 is taken as a server that has not started; no usable master URL could be written yet.
  if (server.port() == 0) {
    if (error) *error = "start the project server before seeding";
    return false;
  }
  std::filesystem::create_directories(data_dir + "/projects");
  // Taken once, so the jobs of all projects are described relative to the same moment.
  double now = static_cast<double>(time(nullptr));
  std::string state = "<client_state>\n";
  state += std::string("<platform_name>") + kSandboxPlatform + "</platform_name>\n";
  state += "<core_client_major_version>7</core_client_major_version>\n";
  state += "<core_client_minor_version>20</core_client_minor_version>\n";
  state += "<core_client_release>5</core_client_release>\n";
  for (const ProjectSpec& project : projects) {
    if (!seed_project(data_dir, server.master_url(project), project, now, &state, error)) {
      return false;
    }
    // Registered only after its files and XML are complete. If a later project fails, the earlier
    // ones stay registered.
    server.add_project(project);
  }
  state += "</client_state>\n";
  write_file(data_dir + "/client_state.xml", state);
  return true;
}

// Covers the seeded jobs only; queued_jobs are left out because the client does not have them at
// the start.
std::vector<std::string> result_names(const std::vector<ProjectSpec>& projects) {
  std::vector<std::string> names;
  for (const ProjectSpec& project : projects) {
    for (const JobSpec& job : project.jobs) names.push_back(job.result_name());
  }
  return names;
}

}  // namespace collector
