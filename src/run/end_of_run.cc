#include "run/end_of_run.h"

#include <algorithm>

#include "run/cycle_driver.h"
#include "store/client_dirs.h"
#include "text/records.h"
#include "text/text.h"
#include "tracking/new_tasks.h"

namespace collector {

namespace {

constexpr const char* kEndNotCommitted = "%s Validation finale impossible, fin du calcul\n";
constexpr const char* kNeverReached =
    "the run ended without ever reaching the BOINC client at %s port %d";

// How long a run without a deadline waits for a disk that refuses its final commit: the summary
// is in "out" once it was flushed, and a task that never finishes holds its slot for good.
constexpr int64_t kEndCommitPatience = 3600;

void write_summary(Collector& c) {
  TrackingState& t = c.tables;
  Services services = c.services();
  recherche_new_wu(services, t);
  for (const auto& [app, description] : t.Dl_app) {
    c.out.printf(records::kApplicationDownload, c.last_cycle_time, description.c_str());
  }
  for (const auto& [run_key, value] : t.Run) {
    int whole = truncate_saturated_int32(value);
    auto resources = t.Resources.find(run_key);
    if (resources != t.Resources.end()) {
      c.out.printf(records::kRunTotalWithResources, c.last_cycle_time, run_key.c_str(), whole,
                   resources->second.c_str());
    } else {
      c.out.printf(records::kRunTotal, c.last_cycle_time, run_key.c_str(), whole);
    }
  }
  flush_and_go_on(c);
  for (const std::string& task : t.Active_tasks) c.out.printf(records::kActiveTask, task.c_str());
  prune_file_table(c.disk, t);
  t.Run.clear();
}

}  // namespace

int end_of_run(Collector& c) {
  // A restart after the end was committed has nothing more to write.
  if (!c.run_ended) {
    write_summary(c);
    // The summary, the tables it emptied and the mark of the run's end are one commit: a
    // restart after it finishes at once instead of writing the summary a second time. A disk
    // that refuses it is waited for, as long as the results can still reach the project in time.
    // Without a deadline, an hour of refusals ends the wait (counted in the waits themselves, so
    // that a clock set back cannot stretch it).
    const int64_t wait_seconds = std::max(c.settings.cycle_period, 1);
    int64_t waited = 0;
    while (!commit_run(c, true).ok() && !too_close_to_deadline(c)) {
      if (!has_deadline(c) && waited >= kEndCommitPatience) {
        diag(c.platform, kEndNotCommitted, c.platform.msg_prefix().c_str());
        break;
      }
      c.platform.sleep_ms(wait_seconds * 1000);
      waited += wait_seconds;
    }
    c.run_ended = true;
  }
  // A person who started the run sees that it observed nothing, and so does a script by the
  // status. Under a client the task ends as it always did.
  int status = 0;
  if (c.settings.standalone && c.gateway.never_reached()) {
    say(c.platform, kNeverReached, kClientAddress, c.gateway.port_tried());
    status = kClientNeverReached;
  }
  c.platform.finish(status);
  return status;
}

}  // namespace collector
