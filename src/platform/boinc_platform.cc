// The real platform's common part; see boinc_platform.h.
#include "platform/boinc_platform.h"

#include "boinc_api.h"
#include "platform/cpu_clock.h"
#include "platform/program_launch.h"
#include "platform/standard_error.h"

namespace collector {

// Null when no stream was kept; the stderr that terminal() falls back on is not stored here, so it
// stays open.
BoincPlatform::~BoincPlatform() {
  if (terminal_ != nullptr) fclose(terminal_);
}

int BoincPlatform::boinc_init() {
  // A repeated call keeps the first stream: taking another would leak it and, with stderr already
  // redirected, could point at the log.
  if (terminal_ == nullptr) terminal_ = keep_standard_error();
  return ::boinc_init();
}

void BoincPlatform::get_init_data(APP_INIT_DATA& data) { boinc_get_init_data(data); }
void BoincPlatform::fraction_done(double fraction) { boinc_fraction_done(fraction); }
void BoincPlatform::checkpoint_completed() { boinc_checkpoint_completed(); }
// boinc_finish ends the process, so callers must have written their results before this.
void BoincPlatform::finish(int status) { boinc_finish(status); }

std::string BoincPlatform::msg_prefix() {
  char buffer[256];
  boinc_msg_prefix(buffer, sizeof buffer);
  return buffer;
}

FILE* BoincPlatform::diagnostics() { return stderr; }
FILE* BoincPlatform::terminal() { return terminal_ != nullptr ? terminal_ : stderr; }

int BoincPlatform::measure_cpu_mhz() {
  // The qualification is needed: the member of the same name hides the free function.
  return collector::measure_cpu_mhz(machine_clock_counters());
}

void BoincPlatform::run_gpu_detect() {
  // Neither its exit status nor its absence matters: the survey reads whatever coproc.txt it left.
  run_program_and_wait(resolve_program_path(kGpuDetectProgram));
}

}  // namespace collector
