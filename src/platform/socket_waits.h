// What one conversation with the client needs of the system around its socket: a limit on the
// waits for the peer, and, where the BOINC runtime ticks with a timer signal, that signal held
// off while the conversation lasts.
#pragma once

namespace collector {

// Sets the socket's send and receive waits to seconds: an expired wait fails the call waiting.
void limit_socket_waits(int socket, int seconds);

// On Linux the runtime's timer raises SIGALRM ten times a second; a tick that lands in recv()
// makes libboinc give up the reply with a read error. Holding the signal blocked in this thread
// for the life of this object lets the tick wait until the connection is closed. On Windows the
// runtime's timer is a thread of its own and nothing needs holding.
class TimerSignalHeld {
 public:
  TimerSignalHeld();
  ~TimerSignalHeld();
  TimerSignalHeld(const TimerSignalHeld&) = delete;
  TimerSignalHeld& operator=(const TimerSignalHeld&) = delete;

  // Room for the thread's signal mask as it was before (a sigset_t on Linux), kept here so that
  // no system header leaks into the callers.
  static constexpr unsigned kSavedMaskBytes = 128;

 private:
  alignas(8) unsigned char previous_[kSavedMaskBytes];
};

}  // namespace collector
