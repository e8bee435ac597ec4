// The collector's only way of talking to its local BOINC client: one-shot GUI RPC requests to
// 127.0.0.1 on the client's port, each on a connection of its own, each answer filled into a
// holder of the caller's. Returns 0 on success, -1 when no connection could be made, libboinc's
// negative status otherwise. Times are seconds since 1970 as 64-bit ints; sleeps in milliseconds.
#pragma once

#include <cstdint>
#include <vector>

#include "client/listed_results.h"
#include "gui_rpc_client.h"
#include "platform/platform.h"

namespace collector {

// Where the client is asked: loopback, always.
inline constexpr char kClientAddress[] = "127.0.0.1";

class RpcGateway {
 public:
  RpcGateway(Platform& platform, int port);
  RpcGateway(const RpcGateway&) = delete;
  RpcGateway& operator=(const RpcGateway&) = delete;

  void set_port(int port) { port_ = port; }
  // Longest wait, in seconds, for the client to take a request or send a part of its answer: a
  // client that accepts the connection and then hangs must not hang the collector with it.
  void set_request_timeout(int seconds) { request_timeout_seconds_ = seconds; }

  // Whether the latest request of the collector failed: the callers tell, since what counts as
  // a failure (an answer without its list, a state that cannot be had) is theirs to judge.
  // A failure is dated now; the spaced requests below wait after it.
  void note_failure() { note_failure_at(platform_.now()); }
  void note_failure_at(int64_t time);
  void note_success() {
    last_failure_time_ = 0;
    reached_ = true;
  }
  int64_t last_failure_time() const { return last_failure_time_; }

  // A standalone run, started by a person: the first failed request is also said on the
  // terminal, naming the address and port tried and whether a connection could be made.
  void say_first_failure_on_terminal() { say_failure_ = true; }
  // Whether a request failed and none ever succeeded: the client was never reached.
  bool never_reached() const { return failed_ && !reached_; }
  // The port connections go to: 0 is the client's default port, as libboinc reads it.
  int port_tried() const;

  // The client's major version (exchange_versions), -1 when the connection failed, or the
  // exchange's negative status when the client was reached but did not answer it. Not spaced.
  int client_major_version();

  // Spaced requests: when the last failure is less than 31 s old, each first sleeps out the rest
  // of the 31 s (never more than 31 s, even when the clock was set back).
  int cc_status(CC_STATUS& status);
  int host_info(HOST_INFO& host_info);
  int active_results(RESULTS& results);                   // get_results, active only
  int all_results(ListedResults& listed);                 // get_results, all, each task reduced
  int state(CC_STATE& state);                             // get_state
  int old_results(std::vector<OLD_RESULT>& old_results);  // get_old_results

 private:
  // How the "can't connect" diagnostic of a request ends: the requests the collector always made
  // leave the line open, as their message always did; the full task list's ends it.
  enum class LineEnd { kLeftOpen, kEnded };

  void space_after_failure();
  template <typename Call>
  int converse(LineEnd line_end, Call call);

  Platform& platform_;
  int port_;
  int request_timeout_seconds_ = 30;
  int64_t last_failure_time_ = 0;
  bool say_failure_ = false;
  bool failed_ = false;
  bool reached_ = false;
  // Whether the latest conversation got its connection, for the terminal's word on a failure.
  bool connected_ = false;
};

}  // namespace collector
