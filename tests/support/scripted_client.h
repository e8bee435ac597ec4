// A scripted stand-in of the local BOINC client for tests: a GUI RPC server on a free loopback
// port, run on its own thread inside the test process, that answers the collector's read-only
// requests from a scenario and can refuse, drop, cut short or delay them. Times in the replies are
// seconds since 1970 and durations seconds, written with "%f" as the real client writes them.
//
// Wire format (as libboinc's RPC_CLIENT speaks it): a request is
//   <boinc_gui_rpc_request>\n ... </boinc_gui_rpc_request>\n\003
// and each reply is "<boinc_gui_rpc_reply>\n" + body + "</boinc_gui_rpc_reply>\n\003". One
// connection may carry several requests; the collector makes one connection per request.
//
// A scenario is a list of steps. Each step holds the reply body per request kind (the XML text
// inside the reply element) and the files to write into (or remove from) the data dir when the
// step becomes current. Step 0 is current once start() returns. The first get_results with
// active_only is answered from step 0; each later one first moves to the next step (writing its
// files) and is answered from it; the last step then repeats and writes nothing more. A dropped
// active get_results moves the scenario like an answered one; a refused connection never reaches
// the stand-in and moves nothing. So one collection cycle (one active request) is one step,
// whatever the timing, and the files of a step are in place before its active answer is sent.
//
// Example:
//   ScenarioStep running;
//   running.active_results = results_xml({ResultFields{.name = "wu1_0", .active_task = true}});
//   running.files["client_state.xml"] = read_file(fixtures + "/client/get_state_reply.xml");
//   ScenarioStep finished;  // nothing active any more
//   ScriptedClient client({running, finished}, data_dir);
//   ASSERT_EQ(client.start(), 0);
//   c.settings.gui_rpc_port = client.port();
//   ... run cycles ...
//   EXPECT_EQ(client.requests(), (std::vector<RpcRequest>{{RpcKind::kGetResults, true}, ...}));
#pragma once

#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace collector {

enum class RpcKind {
  kExchangeVersions,
  kGetCcStatus,
  kGetHostInfo,
  kGetResults,
  kGetState,
  kGetOldResults,
  kOther,  // anything else; answered with <error>unrecognized op</error>
};

const char* rpc_kind_name(RpcKind kind);

// One request the stand-in received, in arrival order.
struct RpcRequest {
  RpcKind kind = RpcKind::kOther;
  bool active_only = false;  // meaningful for kGetResults only
  bool operator==(const RpcRequest&) const = default;
};
// Lets gtest print requests as e.g. "get_results(active_only)".
void PrintTo(const RpcRequest& request, std::ostream* os);

// ---- Helpers composing reply bodies the way the real client lays them out (one element per
// line, numbers with "%f", booleans as empty elements, texts XML-escaped).

// <server_version> for exchange_versions.
std::string version_xml(int major, int minor, int release);

// <cc_status> with the given network_suspend_reason (0: network activity allowed).
std::string cc_status_xml(int network_suspend_reason);

struct NvidiaGpu {
  int count = 1;
  std::string name{};
  int clock_rate = 0;  // kHz
  int multiprocessor_count = 0;
};

struct AtiGpu {
  int count = 1;
  std::string name{};
  int target = 0;  // CAL target (chip family) code
  int simd_count = 0;
  int engine_clock = 0;  // MHz
};

struct HostInfoFields {
  int p_ncpus = 4;
  std::string p_model = "Test CPU @ 2.40GHz";
  std::optional<NvidiaGpu> nvidia{};
  std::optional<AtiGpu> ati{};
};

// <host_info> with a <coprocs> element holding coproc_cuda / coproc_ati when present. libboinc
// counts HOST_INFO::coprocs.n_rsc as 1 (the CPU) plus one per GPU kind that parsed.
std::string host_info_xml(const HostInfoFields& host);

// The fields of one task that the collector reads from get_results. The <active_task> block
// (active_task_state to working_set_size_smoothed) is written only when active_task is true;
// plan_class and resources are omitted when empty, as the real client does. Designated
// initialisers keep scenarios short: ResultFields{.name = "wu_0", .state = 5}.
struct ResultFields {
  std::string name{};
  std::string project_url{};
  std::string wu_name{};
  int version_num = 0;
  std::string plan_class{};
  std::string resources{};
  double report_deadline = 0;
  double received_time = 0;
  int state = 2;  // 2: files downloaded; 4: uploading; 5: uploaded
  bool ready_to_report = false;
  double final_cpu_time = 0;
  double final_elapsed_time = 0;
  bool suspended_via_gui = false;
  bool project_suspended_via_gui = false;
  bool active_task = false;
  int active_task_state = 1;  // 1: executing
  int slot = 0;
  double checkpoint_cpu_time = 0;
  double current_cpu_time = 0;
  double elapsed_time = 0;
  double working_set_size_smoothed = 0;
  double estimated_cpu_time_remaining = 0;
  int exit_status = 0;
};

