// The collector killed with SIGKILL two hundred times, at random moments and then at chosen points
// inside its writes, while a scripted client runs tasks that arrive, execute and finish, and
// restarted each time from the same folder as a client would restart it. Nothing it had
// committed may be lost, no line may be torn or glued to another, its cache and checkpoint must
// always be whole, every cycle must be in the file once and in order, and every task must have
// its first-sight and closing records exactly once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "outfile/out_reader.h"
#include "store/cache_file.h"
#include "store/checkpoint_file.h"
#include "support/loaded_out.h"
#include "support/observed_out.h"
#include "support/process.h"
#include "support/scripted_client.h"
#include "support/state_builder.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "support/tmpfs_mount.h"

namespace collector {
namespace {

constexpr int kTasks = 100;
constexpr int kKills = 200;
constexpr const char* kUrl = "http://127.0.0.1/proj/";

std::string task_name(int i) { return "task_" + std::to_string(i) + "_0"; }

// Task i is listed as executing in steps 2i + 1 to 2i + 6 (one step per active request) and is
// done (state 5, final times) in the client's state file from then on.
bool executing(int task, int step) { return step >= 2 * task + 1 && step <= 2 * task + 6; }
bool done(int task, int step) { return step > 2 * task + 6; }

std::vector<ScenarioStep> scenario(int tasks = kTasks) {
  std::vector<ScenarioStep> steps;
  for (int step = 0; step <= 2 * tasks + 8; ++step) {
    ClientStateSpec state;
    state.projects = {{kUrl, "Proj", 12}};
    state.apps = {{"sci", "Science"}};
    state.app_versions = {{"sci", 1, "x86_64-pc-linux-gnu", "", {}}};
    std::vector<ResultFields> active;
    for (int i = 0; i < tasks; ++i) {
      if (step < 2 * i + 1) continue;
      std::string wu = "task_" + std::to_string(i);
      state.workunits.push_back({wu, "sci", {}});
      StateResult result;
      result.name = task_name(i);
      result.wu_name = wu;
      result.project_url = kUrl;
      if (done(i, step)) {
        result.state = 5;
        result.final_cpu_time = std::to_string(10 + i) + ".250000";
        result.final_elapsed_time = std::to_string(20 + i) + ".500000";
      }
      state.results.push_back(result);
      if (executing(i, step)) {
        active.push_back(ResultFields{.name = task_name(i),
                                      .project_url = kUrl,
                                      .wu_name = wu,
                                      .version_num = 1,
                                      .report_deadline = 1900000000,
                                      .received_time = 1800000000,
                                      .active_task = true,
                                      .slot = i % 4,
                                      .current_cpu_time = 1.0 * step,
                                      .elapsed_time = 1.5 * step,
                                      .working_set_size_smoothed = 1e6});
      }
    }
    ScenarioStep current;
    current.active_results = results_xml(active);
    current.files["client_state.xml"] = state.xml();
    steps.push_back(current);
  }
  return steps;
}

// A checkpoint or cache file is whole when its reader takes in all of it: written again from
// what was read, it is the same text to the byte. A torn line reads as a different value, or not
// at all, and the text written again lacks it.
// The third line, the start of the process that wrote the file, is no counter a restart takes
// up: it is read here only to write the text again.
bool whole_checkpoint(const std::string& text) {
  std::optional<CheckpointCounters> counters = read_checkpoint(text);
  if (!counters) return false;
  size_t second = text.find('\n');
  size_t third = second == std::string::npos ? second : text.find('\n', second + 1);
  if (third == std::string::npos) return false;
  int64_t process_start = std::strtoll(text.c_str() + third + 1, nullptr, 10);
  return checkpoint_text(*counters, process_start) == text;
}

bool whole_cache(const std::string& text) {
  TrackingState tables;
  std::optional<CommitMark> commit = read_cache(text, tables);
  return cache_text(tables, commit) == text;
}

// The collector's working folder, the client's data folder (a project folder and four slots)
// and the scripted client running the scenario of so many tasks, with what the disk showed after
// each kill.
struct InjectionRun {
  explicit InjectionRun(int tasks) : tasks(tasks), client(scenario(tasks), data.path()) {}

  int tasks;
  TempDir work{false}, data{false};
  ScriptedClient client;
  std::vector<std::string> args;
  std::vector<std::string> snapshots;  // of "out", one per kill
  std::vector<size_t> committed;       // the length of "out" the cache's mark gave at each kill
  int bad_checkpoints = 0, bad_caches = 0;

