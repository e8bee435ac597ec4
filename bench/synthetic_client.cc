/*
 * Builds a made-up BOINC data directory under a given root and, beside it, the reply texts that
 * describe the same tasks. One function does it all in a fixed order: it empties the root, lays
 * out the project directories, then walks the tasks, feeding each into both the text of
 * client_state.xml and the lists the replies are rendered from. Names and times are computed from
 * the task index alone and a fixed clock, so the same options give the same text on every run.
 */
#include "synthetic_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "sandbox/file_text.h"
#include "sandbox/xml_text.h"
#include "url.h"

namespace collector {

namespace {

// Fixed instead of read from the system clock, so that times in the state file and the replies do
// not change between runs.
constexpr double kNow = 1797400000;
constexpr const char* kPlatform = "x86_64-pc-linux-gnu";

// A file of the given size that takes no disk space.
bool sparse_file(const std::string& path, long bytes) {
  // O_TRUNC drops any earlier content first; ftruncate then extends the empty file, and the part
  // never written reads back as zeros.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool done = ftruncate(fd, bytes) == 0;
  close(fd);
  return done;
}

// Gives the directory name of a project. Every path under projects/ must come through here, so
// that program, input and output files land in the same directory. The copy into `in` cuts a URL
// at 511 characters.
std::string escaped_url(const std::string& url) {
  char in[512], out[512];
  snprintf(in, sizeof in, "%s", url.c_str());
  escape_project_url(in, out);
  return out;
}

struct Names {
  std::string url, project, app, friendly, wu, result;
};

// Derives all the names of a task from its index: the project turns fastest, then the application.
// With 3 projects and 2 applications each, task 7 gets project 7 % 3 = 1 and application (7 / 3) %
// 2 = 0, hence "app1_0". Both counts must be at least 1, as they are divisors.
Names names_of(int task, const SyntheticClientOptions& options) {
  Names names;
  int project = task % options.projects;
  int app = (task / options.projects) % options.apps_per_project;
  names.url = "http://127.0.0.1/project" + std::to_string(project) + "/";
  names.project = "Project " + std::to_string(project) + "@Home";
  names.app = "app" + std::to_string(project) + "_" + std::to_string(app);
  names.friendly = "Application " + std::to_string(app) + " of project " + std::to_string(project);
  // The full index at the end keeps names distinct, since the other numbers repeat: task 437 gives
  // "h1_0537.37_O3aC01Cl1In0__O3AS1a_0537.50Hz_00437".
  char wu[128];
  snprintf(wu, sizeof wu, "h1_%04d.%02d_O3aC01Cl1In0__O3AS1a_%04d.50Hz_%05d", 500 + task % 400,
           task % 100, 500 + task % 400, task);
  names.wu = wu;
  names.result = names.wu + "_1";
  return names;
}

}  // namespace

// Deletes whatever `root` holds before building, so it must be a directory that can be lost.
// `error` may be null. After a failure, the files made so far stay on disk and `client` is partly
// filled.
bool make_synthetic_client(const std::string& root, const SyntheticClientOptions& options,
                           SyntheticClient* client, std::string* error) {
  std::error_code failed;
  std::filesystem::remove_all(root, failed);
  client->data_dir = root + "/boinc";
  std::filesystem::create_directories(client->data_dir + "/projects", failed);
  std::filesystem::create_directories(client->data_dir + "/slots", failed);
  if (failed) {
    if (error) *error = "cannot make " + client->data_dir + ": " + failed.message();
    return false;
  }

  std::string state = "<client_state>\n<platform_name>" + std::string(kPlatform) +
                      "</platform_name>\n<core_client_major_version>7</core_client_major_version>\n"
                      "<core_client_minor_version>20</core_client_minor_version>\n"
                      "<core_client_release>5</core_client_release>\n";
  // Projects, applications and their versions.
  for (int p = 0; p < options.projects; ++p) {
    Names names = names_of(p, options);
    std::string dir = client->data_dir + "/projects/" + escaped_url(names.url);
    // Made for every project before the task loop, because sparse_file creates files but not their
    // directories.
    std::filesystem::create_directories(dir, failed);
    state += "<project>\n    <master_url>" + names.url + "</master_url>\n    <project_name>" +
             xml_escape(names.project) + "</project_name>\n    <hostid>" +
             std::to_string(1000 + p) +
             "</hostid>\n    <user_name>volunteer</user_name>\n"
             "    <sched_rpc_pending>0</sched_rpc_pending>\n</project>\n";
    for (int a = 0; a < options.apps_per_project; ++a) {
      // Index p + a * projects is the first task that names_of maps to project p and application
      // a, so the names declared here are the ones tasks will refer to. With 3 projects, p = 1 and
      // a = 1 give task 4, hence "app1_1".
      Names app = names_of(p + a * options.projects, options);
      std::string program = app.app + "_8.10_" + kPlatform;
      if (!sparse_file(dir + "/" + program, 2000000 + 100000 * a)) {
        if (error) *error = "cannot write into " + dir;
        return false;
      }
      state += "<app>\n    <name>" + app.app + "</name>\n    <user_friendly_name>" +
               xml_escape(app.friendly) + "</user_friendly_name>\n</app>\n";
      // The declared size repeats the expression used for the file on disk; change both together.
      state += "<file_info>\n    <name>" + program + "</name>\n    <nbytes>" +
               xml_number(2000000 + 100000 * a) +
               "</nbytes>\n    <status>1</status>\n    <executable/>\n</file_info>\n";
      state += "<app_version>\n    <app_name>" + app.app +
               "</app_name>\n    <version_num>810</version_num>\n    <platform>" + kPlatform +
               "</platform>\n    <avg_ncpus>1.000000</avg_ncpus>\n    <flops>3000000000.0"
               "</flops>\n    <file_ref>\n        <file_name>" +
               program + "</file_name>\n        <main_program/>\n    </file_ref>\n</app_version>\n";
    }
  }

  std::vector<ResultFields> active, all;
  // Gathered apart from `state` and appended after the loop, so that workunits and results follow
  // all the file_info entries they refer to.
  std::string workunits, results;
  for (int task = 0; task < options.tasks; ++task) {
    Names names = names_of(task, options);
    std::string dir = client->data_dir + "/projects/" + escaped_url(names.url);
    std::string input = names.wu + "_in";
    long input_bytes = 100000 + 997L * (task % 1000);
    // Executing tasks are the first ones and ended tasks the last: of 10 tasks with 3 executing
    // and 2 ended, 0 to 2 execute, 8 and 9 have ended, and 3 to 7 only wait. The groups stay apart
    // only while the two counts add up to at most `tasks`.
    bool executing = task < options.executing;
    bool ended = task >= options.tasks - options.ended;
    if (!sparse_file(dir + "/" + input, input_bytes)) {
      if (error) *error = "cannot write into " + dir;
      return false;
    }
    state += "<file_info>\n    <name>" + input + "</name>\n    <nbytes>" +
             xml_number(static_cast<double>(input_bytes)) +
             "</nbytes>\n    <max_nbytes>0.000000</max_nbytes>\n    <md5_cksum>"
             "0123456789abcdef0123456789abcdef</md5_cksum>\n    <status>1</status>\n"
             "    <download_url>http://127.0.0.1/download/" +
             input + "</download_url>\n</file_info>\n";
    for (int o = 0; o < 2; ++o) {
      std::string output = names.result + "_" + std::to_string(o);
      state += "<file_info>\n    <name>" + output + "</name>\n    <nbytes>" +
               std::string(ended ? "41000.000000" : "0.000000") +
               "</nbytes>\n    <max_nbytes>50000000.000000"
               "</max_nbytes>\n    <status>0</status>\n    <upload_url>"
               "http://127.0.0.1/upload</upload_url>\n</file_info>\n";
      // Only executing tasks have output files on disk, of 40000 and 41000 bytes. Their paths are
      // appended to what `output_paths` already holds.
      if (executing) {
        std::string path = dir + "/" + output;
        if (!sparse_file(path, 40000 + 1000 * o)) return false;
        client->output_paths.push_back(path);
      }
    }
    workunits += "<workunit>\n    <name>" + names.wu + "</name>\n    <app_name>" + names.app +
                 "</app_name>\n    <version_num>810</version_num>\n"
                 "    <command_line>--alpha 1.2345 --delta -0.4321 --freq 571.5 --band 0.05"
                 "</command_line>\n    <rsc_fpops_est>140000000000000.000000</rsc_fpops_est>\n"
                 "    <rsc_fpops_bound>2800000000000000.000000</rsc_fpops_bound>\n"
                 "    <rsc_memory_bound>1500000000.000000</rsc_memory_bound>\n"
                 "    <rsc_disk_bound>20000000.000000</rsc_disk_bound>\n"
                 "    <file_ref>\n        <file_name>" +
                 input +
                 "</file_name>\n        <open_name>input.dat</open_name>\n"
                 "    </file_ref>\n</workunit>\n";
    // Each task is received one second after the one before, starting a day before kNow, and is
    // due 14 days later: task 0 gets 1797313600 and 1798523200.
    double received = kNow - 86400 + task;
    double deadline = received + 14 * 86400;
    results +=
        "<result>\n    <name>" + names.result + "</name>\n    <final_cpu_time>" +
        (ended ? "18000.250000" : "0.000000") + "</final_cpu_time>\n    <final_elapsed_time>" +
        (ended ? "18500.500000" : "0.000000") +
        "</final_elapsed_time>\n    <exit_status>0</exit_status>\n    <state>" +
        (ended ? "5" : "2") + "</state>\n    <platform>" + kPlatform +
        "</platform>\n    <version_num>810</version_num>\n    <wu_name>" + names.wu +
        "</wu_name>\n    <report_deadline>" + xml_number(deadline) +
        "</report_deadline>\n    <received_time>" + xml_number(received) + "</received_time>\n";
    for (int o = 0; o < 2; ++o) {
      results += "    <file_ref>\n        <file_name>" + names.result + "_" + std::to_string(o) +
                 "</file_name>\n        <open_name>output" + std::to_string(o) +
                 ".dat</open_name>\n    </file_ref>\n";
    }
    results += "</result>\n";

    ResultFields fields;
    fields.name = names.result;
    fields.project_url = names.url;
    fields.wu_name = names.wu;
    fields.version_num = 810;
    fields.report_deadline = deadline;
    fields.received_time = received;
    // The same state and times as written in the result's XML above; the state file and the
    // replies agree only while both are kept in step.
    if (ended) {
      fields.state = 5;
      fields.ready_to_report = true;
      fields.final_cpu_time = 18000.25;
      fields.final_elapsed_time = 18500.5;
    }
    if (executing) {
      fields.active_task = true;
      // Executing tasks are numbered from 0, so the index serves as a distinct slot number and
      // also names the directory under slots/.
      fields.slot = task;
      fields.checkpoint_cpu_time = 3000 + task;
      fields.current_cpu_time = 3100 + task;
      fields.elapsed_time = 3200 + task;
      fields.working_set_size_smoothed = 150e6 + 1e5 * task;
      fields.estimated_cpu_time_remaining = 20000 - task;
      std::string slot = client->data_dir + "/slots/" + std::to_string(task);
      std::filesystem::create_directories(slot, failed);
      // Filler of a set length: neither file holds real XML, only its size means something.
      write_file(slot + "/init_data.xml", std::string(6000, 'x'));
      write_file(slot + "/boinc_task_state.xml", std::string(600, 'x'));
      if (!sparse_file(slot + "/checkpoint.dat", 250000)) return false;
      active.push_back(fields);
    }
    // Every task goes here, the executing ones as well, so the active reply is a subset of the
    // full one with identical fields.
    all.push_back(fields);
  }
  state += workunits + results + "</client_state>\n";
  write_file(client->data_dir + "/client_state.xml", state);

  HostInfoFields host;
  // One processor per executing task, in line with the avg_ncpus of 1 given to each application
  // version.
  host.p_ncpus = options.executing;
  host.p_model = "AMD EPYC 7702 64-Core Processor [Family 23 Model 49 Stepping 0]";
  client->replies.host_info = host_info_xml(host);
  client->replies.active_results = results_xml(active);
  client->replies.all_results = results_xml(all);
  std::vector<OldResultFields> history;
  for (int k = 0; k < options.reported; ++k) {
    Names names = names_of(k, options);
    // The "reported_" prefix keeps these names apart from those of current tasks, while project
    // and application still rotate through names_of. Values are matched to members by position.
    // For k = 0 the two times are 1797397000 and 1797397100.
    history.push_back(OldResultFields{names.url, "reported_" + std::to_string(k) + "_0", names.app,
                                      0, 18500.5, 18000.25, kNow - 3000 + k, kNow - 2900 + k});
  }
  client->replies.old_results = old_results_xml(history);
  return true;
}

}  // namespace collector
