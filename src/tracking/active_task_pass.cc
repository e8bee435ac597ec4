#include "tracking/active_task_pass.h"

#include "client/rpc_gateway.h"

namespace collector {

namespace {
constexpr const char* kActiveResultsFailed = "%s Erreur reception active_result\n";
}  // namespace

bool active_task_pass(Collector& c) {
  c.state_loaded = false;
  if (refresh_active_results(c) != 0) {
    diag(c.platform, kActiveResultsFailed, c.platform.msg_prefix().c_str());
    c.last_failure_time = c.platform.now();
    return false;
  }
  c.last_failure_time = 0;
  c.tables.Active_tasks.clear();
  c.claimed_cpus = 0.0;
  return true;
}

}  // namespace collector