  bool start() {
    std::filesystem::create_directories(data.path() + "/projects/127.0.0.1_proj");
    for (int slot = 0; slot < 4; ++slot) {
      std::filesystem::create_directories(data.path() + "/slots/" + std::to_string(slot));
    }
    if (client.start() != 0) return false;
    args = {"-p", std::to_string(client.port()), "-t", data.path(), "-c", "1", "-n", "100000"};
    return true;
  }

  void look_after_kill() {
    snapshots.push_back(read_file(work.file("out")));
    std::string cache = file_exists(work.file("cache")) ? read_file(work.file("cache")) : "";
    TrackingState tables;
    std::optional<CommitMark> mark = read_cache(cache, tables);
    committed.push_back(mark ? static_cast<size_t>(mark->output_length) : 0);
    if (file_exists(work.file("checkpoint")) &&
        !whole_checkpoint(read_file(work.file("checkpoint")))) {
      ++bad_checkpoints;
    }
    if (file_exists(work.file("cache")) && !whole_cache(read_file(work.file("cache")))) {
      ++bad_caches;
    }
  }

  // The arguments with cycles following each other at once.
  std::vector<std::string> hasty_args() const {
    std::vector<std::string> hasty = args;
    hasty[5] = "0";
    return hasty;
  }

  // A last run, left alone until the scenario is over and every task closed; its cycles follow
  // each other at once, which only hastens the scenario.
  void run_to_the_end() {
    ChildProcess collector(collector_program(), hasty_args(), work.path());
    EXPECT_TRUE(wait_all_closed_and_committed(240000)) << read_file(work.file("out"));
    collector.kill_now();
  }

