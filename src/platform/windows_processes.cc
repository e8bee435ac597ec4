// Processes on Windows; see processes.h.
#include <windows.h>

#include "platform/processes.h"

namespace collector {

int64_t own_process_id() { return static_cast<int64_t>(GetCurrentProcessId()); }

// An id no process holds cannot be opened; one whose process has ended but is still held open
// by another process opens, and its handle is signalled.
bool process_gone(int64_t pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace collector
