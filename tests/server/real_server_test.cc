// The whole loop on a real BOINC project server (BOINC 7.20.5's, built from its sources, with
// MariaDB and Apache on loopback): the collector's bundle deployed as the README tells an
// operator, three hosts of Debian's real client that get the collector's broadcast task and the
// science application's jobs from the scheduler, their out files back through the upload
// handler, and the project's collecting daemon loading them into the database. One test: the
// loop takes minutes, and every check reads what that one run left.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "text/text.h"
#include "tools/common/sqlite_db.h"

namespace collector {
namespace {

constexpr int kHosts = 3;
constexpr int kDamagedHost = 3;

std::string script(const std::string& name) {
  return source_dir() + "/sandbox/boinc_server/" + name;
}

// Runs a script of the sandbox's server with its output in log; the exit status (-1 when it
// ran past timeout_ms and was killed).
int run_script(const std::vector<std::string>& arguments, const std::string& log, int timeout_ms) {
  std::vector<std::string> words = {"-c", "exec \"$@\" >\"$LOG\" 2>&1", "bash"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  ChildProcess child("/bin/bash", words, "/", {"LOG=" + log});
  return child.wait(timeout_ms);
}

std::string tail_of(const std::string& path) {
  std::string text = read_file(path);
  return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// server.env's assignments (start.sh writes them with printf %q: these values need no quoting).
std::map<std::string, std::string> read_env(const std::string& path) {
  std::map<std::string, std::string> values;
  for (const std::string& line : lines_of(read_file(path))) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// One column of the rows a query of the project's MariaDB database returns.
std::vector<std::string> project_query(const std::map<std::string, std::string>& env,
                                       const std::string& sql) {
  std::string command = "MYSQL_PWD='" + env.at("DB_PASSWD") +
                        "' mariadb --no-defaults -h 127.0.0.1 -P " + env.at("DB_PORT") + " -u " +
                        env.at("DB_USER") + " -N -B " + env.at("DB_NAME") + " -e \"" + sql + "\"";
  std::vector<std::string> rows;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return rows;
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  pclose(pipe);
  return lines_of(text);
}

// A host of the loop, as loop.sh lists it in hosts.txt.
struct LoopHost {
  std::string client_dir;
  int64_t host_id = 0;
  std::string collector_result;
  std::string out_file;  // its out file in the project's upload folder
};

// A science job, as loop.sh lists it in jobs.txt.
struct Job {
  int64_t input_bytes = 0;
  int64_t output_bytes = 0;
};

// A task of a host's client, from its log and its job log.
struct ClientTask {
  // Seconds since 1970, from client.log: the task's start, the end of its computation and of
  // its output's upload.
  std::optional<int64_t> started, finished, uploaded;
  std::string cpu, elapsed;  // the job log's final times, "%f"
};

int64_t log_time(const std::string& line) {
  std::tm parts{};
  if (strptime(line.c_str(), "%d-%b-%Y %H:%M:%S", &parts) == nullptr) return 0;
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

std::map<std::string, ClientTask> client_tasks(const std::string& client_dir) {
  std::map<std::string, ClientTask> tasks;
  for (const std::string& line : lines_of(read_file(client_dir + "/client.log"))) {
    size_t at = line.find("] Starting task ");
    if (at != std::string::npos) {
      tasks[words_of(line.substr(at + 16)).at(0)].started = log_time(line);
      continue;
    }
    at = line.find("] Computation for task ");
    if (at != std::string::npos && line.find(" finished") != std::string::npos) {
      tasks[words_of(line.substr(at + 23)).at(0)].finished = log_time(line);
      continue;
    }
    // "Finished upload of NAME_rRANDOM_0": the output file of task NAME.
    at = line.find("] Finished upload of ");
    if (at != std::string::npos) {
      std::string file = words_of(line.substr(at + 21)).at(0);
      size_t random = file.rfind("_r", file.rfind('_') - 1);
      if (random != std::string::npos) tasks[file.substr(0, random)].uploaded = log_time(line);
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(client_dir)) {
    if (entry.path().filename().string().rfind("job_log_", 0) != 0) continue;
    for (const std::string& line : lines_of(read_file(entry.path().string()))) {
      std::vector<std::string> words = words_of(line);
      std::map<std::string, std::string> fields;
      for (size_t i = 1; i + 1 < words.size(); i += 2) fields[words[i]] = words[i + 1];
      tasks[fields["nm"]].cpu = fields["ct"];
      tasks[fields["nm"]].elapsed = fields["et"];
    }
  }
  return tasks;
}

// The time of the last "HH:MM:SS (PID): cycleN" record of an out file, in seconds since 1970:
// the host's local time of day, on the day of since or the next (a run is shorter than a day).
int64_t last_cycle_time(const std::string& out, int64_t since) {
  std::string clock;
  for (const std::string& line : lines_of(out)) {
    size_t at = line.find("): cycle");
    if (at != std::string::npos && line.size() > 8) clock = line.substr(0, 8);
  }
  std::tm parts{};
  time_t start = static_cast<time_t>(since);
  localtime_r(&start, &parts);
  if (clock.empty() || strptime(clock.c_str(), "%H:%M:%S", &parts) == nullptr) return 0;
  parts.tm_isdst = -1;
  int64_t time = static_cast<int64_t>(mktime(&parts));
  return time < since ? time + 86400 : time;
}

// A task row of the collector's database.
struct TaskRow {
  std::string status, plan_class;
  int64_t closing_records = 0;
  std::optional<double> cpu, elapsed, input_bytes, output_bytes;
  std::optional<double> outcome_cpu, outcome_elapsed;
  std::optional<int64_t> deadline;
};

std::string six_decimals(std::optional<double> value) {
  if (!value) return "NULL";
  char text[64];
  snprintf(text, sizeof text, "%f", *value);
  return text;
}

class RealServer : public ::testing::Test {
 protected:
  TempDir root_{false};
  std::string server_dir_ = root_.path() + "/server";
  std::string hosts_dir_ = root_.path() + "/hosts";
  std::string db_ = root_.path() + "/server/collector.sqlite";
  bool started_ = false;

  ~RealServer() override {
    if (started_) {
      int stopped =
          run_script({"bash", script("stop.sh"), server_dir_}, root_.file("stop.log"), 120000);
      EXPECT_EQ(stopped, 0) << tail_of(root_.file("stop.log"));
    }
  }

  int64_t count(sqlite::Connection& db, const std::string& sql) {
    sqlite::Statement query(db.handle(), sql);
    return query.step() == SQLITE_ROW ? query.integer(0) : -1;
  }
};

TEST_F(RealServer, EveryHostsOutFileComesBackThroughTheServerAndLoadsOnce) {
  // start.sh builds BOINC's server when it is not built yet (scripts/test.sh builds it first).
  int started =
      run_script({"bash", script("start.sh"), server_dir_}, root_.file("start.log"), 1800000);
  started_ = true;
  ASSERT_EQ(started, 0) << tail_of(root_.file("start.log"));
  int looped = run_script(
      {"bash", script("loop.sh"), server_dir_, hosts_dir_, "--hosts", std::to_string(kHosts),
       "--programs", bin_dir(), "--science", bin_dir() + "/science_app", "--ingest",
       ingest_program(), "--damage", std::to_string(kDamagedHost)},
      root_.file("loop.log"), 1200000);
  ASSERT_EQ(looped, 0) << tail_of(root_.file("loop.log"));

  std::map<std::string, std::string> env = read_env(server_dir_ + "/server.env");
  std::vector<LoopHost> hosts;
  for (const std::string& line : lines_of(read_file(hosts_dir_ + "/hosts.txt"))) {
    std::vector<std::string> words = words_of(line);
    ASSERT_EQ(words.size(), 4u) << line;
    hosts.push_back({words[0], std::stoll(words[1]), words[2], words[3]});
  }
  ASSERT_EQ(hosts.size(), static_cast<size_t>(kHosts));
  std::map<std::string, Job> jobs;
  for (const std::string& line : lines_of(read_file(hosts_dir_ + "/jobs.txt"))) {
    std::vector<std::string> words = words_of(line);
    jobs[words.at(0) + "_0"] = {std::stoll(words.at(2)), std::stoll(words.at(3))};
  }
  std::string project = env.at("PROJECT_ROOT");
  std::string daemon_log =
      read_file(project + "/log_" + env.at("PROJECT_HOST") + "/collector_collect.log");

  std::optional<sqlite::Connection> db;
  ASSERT_TRUE(sqlite::Connection::open(db_, SQLITE_OPEN_READONLY, &db).ok());

  // Every host is the project's host, once; its out file came through the upload handler and
  // was loaded by the project's daemon, once.
  std::set<int64_t> project_hosts;
  for (const std::string& id : project_query(env, "SELECT id FROM host")) {
    project_hosts.insert(std::stoll(id));
  }
  std::set<int64_t> loop_hosts, loaded_hosts;
  for (const LoopHost& host : hosts) loop_hosts.insert(host.host_id);
  sqlite::Statement host_rows(db->handle(), "SELECT host_id FROM host");
  while (host_rows.step() == SQLITE_ROW) loaded_hosts.insert(host_rows.integer(0));
  EXPECT_EQ(loaded_hosts, project_hosts);
  EXPECT_EQ(loop_hosts, project_hosts);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM source_file"), kHosts);
  std::string collected;
  for (const LoopHost& host : hosts) {
    SCOPED_TRACE(host.client_dir);
    std::string name = std::filesystem::path(host.out_file).filename().string();
    collected += name + "\n";
    sqlite::Statement file(db->handle(),
                           "SELECT size, host_id, lines, rejected_lines FROM source_file "
                           "WHERE path = :path");
    file.bind(":path", std::string_view(host.out_file));
    ASSERT_EQ(file.step(), SQLITE_ROW);
    std::string bytes = read_file(host.out_file);
    EXPECT_EQ(file.integer(0), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(file.integer(1), host.host_id);
    int64_t lines = static_cast<int64_t>(lines_of(bytes).size());
    EXPECT_EQ(file.integer(2), lines);
    EXPECT_NE(daemon_log.find(host.out_file + ": loaded lines 1 to " + std::to_string(lines) +
                              ", " + (host.host_id == hosts[kDamagedHost - 1].host_id ? "1" : "0") +
                              " rejected\n"),
              std::string::npos)
        << daemon_log;
    EXPECT_EQ(file.integer(3), &host == &hosts[kDamagedHost - 1] ? 1 : 0);
  }
  std::vector<std::string> listed = lines_of(read_file(db_ + ".collected"));
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected_list = lines_of(collected);
  std::sort(expected_list.begin(), expected_list.end());
  EXPECT_EQ(listed, expected_list);

  // The damaged record: its line is reported by number in the daemon's log, the rest loaded.
  {
    const LoopHost& damaged = hosts[kDamagedHost - 1];
    std::vector<std::string> lines = lines_of(read_file(damaged.out_file));
    size_t number = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].empty() && lines[i].find_first_not_of('X') == std::string::npos) number = i + 1;
    }
    ASSERT_NE(number, 0u) << "no damaged line in " << damaged.out_file;
    EXPECT_NE(daemon_log.find(damaged.out_file + ":" + std::to_string(number) + ":"),
              std::string::npos)
        << daemon_log;
  }

  // Every science task that started before its host's collector's last cycle is in the database
  // once (closed, or running when the collector ended); every one whose output the client had
  // uploaded a cycle before that last cycle (the collector reads the state file the client
  // writes a moment after the upload) is closed, with the client's own final times and the job's
  // sizes; none that started after the collector ended is there.
  constexpr int64_t kCycle = 4;
  int tasks_checked = 0;
  for (const LoopHost& host : hosts) {
    SCOPED_TRACE(host.client_dir);
    std::map<std::string, ClientTask> client = client_tasks(host.client_dir);
    ASSERT_TRUE(client[host.collector_result].started && client[host.collector_result].finished);
    int64_t collector_start = *client[host.collector_result].started;
    int64_t collector_end = *client[host.collector_result].finished;
    int64_t last_cycle = last_cycle_time(read_file(host.out_file), collector_start);
    ASSERT_GE(last_cycle, collector_start);
    std::map<std::string, TaskRow> rows;
    sqlite::Statement task(db->handle(),
                           "SELECT name, status, plan_class, closing_records, cpu_time, "
                           "elapsed_time, input_bytes, output_bytes, outcome_cpu_time, "
                           "outcome_elapsed_time, deadline FROM task "
                           "WHERE host_id = :host AND application = 'science'");
    task.bind(":host", host.host_id);
    while (task.step() == SQLITE_ROW) {
      rows[task.text(0)] = {task.text(1),          task.text(2),
                            task.integer(3),       task.optional_real(4),
                            task.optional_real(5), task.optional_real(6),
                            task.optional_real(7), task.optional_real(8),
                            task.optional_real(9), task.optional_integer(10)};
    }
    for (const auto& [name, seen] : client) {
      if (name.rfind("science_", 0) != 0 || !seen.started) continue;
      SCOPED_TRACE(name);
      auto row = rows.find(name);
      if (*seen.started > collector_end) {
        EXPECT_EQ(row, rows.end()) << "started after the collector ended";
        continue;
      }
      if (*seen.started >= last_cycle) continue;  // seen by the last cycle, or not
      if (seen.finished && *seen.finished < collector_start) continue;
      ASSERT_NE(row, rows.end()) << "ran while the collector ran, not in the database";
      const TaskRow& r = row->second;
      EXPECT_EQ(r.plan_class, "sandbox");
      std::vector<std::string> sent = project_query(
          env, "SELECT hostid, report_deadline FROM result WHERE name = '" + name + "'");
      ASSERT_EQ(sent.size(), 1u);
      ASSERT_TRUE(r.deadline.has_value());
      EXPECT_EQ(sent[0], std::to_string(host.host_id) + "\t" + std::to_string(*r.deadline));
      if (!seen.uploaded || *seen.uploaded + kCycle > last_cycle) {
        EXPECT_LE(r.closing_records, 1);
        continue;
      }
      ++tasks_checked;
      EXPECT_EQ(r.status, "closed");
      EXPECT_EQ(r.closing_records, 1);
      EXPECT_EQ(r.input_bytes, std::optional<double>(jobs.at(name).input_bytes));
      // Final times from its closing records, with its output size; or, when the client had
      // reported it before a cycle found it finished, from its outcome record, without one.
      if (r.cpu) {
        EXPECT_EQ(six_decimals(r.cpu), seen.cpu);
        EXPECT_EQ(six_decimals(r.elapsed), seen.elapsed);
        EXPECT_EQ(r.output_bytes, std::optional<double>(jobs.at(name).output_bytes));
      } else {
        EXPECT_EQ(six_decimals(r.outcome_cpu), seen.cpu);
        EXPECT_EQ(six_decimals(r.outcome_elapsed), seen.elapsed);
        EXPECT_EQ(r.output_bytes, std::nullopt);
      }
    }
    for (const auto& [name, row] : rows) {
      EXPECT_TRUE(client.count(name) && client.at(name).started) << name << " never ran here";
    }
  }
  EXPECT_GE(tasks_checked, kHosts);

  // A result uploaded again, as a client that lost the handler's answer does: the handler
  // rewrites the same bytes, and the project's step, run again, adds nothing.
  const LoopHost& first = hosts[0];
  std::string before = read_file(first.out_file);
  std::vector<std::string> doc = project_query(
      env, "SELECT xml_doc_in FROM result WHERE name = '" + first.collector_result + "'");
  ASSERT_EQ(doc.size(), 1u);
  size_t info_start = doc[0].find("<file_info>"), info_end = doc[0].find("</file_info>");
  ASSERT_NE(info_end, std::string::npos);
  std::string request =
      "<data_server_request>\n<core_client_major_version>7</core_client_major_version>\n"
      "<core_client_minor_version>20</core_client_minor_version>\n"
      "<core_client_release>5</core_client_release>\n<file_upload>\n" +
      doc[0].substr(info_start, info_end + 12 - info_start) + "\n<nbytes>" +
      std::to_string(before.size()) +
      "</nbytes>\n<md5_cksum>x</md5_cksum>\n<offset>0</offset>\n"
      "<data>\n" +
      before;
  for (size_t at = request.find("\\n"); at != std::string::npos; at = request.find("\\n", at)) {
    request.replace(at, 2, "\n");
  }
  write_file(root_.file("upload_request"), request);
  int64_t rows_before = count(*db,
                              "SELECT (SELECT COUNT(*) FROM task) + "
                              "(SELECT COUNT(*) FROM task_sample) * 1000 + "
                              "(SELECT COUNT(*) FROM source_copy) * 1000000");
  std::string handler = "http://127.0.0.1:" + env.at("HTTP_PORT") + "/" + env.at("PROJECT_NAME") +
                        "_cgi/file_upload_handler";
  int posted = run_script({"curl", "--noproxy", "*", "-sS", "--max-time", "30", "--data-binary",
                           "@" + root_.file("upload_request"), handler},
                          root_.file("upload_reply"), 60000);
  EXPECT_EQ(posted, 0);
  EXPECT_NE(read_file(root_.file("upload_reply")).find("<status>0</status>"), std::string::npos)
      << read_file(root_.file("upload_reply"));
  EXPECT_EQ(read_file(first.out_file), before);
  int collected_again =
      run_script({project + "/bin/collector_collect", "--db", db_, "--ingest", ingest_program()},
                 root_.file("collect_again.log"), 120000);
  EXPECT_EQ(collected_again, 0) << read_file(root_.file("collect_again.log"));
  EXPECT_EQ(read_file(root_.file("collect_again.log")), "");
  int reloaded =
      run_script({ingest_program(), "--db", db_, first.out_file}, root_.file("reload.log"), 60000);
  EXPECT_EQ(reloaded, 0);
  EXPECT_EQ(read_file(root_.file("reload.log")), first.out_file + ": already loaded\n");
  EXPECT_EQ(count(*db,
                  "SELECT (SELECT COUNT(*) FROM task) + "
                  "(SELECT COUNT(*) FROM task_sample) * 1000 + "
                  "(SELECT COUNT(*) FROM source_copy) * 1000000"),
            rows_before);
}

}  // namespace
}  // namespace collector
