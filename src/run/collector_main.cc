#include "run/collector_main.h"

#include <memory>

#include "run/collector.h"
#include "run/cycle_driver.h"
#include "run/end_of_run.h"
#include "run/startup.h"

namespace collector {

int collector_main(Platform& platform, Disk& disk, int argc, const char* const* argv) {
  // The client's answers hold large records (HOST_INFO alone is tens of KiB): keep them off the
  // stack.
  auto c = std::make_unique<Collector>(platform, disk);
  int status = start_up(*c, argc, argv);
  if (status != kStartedUp) return status;
  run_cycles(*c);
  end_of_run(*c);
  return 0;
}

}  // namespace collector
