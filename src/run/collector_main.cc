#include "run/collector_main.h"

#include <cstdio>
#include <memory>

#include "run/collector.h"
#include "run/command_line.h"
#include "run/cycle_driver.h"
#include "run/end_of_run.h"
#include "run/standalone_checks.h"
#include "run/startup.h"

namespace collector {

int collector_main(Platform& platform, Disk& disk, int argc, const char* const* argv) {
  if (asks_for_help(argc, argv)) {
    fputs(kUsage, stdout);
    return 0;
  }
  Status ready = check_standalone_start(disk, argc, argv);
  if (!ready.ok()) {
    say(platform, "%s", ready.message().c_str());
    return kRefusedStart;
  }
  // The client's answers hold large records (HOST_INFO alone is tens of KiB): keep them off the
  // stack.
  auto c = std::make_unique<Collector>(platform, disk);
  int status = start_up(*c, argc, argv);
  if (status != kStartedUp) return status;
  run_cycles(*c);
  return end_of_run(*c);
}

}  // namespace collector