std::string result_xml(const ResultFields& result);
// <results> with one <result> per entry, in order.
std::string results_xml(const std::vector<ResultFields>& results);

// One task of the client's history of reported tasks (get_old_results).
struct OldResultFields {
  std::string project_url{};
  std::string result_name{};
  std::string app_name{};
  int exit_status = 0;
  double elapsed_time = 0;
  double cpu_time = 0;
  double completed_time = 0;
  double create_time = 0;
};
// <old_results> with one <old_result> per entry, in order, as the client lays it out.
std::string old_results_xml(const std::vector<OldResultFields>& old_results);

// ---- Scenario

struct ScenarioStep {
  std::string version = version_xml(7, 20, 5);
  std::string cc_status = cc_status_xml(0);
  std::string host_info = host_info_xml({});
  std::string active_results = results_xml({});             // get_results with active_only
  std::string all_results = results_xml({});                // get_results without active_only
  std::string state = "<client_state>\n</client_state>\n";  // get_state
  std::string old_results = old_results_xml({});            // get_old_results
  // Files written into the data dir when the step becomes current (path relative to the data
  // dir, parent folders made as needed), then files removed from it.
  std::map<std::string, std::string> files;
  std::vector<std::string> removed_files;
  // Requests of these kinds are dropped (connection closed unanswered) while this step is current.
  std::vector<RpcKind> dropped;
  // Requests of these kinds get the first half of their reply, then the connection is closed.
  std::vector<RpcKind> cut;
  // Every reply sent while this step is current is first held back this long.
  int reply_delay_ms = 0;
};

class ScriptedClient {
 public:
  // data_dir may be empty when no step carries files. On Windows this also starts Winsock for the
  // process (WSAStartup), which the fake platform the code under test runs on never does.
  explicit ScriptedClient(std::vector<ScenarioStep> steps, std::string data_dir = "");
  ~ScriptedClient();
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  // Listens on 127.0.0.1:port (0: a free port chosen by the system), makes step 0 current and
  // starts serving. Returns 0, or the negative errno (WSAGetLastError on Windows) of the failed
  // socket/bind/listen.
  int start(int port = 0);
  // Stops serving and joins the thread; also done by the destructor.
  void stop();
  // The port listened on (valid after a successful start, also while refusing).
  int port() const { return port_; }

  // Closes the listening socket: connections are refused until accept_connections(). Waits until
  // the server thread has done it (after the request it may be answering).
  void refuse_connections();
  // Listens again on the same port. Returns 0 or the negative errno (WSAGetLastError on Windows)
  // of bind/listen.
  int accept_connections();

  // From now on until stop(), every every_ms the current step's files are written again, each as
  // a new file renamed over the old one, the way the client replaces its state file.
  void keep_rewriting_files(int every_ms);

  // Every later request of this kind is answered after this delay (0: at once).
  void set_reply_delay(RpcKind kind, int delay_ms);
  // The next `count` requests of this kind are dropped: the connection is closed unanswered.
  void drop_next(RpcKind kind, int count = 1);

  // What was asked so far, in order (dropped requests included).
  std::vector<RpcRequest> requests() const;
  void clear_requests();
  // Index of the current step.
  size_t step_index() const;

 private:
  void serve();
  void serve_connection(int fd);
  // What goes back on the connection: the reply text, then whether to close it at once.
  struct Reply {
    std::string text;
    bool close_after = false;
  };
  // Returns the reply, or nullopt when the request is to be dropped.
  std::optional<Reply> answer(const std::string& request);
  void enter_step(size_t index);          // requires mutex_
  void write_step_files(bool by_rename);  // requires mutex_
  int open_listener(int port);            // returns 0 or -error; sets listen_fd_ and port_
  void wake();
  bool wait_or_stop(int delay_ms);  // false when stopping

  std::vector<ScenarioStep> steps_;
  std::string data_dir_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::thread rewriter_;
  int listen_fd_ = -1;
  int wake_fds_[2] = {-1, -1};  // read, write: a pipe on Linux, a loopback socket pair on Windows
  int port_ = 0;
  bool stopping_ = false;
  bool want_listening_ = true;
  bool listening_ = false;
  int listen_error_ = 0;
  size_t step_ = 0;
  bool first_active_seen_ = false;
  std::map<RpcKind, int> delay_ms_;
  std::map<RpcKind, int> drops_left_;
  std::vector<RpcRequest> requests_;
};

}  // namespace collector