  // Waits until the last task's closing records are in "out" and committed, so that a kill then
  // loses none of them.
  bool wait_all_closed_and_committed(int timeout_ms) const {
    const std::string last_closed = ";run;" + task_name(tasks - 1) + ";";
    return wait_for_file(
        work.file("cache"),
        [&](const std::string& cache) {
          TrackingState tables;
          std::optional<CommitMark> mark = read_cache(cache, tables);
          size_t closed_at = read_file(work.file("out")).find(last_closed);
          return mark && closed_at != std::string::npos &&
                 static_cast<size_t>(mark->output_length) > closed_at;
        },
        timeout_ms);
  }
};

struct FinalFigures {
  int records = 0, lost = 0, torn = 0, repeated = 0, missing = 0, cycles_out_of_order = 0,
      restarts = 0;
};

// The names every task record of the scenario carries.
const outfile::Identity kIdentity{"cpu", "Proj", "sci", "Science", "x86_64-pc-linux-gnu", ""};

// What the out reader made of each task's records.
struct TaskRecords {
  int seen = 0, first_sights = 0, closed = 0;
};

// Checks the files the run left against what every kill had seen.
FinalFigures check_the_end(const InjectionRun& run) {
  FinalFigures figures;
  std::string out = read_file(run.work.file("out"));

  // Nothing committed before a kill was lost or rewritten afterwards. What a cycle wrote after
  // the last commit may be cut by the restart, which runs that cycle again.
  for (size_t kill = 0; kill < run.snapshots.size(); ++kill) {
    std::string kept = run.snapshots[kill].substr(0, run.committed[kill]);
    figures.lost += out.compare(0, kept.size(), kept) != 0;
  }
  EXPECT_EQ(figures.lost, 0);
  // Every line a whole record, as the out reader reads them: a torn line, or two lines glued
  // together, is rejected. Every task seen once and closed once, its closing records together
  // and whole (duree, conso, check and occupation, then run); a repeated closing record would
  // start a group of its own, without its run record.
  figures.records = static_cast<int>(std::count(out.begin(), out.end(), '\n'));
  int64_t expected_cycle = 1;
  std::map<std::string, TaskRecords> tasks;
  outfile::read_out_text(out, [&](outfile::Record&& record, uint64_t line) {
    if (const auto* rejected = std::get_if<outfile::Rejected>(&record)) {
      ++figures.torn;
      ADD_FAILURE() << "line " << line << ": " << rejected->reason;
    } else if (const auto* cycle = std::get_if<outfile::CycleStart>(&record)) {
      figures.cycles_out_of_order += cycle->number != expected_cycle;
      expected_cycle = cycle->number + 1;
    } else if (std::holds_alternative<outfile::ProcessStart>(record)) {
      ++figures.restarts;
    } else if (const auto* seen = std::get_if<outfile::TaskSeen>(&record)) {
      EXPECT_TRUE(seen->identity == kIdentity && seen->resources == "1 CPUs") << "line " << line;
      ++tasks[seen->task].seen;
      tasks[seen->task].first_sights += seen->first_sight;
    } else if (const auto* closed = std::get_if<outfile::TaskClosed>(&record)) {
      ++tasks[closed->task].closed;
      bool whole = closed->elapsed_time && !closed->working_set.empty() && !closed->cpu.empty() &&
                   !closed->slot_disk_kib.empty() && closed->workunit + "_0" == closed->task &&
                   closed->identity == kIdentity;
      EXPECT_TRUE(whole) << "line " << line << ": closing records of " << closed->task;
    }
  });
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(figures.torn, 0);
  EXPECT_EQ(figures.cycles_out_of_order, 0);
  EXPECT_EQ(run.bad_checkpoints, 0);
  EXPECT_EQ(run.bad_caches, 0);
  EXPECT_TRUE(whole_cache(read_file(run.work.file("cache"))));
  for (int i = 0; i < run.tasks; ++i) {
    TaskRecords task = tasks[task_name(i)];
    EXPECT_EQ(task.seen, 1) << task_name(i);
    EXPECT_EQ(task.first_sights, 1) << task_name(i);
    EXPECT_EQ(task.closed, 1) << task_name(i);
    for (int found : {task.seen, task.closed}) {
      figures.repeated += found > 1 ? found - 1 : 0;
      figures.missing += found == 0;
    }
    tasks.erase(task_name(i));
  }
  for (const auto& [name, task] : tasks) {
    ADD_FAILURE() << "records of no task of the scenario: \"" << name << "\"";
    figures.repeated += task.seen + task.closed;
  }
  // Loaded into the database, each task is one row, closed once; and so it stays when the file
  // has lines damaged since (a cut line, bytes that are no text), which are reported.
  std::vector<std::string> problems;
  std::map<std::string, LoadedTask> loaded = load_out_tasks(out, &problems);
  EXPECT_EQ(problems, std::vector<std::string>{});
  size_t third_line = out.find('\n', out.find('\n', out.find('\n') + 1) + 1) + 1;
  std::string damaged = out.substr(0, third_line) + "1700000000;upl\n" +
                        std::string("\x01\x02\xff\n", 4) + out.substr(third_line);
  std::vector<std::string> damaged_problems;
  std::map<std::string, LoadedTask> loaded_damaged = load_out_tasks(damaged, &damaged_problems);
  EXPECT_EQ(damaged_problems,
            (std::vector<std::string>{"4: unknown record", "5: not text: control byte"}));
  for (const auto* tasks : {&loaded, &loaded_damaged}) {
    EXPECT_EQ(tasks->size(), static_cast<size_t>(run.tasks));
    for (int i = 0; i < run.tasks; ++i) {
      auto task = tasks->find(task_name(i));
      if (task == tasks->end()) {
        ADD_FAILURE() << "no row for " << task_name(i);
        continue;
      }
      EXPECT_EQ(task->second.status, "closed") << task_name(i);
      EXPECT_EQ(task->second.closing_records, 1) << task_name(i);
      EXPECT_NE(task->second.elapsed_time, "-") << task_name(i);
    }
  }
  // Nothing of a closed task stays in the tables once checkpointed, but the note that its
  // arrival was counted, until the counts are reported at the end of the run.
  std::string cache = std::regex_replace(read_file(run.work.file("cache")),
                                         std::regex("New_wu_task\t[^\n]*\n"), "");
  for (int i = 0; i < run.tasks; ++i) {
    EXPECT_EQ(cache.find("\t" + task_name(i)), std::string::npos) << task_name(i) << "\n" << cache;
  }
  return figures;
}

TEST(FaultInjection, KilledTwoHundredTimesItLosesNothing) {
  InjectionRun run(kTasks);
  ASSERT_TRUE(run.start());
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> moment_ms(20, 400);
  for (int kill = 0; kill < kKills; ++kill) {
    ChildProcess collector(collector_program(), run.args, run.work.path());
    ASSERT_TRUE(collector.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(moment_ms(random)));
    collector.kill_now();
    run.look_after_kill();
  }
  run.run_to_the_end();
  FinalFigures figures = check_the_end(run);

  RecordProperty("kills", kKills);
  RecordProperty("process_starts_that_wrote", figures.restarts);
  RecordProperty("records", figures.records);
  RecordProperty("repeated_records", figures.repeated);
  RecordProperty("missing_records", figures.missing);
  printf(
      "kills %d, process starts that wrote %d, records %d, lost %d, torn %d, bad checkpoints "
      "%d, bad caches %d, repeated task records %d, missing task records %d, cycles out of "
      "order %d\n",
      kKills, figures.restarts, figures.records, figures.lost, figures.torn, run.bad_checkpoints,
      run.bad_caches, figures.repeated, figures.missing, figures.cycles_out_of_order);
}

// A point inside the collector's writes where a kill is aimed: the call it is stopped in (see
// tests/stop_points), the file, and the highest n drawn for it (the n-th such call is the one
// stopped in), so that the point falls within about the first three cycles of a start.
struct StopPoint {
  const char* name;
  const char* call;
  const char* file;
  int most;
};

// "out" is flushed at start-up (the opening records), after the cycle record, after the host
// survey (which writes at a start's first cycle only) and after the task passes; each durable
// file is written once a cycle.
constexpr StopPoint kStopPoints[] = {
    {"out_half_flushed", "fwrite-half", "*/out", 8},
    {"out_before_flush", "fflush", "*/out", 8},
    {"checkpoint_temp_half_written", "fwrite-half", "*/temp", 3},
    {"checkpoint_temp_before_sync", "fsync", "*/temp", 3},
    {"checkpoint_temp_before_rename", "rename", "*/temp", 3},
    {"cache_temp_half_written", "fwrite-half", "*/cache.tmp.*", 3},
    {"cache_temp_before_sync", "fsync", "*/cache.tmp.*", 3},
    {"cache_temp_before_rename", "rename", "*/cache.tmp.*", 3},
};
constexpr int kAimedKills = 200;
// A start takes the scenario one or two steps on before it is killed: with this many tasks (two
// steps each) the kills span most of it.
constexpr int kAimedTasks = 200;

// The same run as above, but each kill aimed inside one of the collector's writes: the start
// stops itself at the chosen call (the stop points library preloaded into it) and is killed
// there, leaving a half-written flush or temporary file, or a whole one not yet synced or
// renamed. Its cycles follow each other at once, so that a start reaches its point at once and
// some starts first complete a cycle or two, as a collector killed now and then does.
TEST(FaultInjection, KilledInsideItsWritesItLosesNothing) {
  InjectionRun run(kAimedTasks);
  ASSERT_TRUE(run.start());
  // Until its first checkpoint a restart is a fresh start, which rightly empties "out".
  {
    ChildProcess collector(collector_program(), run.args, run.work.path());
    ASSERT_TRUE(wait_for_text(run.work.file("checkpoint"), "\n", 30000));
    collector.kill_now();
    run.look_after_kill();
  }
  std::mt19937 random(20261218);
  std::map<std::string, int> landed;
  int landed_total = 0;
  // Temporary cache files left by killed starts: each start removes those of gone processes, so
  // at most the one of the start just killed is there.
  int most_leftovers = 0;
  auto leftovers = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(run.work.path())) {
      count += entry.path().filename().string().rfind("cache.tmp.", 0) == 0;
    }
    return count;
  };
  for (int kill = 0; kill < kAimedKills; ++kill) {
    const StopPoint& point = kStopPoints[kill % std::size(kStopPoints)];
    int nth = std::uniform_int_distribution<int>(1, point.most)(random);
    std::string at = std::string(point.call) + ":" + point.file + ":" + std::to_string(nth);
    ChildProcess collector(collector_program(), run.hasty_args(), run.work.path(),
                           {"LD_PRELOAD=" + stop_points_library(), "COLLECTOR_STOP_AT=" + at});
    ASSERT_TRUE(collector.started());
    if (collector.wait_stopped(10000)) {
      ++landed[point.name];
      ++landed_total;
    } else {
      ADD_FAILURE() << "never stopped at " << at;
    }
    collector.kill_now();
    run.look_after_kill();
    most_leftovers = std::max(most_leftovers, leftovers());
  }
  size_t steps_under_kills = run.client.step_index();
  run.run_to_the_end();
  FinalFigures figures = check_the_end(run);
  EXPECT_GE(landed_total, 200);
  EXPECT_LE(most_leftovers, 1);
  // The kills inside a flush of "out" did leave it ending inside a record.
  int cut_inside_a_record = static_cast<int>(
      std::count_if(run.snapshots.begin(), run.snapshots.end(),
                    [](const std::string& out) { return !out.empty() && out.back() != '\n'; }));
  EXPECT_GT(cut_inside_a_record, 0);

