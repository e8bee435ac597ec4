#include "run/startup.h"

#include <cstdio>

#include "boinc_api.h"
#include "run/command_line.h"
#include "store/cache_file.h"
#include "store/checkpoint_file.h"
#include "store/client_dirs.h"
#include "text/records.h"
#include "text/text.h"

namespace collector {

namespace {

constexpr const char* kInitialisation = "%s initialisation\n";
constexpr const char* kInitFailed = "%s boinc_init returned %d\n";
constexpr const char* kOutputOpenFailed = "%s output open failed:\n";
constexpr const char* kResolvedName = "%s resolved name %s, retval %s\n";
constexpr const char* kOutputCutFailed = "%s output cut failed: %s\n";
// Said on the terminal of a standalone run, beside the lines of stderr.txt.
constexpr const char* kInitRefused = "BOINC's runtime did not start (boinc_init returned %d)";
constexpr const char* kOutputRefused = "cannot open the output file \"%s\" in \"%s\"";
// The files that make a start take the run up where it ended are the commit mark of the cache
// and, without it, the checkpoint; with neither, a start is fresh.
constexpr const char* kRunAlreadyEnded =
    "the run in \"%s\" has already ended: remove \"%s\" and \"%s\" there to start a new "
    "one (it writes \"%s\" anew), or run in another folder";

std::string resolve(const char* logical_name) {
  char physical[512];
  boinc_resolve_filename(logical_name, physical, sizeof physical);
  return physical;
}

// Where this start takes the run up, and the output file opened for it. The tables come from
// the cache first. A commit mark in it for this very output file is the last committed cycle:
// "out" is cut back to the marked length (records of a cycle that never committed go, and that
// cycle runs again), and the counters are the mark's. Otherwise the checkpoint decides, as it
// always has: a restart appends to the output file, cut after its last whole line; a fresh start
// (no checkpoint) truncates it. A checkpoint that cannot be read gives a fresh start's counters,
// but the output is still appended to, so that nothing already observed is lost.
Status open_output_and_restore(Collector& c) {
  remove_stale_cache_temps(c.disk, c.settings.cache_path);
  std::optional<CommitMark> commit = restore_cache(c.disk, c.settings.cache_path, c.tables);
  const std::string& output = c.settings.output_path;
  if (commit && commit->output_path == output && c.disk.length(output) >= commit->output_length) {
    Status cut = c.disk.truncate(output, commit->output_length);
    if (!cut.ok()) {
      diag(c.platform, kOutputCutFailed, c.platform.msg_prefix().c_str(), cut.message().c_str());
    }
    c.cycle_count = commit->cycle_count;
    c.last_cycle_time = commit->cycle_time;
    c.run_ended = commit->run_ended;
    return c.out.open(c.disk, output, false);
  }

  std::optional<std::string> checkpoint = c.disk.read_file(c.settings.checkpoint_path);
  if (!checkpoint) return c.out.open(c.disk, output, true);
  Status cut = cut_partial_last_line(c.disk, output);
  if (!cut.ok()) {
    diag(c.platform, kOutputCutFailed, c.platform.msg_prefix().c_str(), cut.message().c_str());
  }
  Status status = c.out.open(c.disk, output, false);
  CheckpointCounters counters = read_checkpoint(*checkpoint).value_or(CheckpointCounters{});
  c.cycle_count = counters.cycle_count;
  c.last_cycle_time = counters.last_cycle_time;
  return status;
}

}  // namespace

void clear_run_tables(TrackingState& tables) {
  tables.Active_project.clear();
  tables.Dl_app.clear();
  tables.Project.clear();
  tables.App.clear();
  tables.Version_platform.clear();
  // The tasks of counts never reported go with the counts. Those reported by a search that could
  // not move Last_new_wu stay, so that the next search does not count them again.
  for (auto task = tables.New_wu_tasks.begin(); task != tables.New_wu_tasks.end();) {
    task = tables.New_wu.count(task->second) != 0 ? tables.New_wu_tasks.erase(task) : ++task;
  }
  tables.New_wu.clear();
  // A new output file: its first pass writes a resources record for every task it tracks, and
  // the previous task's last executing tasks are not its own.
  tables.Resources.clear();
  tables.Active_tasks.clear();
}

int start_up(Collector& c, int argc, const char* const* argv) {
  Platform& p = c.platform;
  parse_command_line(argc, argv, c.settings);
  c.gateway.set_port(c.settings.gui_rpc_port);
  if (c.settings.standalone) c.gateway.say_first_failure_on_terminal();
  diag(p, kInitialisation, p.msg_prefix().c_str());

  int init_status = p.boinc_init();
  if (init_status != 0) {
    diag(p, kInitFailed, p.msg_prefix().c_str(), init_status);
    if (c.settings.standalone) say(p, kInitRefused, init_status);
    return init_status;
  }
  if (!c.settings.standalone) {
    p.get_init_data(c.init_data);
    std::string working_dir = c.disk.working_dir();
    c.settings.boinc_dir = working_dir.empty() ? std::string() : derive_boinc_dir(working_dir);
  }

  c.settings.output_path = resolve("out");
  c.settings.checkpoint_path = resolve("checkpoint");
  if (c.settings.standalone) {
    c.settings.cache_path = "cache";
    c.settings.coproc_path = "coproc.txt";
  } else {
    c.settings.cache_path = std::string(c.init_data.project_dir) + "/cache";
    c.settings.coproc_path = std::string(c.init_data.boinc_dir) + "/slots/" +
                             std::to_string(c.init_data.slot) + "/coproc.txt";
  }

  Status opened = open_output_and_restore(c);
  if (!opened.ok()) {
    diag(p, kOutputOpenFailed, p.msg_prefix().c_str());
    diag(p, kResolvedName, p.msg_prefix().c_str(), c.settings.output_path.c_str(),
         opened.message().c_str());
    perror("open");
    if (c.settings.standalone) {
      say(p, kOutputRefused, c.settings.output_path.c_str(), c.disk.working_dir().c_str());
    }
    return 1;
  }

  c.run_start_time = p.now();
  if (c.tables.Last_new_wu == 0) c.tables.Last_new_wu = c.run_start_time;
  // The output file of a run whose end was committed is whole: this start only finishes.
  if (c.run_ended) {
    if (c.settings.standalone) {
      say(p, kRunAlreadyEnded, c.disk.working_dir().c_str(), c.settings.cache_path.c_str(),
          c.settings.checkpoint_path.c_str(), c.settings.output_path.c_str());
    }
    return kStartedUp;
  }

  c.out.printf(records::kMethod, p.msg_prefix().c_str(), p.measure_cpu_mhz());
  c.out.printf(records::kRunLength,
               saturated_product(c.settings.cycle_target, c.settings.cycle_period));
  c.out.printf(records::kCredit, c.settings.credit_per_cycle, c.settings.cycle_target);
  flush_and_go_on(c);

  if (c.cycle_count == 0) clear_run_tables(c.tables);
  return kStartedUp;
}

}  // namespace collector
