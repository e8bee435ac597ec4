#include "client/rpc_gateway.h"

#include <cstdint>

#include "client/listed_results.h"
#include "platform/socket_waits.h"

namespace collector {
namespace {

// The second "%s" ends the line or leaves it open (see LineEnd).
constexpr const char* kCantConnect = "%s can't connect to localhost%s";
constexpr const char* kSpacingSleep =
    "%s Mise en veille (derniere requete date de moins de 30 secondes\n";
// Said on the terminal, once.
constexpr const char* kCannotConnect =
    "cannot connect to the BOINC client at %s port %d; trying again each cycle";
constexpr const char* kNoAnswer =
    "the BOINC client at %s port %d gave no usable answer; trying again each cycle";

constexpr int64_t kSpacingSeconds = 31;

}  // namespace

RpcGateway::RpcGateway(Platform& platform, int port) : platform_(platform), port_(port) {}

int RpcGateway::port_tried() const { return port_ != 0 ? port_ : GUI_RPC_PORT; }

void RpcGateway::note_failure_at(int64_t time) {
  last_failure_time_ = time;
  failed_ = true;
  if (say_failure_) {
    say(platform_, connected_ ? kNoAnswer : kCannotConnect, kClientAddress, port_tried());
    say_failure_ = false;  // the later failures are in stderr.txt alone
  }
}

// Waits out the rest of the 31 s that follow a failed request. The wait is capped at 31 s, so a
// clock set back after the failure costs one spacing at most rather than the whole distance the
// clock jumped. The age of the failure is only taken when the clock is not behind it: with the
// failure dated after 1970, that difference cannot overflow, whatever the clock says.
void RpcGateway::space_after_failure() {
  if (last_failure_time_ <= 0) return;
  int64_t now = platform_.now();
  int64_t wait_s = kSpacingSeconds;
  if (now >= last_failure_time_) {
    int64_t age = now - last_failure_time_;
    if (age >= kSpacingSeconds) return;
    wait_s = kSpacingSeconds - age;
  }
  platform_.sleep_ms(wait_s * 1000);
  diag(platform_, kSpacingSleep, platform_.msg_prefix().c_str());
}

// One conversation: connect, make the one call, close. RPC_CLIENT::init makes a single connect()
// (port 0 meaning 31416) and fails at once on loopback when nothing listens.
template <typename Call>
int RpcGateway::converse(LineEnd line_end, Call call) {
  TimerSignalHeld held;
  RPC_CLIENT rpc;
  connected_ = rpc.init(kClientAddress, port_) == 0;
  if (!connected_) {
    diag(platform_, kCantConnect, platform_.msg_prefix().c_str(),
         line_end == LineEnd::kEnded ? "\n" : "");
    rpc.close();
    return -1;
  }
  // libboinc waits for the answer without a limit; an expired wait makes its read fail, and
  // the request then fails like any other.
  limit_socket_waits(rpc.sock, request_timeout_seconds_);
  int status = call(rpc);
  rpc.close();
  return status;
}

int RpcGateway::client_major_version() {
  return converse(LineEnd::kLeftOpen, [](RPC_CLIENT& rpc) {
    VERSION_INFO version;
    int status = rpc.exchange_versions("collector", version);
    // A failed exchange leaves version untouched; its status keeps the caller off 6 and 7.
    return status != 0 ? status : version.major;
  });
}

int RpcGateway::cc_status(CC_STATUS& status) {
  space_after_failure();
  return converse(LineEnd::kLeftOpen, [&](RPC_CLIENT& rpc) { return rpc.get_cc_status(status); });
}

int RpcGateway::host_info(HOST_INFO& host_info) {
  space_after_failure();
  return converse(LineEnd::kLeftOpen,
                  [&](RPC_CLIENT& rpc) { return rpc.get_host_info(host_info); });
}

int RpcGateway::active_results(RESULTS& results) {
  space_after_failure();
  return converse(LineEnd::kLeftOpen,
                  [&](RPC_CLIENT& rpc) { return fetch_results(rpc, true, results); });
}

int RpcGateway::all_results(ListedResults& listed) {
  space_after_failure();
  return converse(LineEnd::kEnded, [&](RPC_CLIENT& rpc) { return list_all_results(rpc, listed); });
}

int RpcGateway::old_results(std::vector<OLD_RESULT>& old_results) {
  space_after_failure();
  return converse(LineEnd::kLeftOpen,
                  [&](RPC_CLIENT& rpc) { return fetch_old_results(rpc, old_results); });
}

int RpcGateway::state(CC_STATE& state) {
  space_after_failure();
  return converse(LineEnd::kLeftOpen, [&](RPC_CLIENT& rpc) { return rpc.get_state(state); });
}

}  // namespace collector