  std::string per_point;
  for (const StopPoint& point : kStopPoints) {
    RecordProperty(std::string("landed_") + point.name, landed[point.name]);
    per_point += std::string(point.name) + " " + std::to_string(landed[point.name]) + ", ";
  }
  RecordProperty("scenario_steps_under_kills", static_cast<int>(steps_under_kills));
  RecordProperty("out_cut_inside_a_record", cut_inside_a_record);
  RecordProperty("records", figures.records);
  RecordProperty("lost", figures.lost);
  RecordProperty("torn", figures.torn);
  RecordProperty("bad_checkpoints", run.bad_checkpoints);
  RecordProperty("bad_caches", run.bad_caches);
  RecordProperty("repeated_records", figures.repeated);
  RecordProperty("missing_records", figures.missing);
  RecordProperty("most_cache_temps_left", most_leftovers);
  printf(
      "aimed kills %d, landed %d (%s), scenario steps under kills %zu of %d, out cut inside a "
      "record %d, records %d, lost %d, torn %d, bad checkpoints %d, bad caches %d, repeated "
      "task records %d, missing task records %d, cycles out of order %d, most cache "
      "temporaries left %d\n",
      kAimedKills, landed_total, per_point.substr(0, per_point.size() - 2).c_str(),
      steps_under_kills, 2 * kAimedTasks + 9, cut_inside_a_record, figures.records, figures.lost,
      figures.torn, run.bad_checkpoints, run.bad_caches, figures.repeated, figures.missing,
      figures.cycles_out_of_order, most_leftovers);
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// The client goes away for a while and comes back: the collector keeps cycling, says it cannot
// connect, waits out the spacing after the failure, and then closes the task that finished while
// the client was away, once, with the client's final values.
TEST(FaultInjection, ATaskThatFinishedWhileTheClientWasAwayIsClosedWhenItComesBack) {
  TempDir work(false), data(false);
  std::filesystem::create_directories(data.path() + "/projects/127.0.0.1_proj");
  std::filesystem::create_directories(data.path() + "/slots/0");
  std::vector<ScenarioStep> all = scenario();
  // Task 0 executes in steps 1 to 6 and is done from step 7 on: step 0, 1, 2, then done.
  std::vector<ScenarioStep> steps = {all[1], all[2], all[7]};
  ScriptedClient client(steps, data.path());
  ASSERT_EQ(client.start(), 0);
  ChildProcess collector(
      collector_program(),
      {"-p", std::to_string(client.port()), "-t", data.path(), "-c", "1", "-n", "1000"},
      work.path());
  ASSERT_TRUE(wait_for_text(work.file("out"), "): cycle2\n", 30000));
  client.refuse_connections();
  // Once refused, the collector spaces its next request 31 s after the failure: the client is
  // away at least that long, whenever it comes back.
  ASSERT_TRUE(wait_for_text(work.file("stderr.txt"), "can't connect to localhost", 30000));
  ASSERT_EQ(client.accept_connections(), 0);
  ASSERT_TRUE(wait_for_text(work.file("out"), ";run;task_0_0;", 90000))
      << read_file(work.file("out")) << read_file(work.file("stderr.txt"));
  // Two cycles more, room for a repeat.
  int closed_in = cycle_numbers(read_file(work.file("out"))).back();
  ASSERT_TRUE(
      wait_for_text(work.file("out"), "): cycle" + std::to_string(closed_in + 2) + "\n", 30000));
  collector.kill_now();

  std::string out = read_file(work.file("out"));
  std::string id = "cpu;Proj;sci|Science;x86_64-pc-linux-gnu;";
  std::regex closing(
      "\\n(\\d{10});download;Proj;sci\\|Science;0\\.000000;;10\\.250000\\n\\1;conso\\|"
      "task_0;" +
      std::regex_replace(id, std::regex("\\|"), "\\|") + "(;\\d+)+\\n");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(out.begin(), out.end(), closing), std::sregex_iterator()),
      1)
      << out;
  EXPECT_NE(out.find(";duree|task_0;" + id + ";10.250000;20.500000;\n"), std::string::npos) << out;
  std::string diagnostics = read_file(work.file("stderr.txt"));
  EXPECT_NE(diagnostics.find("Mise en veille (derniere requete date de moins de 30 secondes"),
            std::string::npos)
      << diagnostics;
}

}  // namespace
}  // namespace collector

