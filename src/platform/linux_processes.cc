// Processes on Linux; see processes.h.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/processes.h"

namespace collector {

int64_t own_process_id() { return static_cast<int64_t>(getpid()); }

bool process_gone(int64_t pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace collector
