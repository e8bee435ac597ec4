// The newcomer's demo: starts Debian's BOINC client in a throw-away folder on loopback with a
// project of the sandbox, runs the collector as a real task of it beside science tasks for
// about two minutes, then prints what the collector observed, read back from its "out" file.
// Exits 0 only when the collector's task ran through and its output came back.
//
//   collector_demo [--cycles N] [--cycle-seconds C] [--all-tasks] [--keep]
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "sandbox/file_text.h"
#include "sandbox/observed_project.h"
#include "sandbox/out_summary.h"
#include "sandbox/sandbox.h"
#include "text/usage.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"
#include "tools/report/page_file.h"
#include "tools/report/report_data.h"
#include "tools/report/report_page.h"

namespace collector {
namespace {

// Set by the signal handler and polled by the loop in run_demo. volatile sig_atomic_t is what the
// language lets a handler write while the main code reads it. It is never cleared, so an interrupt
// late in the loop still counts.
volatile sig_atomic_t interrupted = 0;

// Only sets the flag: printing or stopping the client here would not be async-signal-safe.
// run_demo does both once its loop sees the flag.
void on_interrupt(int) { interrupted = 1; }

// The defaults give 24 * 5 = 120 seconds of cycles. The usage text in main repeats both numbers
// and has to change with them.
struct DemoOptions {
  int cycles = 24;
  int cycle_seconds = 5;
  bool all_tasks = false;  // the collector runs with -a
  bool keep = false;
};

// The problem with the command line, or an empty text when it is fine.
std::string parse_options(int argc, char** argv, DemoOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--keep") {
      options->keep = true;
    } else if (word == "--all-tasks") {
      options->all_tasks = true;
    } else if (word == "--cycles" || word == "--cycle-seconds") {
      // Checked before ++i takes the next word, because argv[argc] is null and atoi must not get
      // it.
      if (i + 1 >= argc) return word + " needs a number";
      int value = atoi(argv[++i]);
      // atoi gives 0 for a word without a leading number, so "abc" is turned down by the same test
      // as 0 and negative values.
      if (value < 1) return word + " needs a whole number of 1 or more, not \"" + argv[i] + "\"";
      (word == "--cycles" ? options->cycles : options->cycle_seconds) = value;
    } else {
      return "unknown option " + word;
    }
  }
  return "";
}

// Cycle records the collector has flushed so far into its output file.
int cycles_written(const std::string& out_path) {
  std::string text = read_file(out_path);
  int count = 0;
  // Each search starts one past the previous match; without the ++at it would find the same place
  // for ever. Matches at 10 and 50 mean searches from 0, 11 and 51, and a count of 2.
  for (size_t at = 0; (at = text.find("): cycle", at)) != std::string::npos; ++at) ++count;
  return count;
}

struct ScienceCounts {
  int running = 0, finished = 0, gone = 0;
};

// Puts each science task in at most one group, the furthest it has reached. One that has finished
// and then gone counts only as gone, so the finished number can fall as the gone number, printed
// as "reported", rises. Tasks that are still waiting are in no group.
ScienceCounts count_science(const TaskWatcher& watcher) {
  ScienceCounts counts;
  for (const auto& [name, task] : watcher.tasks()) {
    if (name == kCollectorResult) continue;
    if (task.gone()) {
      ++counts.gone;
    } else if (task.finished_ms >= 0) {
      ++counts.finished;
    } else if (task.active_task_state == 1) {
      ++counts.running;
    }
  }
  return counts;
}

// Prints the reason and returns 1, so a caller can return it or keep it as the status and carry on
// cleaning up. Flushing stdout first keeps the two streams in order, and the leading newline
// leaves the progress line, which on a terminal has no newline of its own.
int fail(const std::string& why) {
  fflush(stdout);
  fprintf(stderr, "\ncollector_demo: %s\n", why.c_str());
  return 1;
}

