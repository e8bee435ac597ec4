// The scan keeps its historical quirk: once an option took the next word as its value, the
// remaining option tests of the same pass look at that value word, so "-p -c 30" sets the port
// from "-c" (0) and then reads "-c 30" as the period. Deployed work units rely on the command
// lines they were given, so the quirk stays.
#include "run/command_line.h"

#include <cstdlib>
#include <cstring>

#include "text/text.h"

namespace collector {

void parse_command_line(int argc, const char* const* argv, RunSettings& settings) {
  enum Option { kPort, kPeriod, kCount, kCredit, kDir };
  static const char* const kOptionWords[] = {"-p", "-c", "-n", "-g", "-t"};
  int cursor = 0;
  for (int word = 0; word < argc; ++word) {
    if (strcmp(argv[word], "-a") == 0) settings.all_tasks = true;
  }
  while (cursor < argc) {
    for (int option = kPort; option <= kDir; ++option) {
      if (cursor >= argc || strcmp(argv[cursor], kOptionWords[option]) != 0) continue;
      if (cursor + 1 >= argc) break;  // no value word: the option is ignored
      ++cursor;
      const char* value = argv[cursor];
      switch (option) {
        case kPort:
          settings.gui_rpc_port = parse_int32(value);
          break;
        case kPeriod:
          settings.cycle_period = parse_int32(value);
          break;
        case kCount:
          settings.cycle_target = parse_int32(value);
          break;
        case kCredit:
          settings.credit_per_cycle = atof(value);
          break;
        case kDir:
          settings.boinc_dir = value;
          settings.standalone = true;
          break;
      }
    }
    ++cursor;
  }
}

}  // namespace collector
