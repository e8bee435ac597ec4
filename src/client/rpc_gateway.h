// The collector's only way of talking to its local BOINC client: six one-shot GUI RPC requests to
// 127.0.0.1 on settings.gui_rpc_port, each on a connection of its own, each answer stored in a
// holder of c.client. Returns 0 on success, -1 when no connection could be made, libboinc's
// negative status otherwise. Times are seconds since 1970 as 32-bit ints; sleeps in milliseconds.
#pragma once

#include "run/collector.h"

namespace collector {

// The client's major version (exchange_versions), -1 when the connection failed, or the
// exchange's negative status when the client was reached but did not answer it. Not spaced.
int client_major_version(Collector& c);

// Spaced requests: when c.last_failure_time is set and less than 31 s old, each first sleeps out
// the rest of the 31 s (never more than 31 s, even when the clock was set back). The gateway only
// reads last_failure_time; the callers write it.
int refresh_cc_status(Collector& c);       // fills c.client.status
int refresh_host_info(Collector& c);       // fills c.client.host_info
int refresh_active_results(Collector& c);  // fills c.client.active (get_results, active only)
int refresh_all_results(Collector& c);     // fills c.client.all (get_results, all)
int refresh_state(Collector& c);           // fills c.client.state (get_state)

}  // namespace collector
