// Socket waits on Windows; see socket_waits.h. Winsock takes the wait as a DWORD of milliseconds
// where POSIX takes a timeval.
#include <winsock2.h>

#include "platform/socket_waits.h"

namespace collector {

void limit_socket_waits(int socket, int seconds) {
  const DWORD limit_ms = static_cast<DWORD>(seconds) * 1000;
  const char* limit = reinterpret_cast<const char*>(&limit_ms);
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_RCVTIMEO, limit, sizeof limit_ms);
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_SNDTIMEO, limit, sizeof limit_ms);
}

TimerSignalHeld::TimerSignalHeld() : previous_{} {}
TimerSignalHeld::~TimerSignalHeld() = default;

}  // namespace collector
