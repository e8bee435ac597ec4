#include "run/cycle_driver.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "run/host_survey.h"
#include "text/records.h"
#include "tracking/active_task_pass.h"
#include "tracking/finished_tasks.h"
#include "tracking/output_polling.h"
#include "tracking/task_outcomes.h"

namespace collector {

namespace {

constexpr const char* kCorrectionFactor = "%s facteur correction: %3f (%d/%3f)\n";
constexpr const char* kCcStatusFailed = "%s Erreur reception cc_status\n";
constexpr const char* kNetworkSuspended = "%s Activite reseau suspendue\n";
constexpr const char* kNoActiveProject = "%s Aucun projet actif\n";

constexpr int64_t kDeadlineMargin = 24 * 3600;

void extend_run_by_one_cycle(Collector& c) {
  c.settings.cycle_target = c.cycle_count < INT32_MAX ? c.cycle_count + 1 : c.cycle_count;
}

// The seconds from the cycle start to a clock reading, with a clock set back taken as the new
// cycle start: waiting for the old time to come back could stall the collector for as long as the
// clock jumped. A cycle start from a damaged checkpoint may lie further back than 64 bits can
// count: that is as good as long ago.
int64_t seconds_since_cycle_start(Collector& c, int64_t now) {
  if (now < c.last_cycle_time) c.last_cycle_time = now;
  int64_t elapsed;
  if (__builtin_sub_overflow(now, c.last_cycle_time, &elapsed)) {
    return std::numeric_limits<int64_t>::max();
  }
  return elapsed;
}

// The collector is itself one of the client's tasks and has a Run entry of its own: a Run table
// of one entry means that no other followed task has run: no project computes on this host.
bool only_own_task_runs(const TrackingState& tables) { return tables.Run.size() == 1; }

void update_correction_factor(Collector& c) {
  int32_t os_cpus = c.host.os_cpu_count;
  // Truncated as a real: no claim, however large, goes through an integer conversion.
  double whole_claim = std::trunc(c.claimed_cpus);
  if (os_cpus > 0 && whole_claim > os_cpus) {
    c.correction_factor = os_cpus / whole_claim;
    diag(c.platform, kCorrectionFactor, c.platform.msg_prefix().c_str(), c.correction_factor,
         os_cpus, c.claimed_cpus);
  } else {
    c.correction_factor = 1.0;
  }
}

// The commit flushes the cycle's records first, so they are on disk before the tables that
// count them.
void commit_cycle(Collector& c) {
  if (commit_run(c, false).ok()) c.platform.checkpoint_completed();
}

// Polls the task output files once a second until one second before the next cycle is due. The
// clock is read after each pass and before its sleep: a pass that took long shortens the wait.
void wait_for_next_cycle(Collector& c) {
  int64_t now = c.platform.now();
  while (seconds_since_cycle_start(c, now) < static_cast<int64_t>(c.settings.cycle_period) - 1) {
    Services services = c.services();
    poll_output_files(services, c.tables);
    now = c.platform.now();
    c.platform.sleep_ms(1000);
  }
}

}  // namespace

bool has_deadline(const Collector& c) {
  return !c.settings.standalone && c.init_data.computation_deadline != 0;
}

bool too_close_to_deadline(Collector& c) {
  if (!has_deadline(c)) return false;
  return static_cast<double>(c.platform.now()) + kDeadlineMargin >=
         c.init_data.computation_deadline;
}

void finish_gate(Collector& c, bool at_start_up) {
  if (too_close_to_deadline(c)) return;
  if (c.gateway.cc_status(c.status) != 0) {
    diag(c.platform, kCcStatusFailed, c.platform.msg_prefix().c_str());
    c.gateway.note_failure();
    // Held back, a standalone run whose client never answered would wait for it for good: it
    // has observed nothing that the client must take first, so it ends as planned.
    if (c.settings.standalone && c.gateway.never_reached()) return;
    extend_run_by_one_cycle(c);
    return;
  }
  c.gateway.note_success();
  if (c.status.network_suspend_reason != 0) {
    diag(c.platform, kNetworkSuspended, c.platform.msg_prefix().c_str());
    extend_run_by_one_cycle(c);
  } else if (!at_start_up && only_own_task_runs(c.tables)) {
    diag(c.platform, kNoActiveProject, c.platform.msg_prefix().c_str());
    extend_run_by_one_cycle(c);
  }
}

bool run_one_cycle(Collector& c, int64_t loop_time) {
  c.last_cycle_time = c.platform.now();
  c.client.start_cycle();
  ++c.cycle_count;
  c.out.printf(records::kCycle, c.platform.msg_prefix().c_str(), c.cycle_count);
  flush_and_go_on(c);

  if (!c.host.complete() && !survey_host(c)) {
    c.last_cycle_time = c.platform.now();
    return false;
  }
  flush_and_go_on(c);

  update_correction_factor(c);
  Services services = c.services();
  CycleFacts facts = c.cycle_facts(loop_time);
  ActivePass pass = active_task_pass(services, facts, c.tables);
  if (pass.listed) {
    // A cycle whose list could not be had keeps the last claim for the next correction factor.
    c.claimed_cpus = pass.claimed_cpus;
    std::vector<ClosedTask> closed =
        account_finished_tasks(services, c.last_cycle_time, c.tables, pass.active_names);
    if (c.settings.all_tasks) account_task_outcomes(services, facts, c.tables, closed);
  }

  c.platform.fraction_done(static_cast<double>(static_cast<float>(c.cycle_count) /
                                               static_cast<float>(c.settings.cycle_target + 1.0)));
  commit_cycle(c);
  wait_for_next_cycle(c);
  return true;
}

void run_cycles(Collector& c) {
  if (c.run_ended) return;
  if (c.cycle_count >= c.settings.cycle_target) finish_gate(c, true);
  while (c.cycle_count < c.settings.cycle_target) {
    int64_t loop_time = c.platform.now();
    int64_t elapsed = seconds_since_cycle_start(c, loop_time);
    if (elapsed < c.settings.cycle_period) {
      c.platform.sleep_ms((static_cast<int64_t>(c.settings.cycle_period) - elapsed) * 1000);
      continue;
    }
    if (!run_one_cycle(c, loop_time)) continue;  // cut short: the plain loop test, without the gate
    if (c.cycle_count >= c.settings.cycle_target) finish_gate(c, false);
  }
}

}  // namespace collector
