// The floor of one collection cycle: the work no collector of this design can skip, one
// get_results of the active tasks through libboinc's RPC_CLIENT and one load of the client's
// client_state.xml with pugixml, repeated a given number of times. The benchmark runs it as a
// process of its own and takes its CPU time and peak memory.
//
//   bench_floor PORT STATE_FILE REPEATS
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

#include "gui_rpc_client.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bench_floor PORT STATE_FILE REPEATS\n");
    return 2;
  }
  int port = atoi(argv[1]);
  int repeats = atoi(argv[3]);
  // One holder and one document for all repeats, as a long-running program keeps them: their
  // memory is reused instead of being asked from the system again.
  RESULTS results;
  pugi::xml_document state;
  for (int i = 0; i < repeats; ++i) {
    RPC_CLIENT rpc;
    if (rpc.init("127.0.0.1", port) != 0 || rpc.get_results(results, true) != 0) return 1;
    rpc.close();
    if (!state.load_file(argv[2])) return 1;
  }
  results.clear();
  return 0;
}
