// Socket waits and the timer signal on Linux; see socket_waits.h.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "platform/socket_waits.h"

namespace collector {

// Limits a socket's blocking calls and blocks SIGALRM in one thread from constructor to
// destructor, the old mask waiting in previous_, whose raw bytes must hold a sigset_t.
static_assert(sizeof(sigset_t) <= TimerSignalHeld::kSavedMaskBytes);

void limit_socket_waits(int socket, int seconds) {
  // Zero seconds would mean no limit at all.
  timeval limit{seconds, 0};
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

TimerSignalHeld::TimerSignalHeld() {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, reinterpret_cast<sigset_t*>(previous_));
}

TimerSignalHeld::~TimerSignalHeld() {
  // Restoring the whole old mask, not just unblocking SIGALRM, keeps it blocked if it already was.
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(previous_), nullptr);
}

}  // namespace collector
