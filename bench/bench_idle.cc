// The floor of the time between cycles: a process that only starts the BOINC runtime and sleeps
// the way the collector does (to an absolute deadline, resumed after each of the runtime's ten
// alarms a second), then finishes. The benchmark takes its CPU time as the runtime's own price.
//
//   bench_idle SECONDS
#include <time.h>

#include <cerrno>
#include <cstdlib>

#include "boinc_api.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (boinc_init() != 0) return 1;
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += atoi(argv[1]);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  boinc_finish(0);
  return 0;
}