// Loads the out file into a fresh database with collector_ingest's loader and draws the page
// collector_report draws; returns what went wrong, empty when nothing did.
std::string load_and_draw(const std::string& out_path, const std::string& db_path,
                          const std::string& page_path) {
  std::error_code ignored;
  // SQLite keeps its write-ahead log and shared memory in these side files; a leftover log must
  // not be taken for part of the new database. Files that do not exist are no error here.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(db_path + suffix, ignored);
  std::string error;
  {
    // The inner block closes the database before load_report_data opens the same path again.
    std::optional<ingest::Database> db = ingest::Database::open(db_path, &error);
    if (!db) return "the database: " + error;
    ingest::LoadReport load = ingest::load_file(*db, out_path, time(nullptr));
    if (load.outcome != ingest::LoadReport::Outcome::kLoaded) {
      return "the out file did not load: " + load.error;
    }
    // One damaged line is enough to fail the demo, and the function returns before any page is
    // drawn.
    if (load.rejected > 0) return "the out file has damaged lines: " + load.problems[0];
  }
  report::ReportData data;
  if (!report::load_report_data(db_path, &data, &error)) return "the report: " + error;
  report::PageHeader header{db_path, static_cast<int64_t>(time(nullptr))};
  if (!report::write_page_file(page_path, report::render_report_page(data, header), &error)) {
    return "the report: " + error;
  }
  return "";
}