namespace collector {
namespace {

// Fills the file system of folder to its last byte with one file; returns its path.
std::string fill_up(const std::string& folder) {
  std::string filler = folder + "/filler";
  FILE* file = fopen(filler.c_str(), "wb");
  if (file == nullptr) return filler;
  setvbuf(file, nullptr, _IONBF, 0);
  std::string block(4096, 'f');
  while (fwrite(block.data(), 1, block.size(), file) == block.size()) {
  }
  fwrite(block.data(), 1, 1, file);  // the last bytes of a partly used page
  fclose(file);
  return filler;
}

// The collector's working folder on a small file system of its own (tmpfs), filled to the last
// byte for several cycles while tasks finish, then freed: no record is lost, none is written
// twice, no line is glued to another, every cycle is in "out" once and in order, and the
// diagnostics name the real error.
TEST(FaultInjection, AFullDiskDelaysTheRecordsAndLosesNone) {
  constexpr int kTasks = 30;
  InjectionRun run(kTasks);
  TmpfsMount tmpfs(run.work.path(), 0, "size=2m");
  if (!tmpfs.mounted) {
    GTEST_SKIP() << "cannot mount a small tmpfs on " << run.work.path() << " ("
                 << strerror(tmpfs.error) << "): this test needs to run as root";
  }
  // The diagnostics go outside the full file system, so that they can be read.
  TempDir outside(false);
  ASSERT_EQ(symlink(outside.file("stderr.txt").c_str(), run.work.file("stderr.txt").c_str()), 0);
  ASSERT_TRUE(run.start());
  int full_cycles = 0;
  {
    ChildProcess collector(collector_program(), run.args, run.work.path());
    ASSERT_TRUE(wait_for_text(run.work.file("out"), "): cycle4\n", 30000));
    size_t steps_before = run.client.step_index();
    std::string filler = fill_up(run.work.path());
    // "out" grows into the rest of its last page for a while before it needs another one.
    ASSERT_TRUE(wait_for_text(outside.file("stderr.txt"),
                              "Erreur ecriture out: No space left on device", 60000))
        << read_file(outside.file("stderr.txt"));
    // Three cycles more on the full disk.
    size_t steps_at_error = run.client.step_index();
    ASSERT_TRUE(wait_until([&] { return run.client.step_index() >= steps_at_error + 3; }, 30000));
    full_cycles = static_cast<int>(run.client.step_index() - steps_before);
    std::filesystem::remove(filler);
    EXPECT_TRUE(run.wait_all_closed_and_committed(120000)) << read_file(run.work.file("out"));
    collector.kill_now();
  }
  FinalFigures figures = check_the_end(run);
  EXPECT_GE(full_cycles, 3);

  // Each failure is said with the real error, once for each stretch of failures.
  std::string diagnostics = read_file(outside.file("stderr.txt"));
  std::istringstream lines(diagnostics);
  std::string line;
  int out_failures = 0, commit_failures = 0;
  while (std::getline(lines, line)) {
    bool out_failure = line.find("Erreur ecriture out: ") != std::string::npos;
    bool commit_failure = line.find("checkpoint failed ") != std::string::npos;
    if (!out_failure && !commit_failure) continue;
    EXPECT_EQ(line.substr(line.size() - strlen("No space left on device")),
              "No space left on device")
        << line;
    out_failures += out_failure;
    commit_failures += commit_failure;
  }
  EXPECT_GE(out_failures, 1);
  EXPECT_LE(out_failures + commit_failures, full_cycles) << diagnostics;
  RecordProperty("cycles_with_a_full_disk", full_cycles);
  RecordProperty("records", figures.records);
  printf(
      "full disk for %d scenario steps: records %d, lost %d, torn %d, repeated task records %d, "
      "missing task records %d, cycles out of order %d, out write errors said %d, commit "
      "errors said %d\n",
      full_cycles, figures.records, figures.lost, figures.torn, figures.repeated, figures.missing,
      figures.cycles_out_of_order, out_failures, commit_failures);
}

}  // namespace
}  // namespace collector
