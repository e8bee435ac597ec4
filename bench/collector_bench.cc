// What the collector costs a host: for synthetic clients of N tasks, the CPU time of the
// collector's first cycle, of a steady cycle and of one output polling pass, its peak memory and
// the bytes it writes per cycle, each set against the floor measured in the same run (one
// get_results of the active tasks and one load of client_state.xml) and against one
// `boinccmd --get_tasks`. Times in milliseconds of CPU (user + system), memory in MiB.
//
//   collector_bench [--tasks 100,1000,5000] [--cycles S] [--repeat R] [--per-hour] [--keep]
//   --all-tasks                   runs the collector with -a, against clients whose last 5% of
//                                 tasks are done and which reported 100 tasks in the last hour
//   collector_bench --serve N     serves a synthetic client of N tasks, for a profiler
//   --collector PATH              measures another build of the collector
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/linux_platform.h"
#include "platform/system_disk.h"
#include "run/collector.h"
#include "sandbox/file_text.h"
#include "store/cache_file.h"
#include "support/test_paths.h"
#include "synthetic_client.h"
#include "text/usage.h"
#include "tracking/output_polling.h"

extern char** environ;

namespace collector {
namespace {

struct BenchOptions {
  std::vector<int> tasks = {100, 1000, 5000};
  int cycles = 10;
  int repeat = 3;
  bool per_hour = false;
  bool keep = false;
  bool all_tasks = false;
  int serve = 0;  // > 0: only serve a synthetic client of this many tasks, for a profiler
};

struct Usage {
  double cpu_ms = -1;  // user + system
  double peak_mib = -1;
  int status = -1;
};

// Starts a program in cwd with its output streams on /dev/null; -1 when it could not start.
pid_t spawn_quiet(const std::vector<std::string>& words, const std::string& cwd) {
  std::vector<std::string> copy = words;
  std::vector<char*> argv;
  for (std::string& word : copy) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Runs a program to its end and takes what the kernel counted for it.
Usage run_measured(const std::vector<std::string>& words, const std::string& cwd) {
  Usage usage;
  pid_t pid = spawn_quiet(words, cwd);
  if (pid < 0) return usage;
  int status = 0;
  rusage used{};
  if (wait4(pid, &status, 0, &used) != pid) return usage;
  usage.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  usage.cpu_ms = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1e3 +
                 (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e3;
  usage.peak_mib = used.ru_maxrss / 1024.0;
  return usage;
}

double process_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

long file_bytes(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// The collector measured: the one built beside the benchmark, or another build named with
// --collector (to set a change against the code before it).
std::string& measured_collector() {
  static std::string program = collector_program();
  return program;
}

// Words added to the collector's command line (--all-tasks adds "-a").
std::vector<std::string>& collector_extra_words() {
  static std::vector<std::string> words;
  return words;
}

// CPU nanoseconds of all the threads of a running process so far (the scheduler's own count,
// exact to the nanosecond, unlike the 10 ms ticks of /proc/PID/stat); -1 when it is gone.
double process_cpu_ns(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return -1;
  double total = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    FILE* in = fopen((tasks + "/" + entry->d_name + "/schedstat").c_str(), "r");
    if (!in) continue;
    double ns = 0;
    if (fscanf(in, "%lf", &ns) == 1) total += ns;
    fclose(in);
  }
  closedir(dir);
  return total;
}

// The collector standalone against the synthetic client, with cycles of `period` seconds.
std::vector<std::string> collector_words(const SyntheticClient& client, int port, int period,
                                         int cycles) {
  std::vector<std::string> words = {measured_collector(),  "-p", std::to_string(port),   "-t",
                                    client.data_dir,       "-c", std::to_string(period), "-n",
                                    std::to_string(cycles)};
  words.insert(words.end(), collector_extra_words().begin(), collector_extra_words().end());
  return words;
}

int cycles_in(const std::string& out_path) {
  std::string text = read_file(out_path);
  int count = 0;
  for (size_t at = 0; (at = text.find("): cycle", at)) != std::string::npos; ++at) ++count;
  return count;
}

struct CycleCosts {
  double first_ms = -1, steady_ms = -1, peak_mib = -1;
};

// Runs the collector with back-to-back cycles (-c 0) and reads its CPU time every couple of
// milliseconds: the first reading after the record of cycle k appears (the first thing a cycle
// writes) stands for the start of cycle k, a reading late by at most the sampling period. The
// first cycle runs from its start to the start of cycle 2; the steady cycle is the mean of
// cycles 2 to the last but one, so that the lateness of two readings spreads over many cycles.
CycleCosts run_sampled(const SyntheticClient& client, int port, int cycles,
                       const std::string& work_dir) {
  CycleCosts costs;
  std::error_code ignored;
  std::filesystem::remove_all(work_dir, ignored);
  std::filesystem::create_directories(work_dir, ignored);
  pid_t pid = spawn_quiet(collector_words(client, port, 0, cycles), work_dir);
  if (pid < 0) return costs;
  std::vector<double> started(cycles + 1, -1);  // CPU ns at the start of cycle k
  int seen = 0;
  int status = 0;
  rusage used{};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &used);
    if (done == pid) break;
    double ns = process_cpu_ns(pid);
    int count = std::min(cycles_in(work_dir + "/out"), cycles);
    for (; ns >= 0 && seen < count; ++seen) started[seen + 1] = ns;
    usleep(1000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || cycles < 4) return costs;
  for (int k = 1; k <= cycles; ++k) {
    if (started[k] < 0) return costs;
  }
  costs.peak_mib = used.ru_maxrss / 1024.0;
  costs.first_ms = (started[2] - started[1]) / 1e6;
  costs.steady_ms = (started[cycles] - started[2]) / 1e6 / (cycles - 2);
  return costs;
}

struct CollectorRun {
  Usage usage;
  long out_bytes = 0, cache_bytes = 0, checkpoint_bytes = 0;
  std::string work_dir;
};

// The collector standalone against the synthetic client, in a fresh working folder; the best
// of `repeat` runs.
CollectorRun run_collector(const SyntheticClient& client, int port, int period, int cycles,
                           const std::string& work_dir, int repeat) {
  CollectorRun best;
  for (int r = 0; r < repeat; ++r) {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
    std::filesystem::create_directories(work_dir, ignored);
    Usage usage = run_measured(collector_words(client, port, period, cycles), work_dir);
    if (usage.status != 0) {
      fprintf(stderr, "collector exited with %d in %s\n", usage.status, work_dir.c_str());
      best.usage.status = usage.status;
      return best;
    }
    if (best.usage.cpu_ms < 0 || usage.cpu_ms < best.usage.cpu_ms) best.usage = usage;
  }
  best.out_bytes = file_bytes(work_dir + "/out");
  best.cache_bytes = file_bytes(work_dir + "/cache");
  best.checkpoint_bytes = file_bytes(work_dir + "/checkpoint");
  best.work_dir = work_dir;
  return best;
}

Usage best_of(const std::vector<std::string>& words, const std::string& cwd, int repeat) {
  Usage best;
  for (int r = 0; r < repeat; ++r) {
    Usage usage = run_measured(words, cwd);
    if (usage.status != 0) return usage;
    if (best.cpu_ms < 0 || usage.cpu_ms < best.cpu_ms) best = usage;
  }
  return best;
}

struct PollingCost {
  double pass_ms = -1;
  double stats_ms = -1;  // one stat per probed path
  int probed = 0;
};

// One polling pass over the tables a collector run left in its cache, in this process.
PollingCost measure_polling(const CollectorRun& run, int repeat) {
  PollingCost cost;
  LinuxPlatform platform;
  SystemDisk disk;
  Collector c(platform, disk);
  std::optional<std::string> cache = disk.read_file(run.work_dir + "/cache");
  if (!cache) return cost;
  read_cache(*cache, c.tables);
  Services services = c.services();
  // A few passes first find every output file, as the passes between cycles do.
  for (int pass = 0; pass < 4; ++pass) poll_output_files(services, c.tables);
  std::vector<std::string> paths;
  for (const auto& [name, identity] : c.tables.Result) {
    auto dir = c.tables.Dir.find(name);
    if (dir == c.tables.Dir.end() || dir->second.empty()) continue;
    for (int i = 0; i <= c.tables.Nb_file_result[name]; ++i) {
      paths.push_back(dir->second + "/" + name + "_" + std::to_string(i));
    }
  }
  cost.probed = static_cast<int>(paths.size());
  for (int r = 0; r < repeat * 10; ++r) {
    double start = process_cpu_ms();
    poll_output_files(services, c.tables);
    double pass = process_cpu_ms() - start;
    if (cost.pass_ms < 0 || pass < cost.pass_ms) cost.pass_ms = pass;
    start = process_cpu_ms();
    struct stat info {};
    for (const std::string& path : paths) stat(path.c_str(), &info);
    double stats = process_cpu_ms() - start;
    if (cost.stats_ms < 0 || stats < cost.stats_ms) cost.stats_ms = stats;
  }
  return cost;
}

struct Figures {
  int tasks = 0;
  double floor_ms = 0, floor_first_ms = 0, floor_mib = 0;
  double first_ms = 0, steady_ms = 0;
  PollingCost polling;
  double peak_mib = 0;
  double out_per_cycle = 0, cache_per_cycle = 0;
  double boinccmd_ms = 0;
};

bool measure(int tasks, const BenchOptions& options, const std::string& root, Figures* figures) {
  SyntheticClientOptions synthetic;
  synthetic.tasks = tasks;
  if (options.all_tasks) {
    synthetic.ended = tasks / 20;
    synthetic.reported = 100;
  }
  SyntheticClient client;
  std::string error;
  std::string dir = root + "/n" + std::to_string(tasks);
  if (!make_synthetic_client(dir, synthetic, &client, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  ScriptedClient stand_in({client.replies});
  if (stand_in.start() != 0) return false;
  int port = stand_in.port();
  figures->tasks = tasks;

  std::string state = client.data_dir + "/client_state.xml";
  std::string floor_program = bin_dir() + "/bench_floor";
  Usage floor_none =
      best_of({floor_program, std::to_string(port), state, "0"}, dir, options.repeat);
  Usage floor_one = best_of({floor_program, std::to_string(port), state, "1"}, dir, options.repeat);
  Usage floor_many =
      best_of({floor_program, std::to_string(port), state, std::to_string(1 + options.cycles)}, dir,
              options.repeat);
  figures->floor_ms = (floor_many.cpu_ms - floor_one.cpu_ms) / options.cycles;
  // A first cycle also pays for memory met for the first time; so does the floor's first round.
  figures->floor_first_ms = floor_one.cpu_ms - floor_none.cpu_ms;
  figures->floor_mib = floor_one.peak_mib;

  // Cycle costs: the best first cycle and the best steady cycle of `repeat` sampled runs.
  for (int r = 0; r < options.repeat; ++r) {
    CycleCosts costs = run_sampled(client, port, 3 + options.cycles, dir + "/sampled");
    if (costs.first_ms < 0) return false;
    if (r == 0 || costs.first_ms < figures->first_ms) figures->first_ms = costs.first_ms;
    if (r == 0 || costs.steady_ms < figures->steady_ms) figures->steady_ms = costs.steady_ms;
    figures->peak_mib = std::max(figures->peak_mib, costs.peak_mib);
  }
  // Bytes written per cycle, from whole runs of 1 and 1 + S cycles.
  CollectorRun one = run_collector(client, port, 0, 1, dir + "/work1", 1);
  CollectorRun many = run_collector(client, port, 0, 1 + options.cycles, dir + "/workS", 1);
  if (one.usage.status != 0 || many.usage.status != 0) return false;
  figures->peak_mib = std::max(figures->peak_mib, many.usage.peak_mib);
  figures->out_per_cycle = static_cast<double>(many.out_bytes - one.out_bytes) / options.cycles;
  figures->cache_per_cycle = static_cast<double>(many.cache_bytes + many.checkpoint_bytes);
  figures->polling = measure_polling(many, options.repeat);
  figures->boinccmd_ms =
      best_of({"/usr/bin/boinccmd", "--host", "127.0.0.1:" + std::to_string(port), "--get_tasks"},
              dir, options.repeat)
          .cpu_ms;
  return true;
}

// CPU seconds per hour at the defaults (60 s cycles, polling once a second) on a host with 10
// tasks: 60 steady cycles, and a second of waiting between cycles (polling and the BOINC
// runtime's timer), the difference between a run of one 12-second cycle and one of a 0-second
// cycle, over the 11 seconds of waiting.
double per_hour_seconds(const std::string& root, const BenchOptions& options, double* steady_ms,
                        double* second_ms, double* runtime_second_ms) {
  SyntheticClientOptions synthetic;
  synthetic.tasks = 10;
  synthetic.executing = 10;
  SyntheticClient client;
  std::string error;
  std::string dir = root + "/hour";
  if (!make_synthetic_client(dir, synthetic, &client, &error)) return -1;
  ScriptedClient stand_in({client.replies});
  if (stand_in.start() != 0) return -1;
  CycleCosts costs = run_sampled(client, stand_in.port(), 3 + options.cycles, dir + "/ws");
  CollectorRun one = run_collector(client, stand_in.port(), 0, 1, dir + "/w1", options.repeat);
  CollectorRun waiting =
      run_collector(client, stand_in.port(), 12, 1, dir + "/w12", options.repeat);
  *steady_ms = costs.steady_ms;
  *second_ms = (waiting.usage.cpu_ms - one.usage.cpu_ms) / 11.0;
  // What the BOINC runtime alone costs a sleeping process, whatever the application does.
  std::string idle = bin_dir() + "/bench_idle";
  Usage short_idle = best_of({idle, "1"}, dir, options.repeat);
  Usage long_idle = best_of({idle, "12"}, dir, options.repeat);
  *runtime_second_ms = (long_idle.cpu_ms - short_idle.cpu_ms) / 11.0;
  return (60 * *steady_ms + 3600 * *second_ms) / 1000.0;
}

const char* verdict(bool met) { return met ? "ok" : "MISSED"; }

// The problem with the command line, or an empty text when it is fine.
std::string parse_options(int argc, char** argv, BenchOptions* options) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--per-hour") {
      options->per_hour = true;
    } else if (word == "--keep") {
      options->keep = true;
    } else if (word == "--all-tasks") {
      options->all_tasks = true;
      collector_extra_words().push_back("-a");
    } else if (word == "--tasks" || word == "--collector" || word == "--serve" ||
               word == "--cycles" || word == "--repeat") {
      if (i + 1 >= argc) return word + " needs a value";
      std::string value = argv[++i];
      if (word == "--tasks") {
        options->tasks.clear();
        for (size_t at = 0; at <= value.size();) {
          size_t comma = std::min(value.find(',', at), value.size());
          options->tasks.push_back(atoi(value.substr(at, comma - at).c_str()));
          at = comma + 1;
        }
      } else if (word == "--collector") {
        measured_collector() = value;
      } else if (word == "--serve") {
        options->serve = atoi(value.c_str());
      } else if (word == "--cycles") {
        options->cycles = std::max(1, atoi(value.c_str()));
      } else {
        options->repeat = std::max(1, atoi(value.c_str()));
      }
    } else {
      return "unknown option " + word;
    }
  }
  return "";
}

// Serves a synthetic client until interrupted, so that the collector can be run by hand under
// a profiler against it.
int serve(const std::string& root, int tasks, bool all_tasks) {
  SyntheticClientOptions synthetic;
  synthetic.tasks = tasks;
  if (all_tasks) {
    synthetic.ended = tasks / 20;
    synthetic.reported = 100;
  }
  SyntheticClient client;
  std::string error;
  if (!make_synthetic_client(root + "/serve", synthetic, &client, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ScriptedClient stand_in({client.replies});
  if (stand_in.start() != 0) return 1;
  printf("collector -p %d -t %s -c 0 -n 5\n", stand_in.port(), client.data_dir.c_str());
  fflush(stdout);
  pause();
  return 0;
}

int run_bench(const BenchOptions& options) {
  char pattern[] = "/tmp/collector-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  std::string root = pattern;
  if (options.serve > 0) return serve(root, options.serve, options.all_tasks);
  std::vector<Figures> all;
  for (int tasks : options.tasks) {
    Figures figures;
    if (!measure(tasks, options, root, &figures)) {
      fprintf(stderr, "collector_bench: the run with %d tasks failed (kept in %s)\n", tasks,
              root.c_str());
      return 1;
    }
    all.push_back(figures);
  }

  printf("CPU ms per cycle (user + system) and ratios to the floor measured in the same run%s\n",
         options.all_tasks ? ", collector with -a" : "");
  printf(
      "(the first cycle against the floor's first round in a fresh process, the steady cycle\n"
      "against a later round; polling against one stat per probed path)\n");
  printf("%6s %8s %8s %8s %6s %8s %8s %6s %8s %6s %6s %7s %6s %6s %7s %8s\n", "tasks", "floor1",
         "floor", "first", "x", "steady", "x", "poll", "x stat", "paths", "RSS", "floor", "x",
         "out B", "cache B", "boinccmd");
  for (const Figures& f : all) {
    printf(
        "%6d %8.3f %8.3f %8.3f %6.2f %8.3f %8.2f %6.3f %8.2f %6d %6.1f %7.1f %6.2f %6.0f %7.0f "
        "%8.3f\n",
        f.tasks, f.floor_first_ms, f.floor_ms, f.first_ms, f.first_ms / f.floor_first_ms,
        f.steady_ms, f.steady_ms / f.floor_ms, f.polling.pass_ms,
        f.polling.pass_ms / f.polling.stats_ms, f.polling.probed, f.peak_mib, f.floor_mib,
        f.peak_mib / f.floor_mib, f.out_per_cycle, f.cache_per_cycle, f.boinccmd_ms);
  }
  const Figures* at1000 = nullptr;
  const Figures* at5000 = nullptr;
  for (const Figures& f : all) {
    if (f.tasks == 1000) at1000 = &f;
    if (f.tasks == 5000) at5000 = &f;
  }
  if (at5000) {
    const Figures& f = *at5000;
    printf("\ntargets at 5000 tasks\n");
    printf("  steady cycle <= 1.5 x floor          %6.2f  %s\n", f.steady_ms / f.floor_ms,
           verdict(f.steady_ms <= 1.5 * f.floor_ms));
    printf("  first cycle <= 3 x floor             %6.2f  %s\n", f.first_ms / f.floor_first_ms,
           verdict(f.first_ms <= 3 * f.floor_first_ms));
    if (at1000) {
      printf("  steady growth 1000 -> 5000 <= 6      %6.2f  %s\n", f.steady_ms / at1000->steady_ms,
             verdict(f.steady_ms <= 6 * at1000->steady_ms));
      printf("  first growth 1000 -> 5000 <= 6       %6.2f  %s\n", f.first_ms / at1000->first_ms,
             verdict(f.first_ms <= 6 * at1000->first_ms));
    }
    printf("  polling pass <= 2 x stats            %6.2f  %s\n",
           f.polling.pass_ms / f.polling.stats_ms,
           verdict(f.polling.pass_ms <= 2 * f.polling.stats_ms));
    printf("  peak memory <= 2 x floor             %6.2f  %s\n", f.peak_mib / f.floor_mib,
           verdict(f.peak_mib <= 2 * f.floor_mib));
    printf("  steady cycle < boinccmd --get_tasks  %6.2f  %s\n", f.steady_ms / f.boinccmd_ms,
           verdict(f.steady_ms < f.boinccmd_ms));
  }
  if (options.per_hour) {
    double steady = 0, second = 0, runtime_second = 0;
    double hour = per_hour_seconds(root, options, &steady, &second, &runtime_second);
    printf(
        "\n10 tasks at the defaults: steady cycle %.3f ms, a second between cycles %.3f ms,\n"
        "of which the BOINC runtime alone (its timer thread and ten alarms a second) %.3f ms\n",
        steady, second, runtime_second);
    printf("  CPU per hour <= 1 s                  %6.3f  %s\n", hour, verdict(hour <= 1.0));
    double own = (60 * steady + 3600 * std::max(0.0, second - runtime_second)) / 1000.0;
    printf("  the collector's own part <= 1 s      %6.3f  %s\n", own, verdict(own <= 1.0));
  }
  if (!options.keep) {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  return 0;
}

}  // namespace
}  // namespace collector

int main(int argc, char** argv) {
  constexpr const char* kUsage =
      "usage: collector_bench [--tasks 100,1000,5000] [--cycles S] [--repeat R] [--per-hour]\n"
      "                       [--keep] [--all-tasks] [--collector PATH] | --serve N\n"
      "Measures what the collector costs a host against the floor of its design, on synthetic\n"
      "clients of that many tasks served by the scripted stand-in (scripts/bench.sh runs it).\n"
      "  --serve N   only serve a synthetic client of N tasks, to run the collector by hand\n"
      "Exit status: 0 measured, 1 a run failed, 2 a usage error.\n";
  if (collector::asks_for_help(argc, argv)) return collector::print_help(kUsage);
  collector::BenchOptions options;
  std::string problem = collector::parse_options(argc, argv, &options);
  if (!problem.empty()) return collector::usage_error("collector_bench", problem, kUsage);
  return collector::run_bench(options);
}