// Runs the sandbox until the collector's task is reported, then stops it, saves and checks the out
// file, and draws the report. After the sandbox has started, a failure sets status instead of
// returning, so whatever came back is still saved; the later checks run only while status is 0, so
// the first failure is the one told.
int run_demo(const DemoOptions& options) {
  char pattern[] = "/tmp/collector-demo-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array and not a
  // pointer to a literal.
  if (!mkdtemp(pattern)) return fail("cannot make a folder under /tmp");
  std::string root = pattern;
  // The client gets a subfolder of its own, so that it can be deleted at the end while the results
  // beside it in root stay.
  std::string data = root + "/boinc";

  ObservedProjectOptions project_options;
  project_options.client_port = free_loopback_port();
  project_options.cycles = options.cycles;
  project_options.cycle_seconds = options.cycle_seconds;
  project_options.all_tasks = options.all_tasks;
  // Long enough for the client to report their working set, and enough of them for the run.
  project_options.job_seconds = 10;
  // One job for every four seconds of the run and 10 to spare: by default 24 * 5 / 4 + 10 = 40.
  project_options.queued_jobs = options.cycles * options.cycle_seconds / 4 + 10;
  ProjectSpec project = observed_project(project_options);

  SandboxOptions sandbox_options;
  // The same port as in the project's options, so that both sides agree on where the client
  // listens.
  sandbox_options.client_port = project_options.client_port;
  // The collector and a 2-CPU task beside 1-CPU tasks.
  sandbox_options.ncpus = 4;
  int status = 0;
  // Declared outside the block because they are used after the Sandbox is gone.
  std::string out_text, diagnostics;
  {
    Sandbox sandbox;
    std::string error;
    if (!sandbox.start(data, {project}, sandbox_options, &error)) return fail(error);
    printf("BOINC client %s on 127.0.0.1:%d, data folder %s\n", "7.20", sandbox.client.port(),
           data.c_str());
    printf(
        "project %s with the science app and the collector; the collector runs as a task: "
        "collector %s\n\n",
        sandbox.server.master_url(project).c_str(), project.jobs[0].command_line.c_str());

    // The output file inside the client's folder, read only to show progress. The text that is
    // judged later is the uploaded copy.
    std::string out_path =
        project_dir(data, sandbox.server.master_url(project)) + "/" + kCollectorResult + "_0";
    bool tty = isatty(STDOUT_FILENO);
    auto started = std::chrono::steady_clock::now();
    // The planned run and four minutes more for starting, uploading and reporting: 360 seconds by
    // default. It is measured on the steady clock, so setting the system time does not shift it.
    long limit = static_cast<long>(options.cycles) * options.cycle_seconds + 240;
    int cycles = 0;
    bool reported = false;
    // Starts at -1 so that the first ten seconds, group 0, also get their line when stdout is not
    // a terminal.
    long last_line = -1;
    while (!interrupted) {
      // The loop has no other pause, so this wait sets its pace.
      reported = sandbox.server.wait_reported({kCollectorResult}, 1000);
      long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(
                                           std::chrono::steady_clock::now() - started)
                                           .count());
      int now_cycles = cycles_written(out_path);
      // Keeps the highest count seen, so a later read that finds fewer cycles does not move the
      // progress back.
      if (now_cycles > cycles) cycles = now_cycles;
      ScienceCounts science = count_science(*sandbox.watcher);
      char line[200];
      snprintf(line, sizeof line,
               "%4lds  collector cycle %d/%d  science tasks: %d running, %d finished, "
               "%d reported",
               seconds, cycles, options.cycles, science.running, science.finished, science.gone);
      if (tty) {
        // The carriage return redraws the same line, and the spaces at its end cover what is left
        // of a longer one. Without a newline the text needs the explicit flush to show.
        printf("\r%s   ", line);
        fflush(stdout);
      } else if (seconds / 10 != last_line || reported) {
        printf("%s\n", line);
        fflush(stdout);
        last_line = seconds / 10;
      }
      // Tested before the limit, so a report that arrives on the last pass still counts.
      if (reported) break;
      if (seconds > limit) {
        status = fail("the collector's task was not reported within " + std::to_string(limit) +
                      " s; client log: " + data + "/client.log");
        break;
      }
    }
    printf("\n");
    if (interrupted) status = fail("interrupted");
    sandbox.server.set_handing_out(false);
    // The task's state, the upload and the diagnostics are all copied out before the sandbox is
    // stopped and destroyed.
    WatchedTask collector_task = sandbox.watcher->task(kCollectorResult);
    for (const Upload& upload : sandbox.server.uploads()) {
      if (upload.file_name == std::string(kCollectorResult) + "_0") out_text = upload.bytes;
    }
    diagnostics = sandbox.server.reported_stderr(kCollectorResult);
    sandbox.stop();
    // Uploading (4) or done (5): done can pass unseen before the task is reported.
    if (status == 0 && collector_task.state != 4 && collector_task.state != 5) {
      status = fail("the collector's task ended in state " + std::to_string(collector_task.state));
    }
  }

  // Written even when the run failed or the text is empty, for a look afterwards; load_and_draw
  // below reads this file.
  write_file(root + "/out", out_text);
  write_file(root + "/stderr.txt", diagnostics);
  OutSummary summary = summarize_out(out_text);
  if (!out_text.empty()) printf("%s\n", format_summary(summary).c_str());
  int science_finished = 0;
  for (const TaskSummary& task : summary.tasks) {
    // The collector's own task is left out, as it alone must not satisfy the check for a finished
    // science task.
    if (task.finished && task.name != kCollectorResult) ++science_finished;
  }
  if (status == 0 && out_text.empty()) status = fail("the collector's out file was not uploaded");
  // A whole run needs both its end record and the last cycle asked for: with 24 cycles, a file
  // that stops at 23 fails.
  if (status == 0 && (!summary.run_ended || summary.last_cycle < options.cycles)) {
    status = fail("the out file does not hold a whole run");
  }
  if (status == 0 && science_finished == 0) status = fail("no finished science task was recorded");

  // What a project does with the out files of its hosts: the database, and the page drawn from
  // it.
  const std::string db_path = root + "/collector.sqlite", page_path = root + "/report.html";
  // Tried after a failed run too, since a partial out file can still give a report; its error then
  // does not replace the first one.
  if (!out_text.empty()) {
    std::string error = load_and_draw(root + "/out", db_path, page_path);
    if (status == 0 && !error.empty()) status = fail(error);
  }

  if (!options.keep) {
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
  }
  printf("raw out file:            %s/out\n", root.c_str());
  printf("collector's diagnostics: %s/stderr.txt\n", root.c_str());
  if (!out_text.empty()) {
    printf("database:                %s\n", db_path.c_str());
    printf("report:                  %s\n", page_path.c_str());
  }
  if (options.keep) printf("client data folder:      %s\n", data.c_str());
  printf("%s\n", status == 0 ? "demo: the run went through" : "demo: FAILED");
  return status;
}

}  // namespace
}  // namespace collector

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: collector_demo [--cycles N] [--cycle-seconds C] [--all-tasks] [--keep]\n"
      "Starts Debian's BOINC client on loopback in a throw-away folder with a project of science\n"
      "tasks, runs the collector as one of its tasks, and prints what it observed; loads its out\n"
      "file into a database and draws the report.\n"
      "  --cycles N         the collector's cycles (24)\n"
      "  --cycle-seconds C  seconds between its cycles (5)\n"
      "  --all-tasks        the collector runs with -a\n"
      "  --keep             keep the client's data folder\n"
      "Exit status: 0 when the run went through, 1 when it did not, 2 a usage error.\n";
  // Comes before parse_options, which would refuse a help option as unknown.
  if (collector::asks_for_help(argc, argv)) return collector::print_help(kUsage);
  collector::DemoOptions options;
  std::string problem = collector::parse_options(argc, argv, &options);
  if (!problem.empty()) return collector::usage_error("collector_demo", problem, kUsage);
  // Zeroed, so sa_flags lacks SA_RESTART: a blocking system call may return early on a signal
  // instead of resuming, and the loop gets to see the flag sooner.
  struct sigaction action {};
  action.sa_handler = collector::on_interrupt;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  return collector::run_demo(options);
}
