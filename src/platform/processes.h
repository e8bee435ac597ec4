// Process ids as the cache's temporary files carry them: this process's own, and whether the
// process that wrote a file is gone (so that its leftover may be removed).
#pragma once

#include <cstdint>

namespace collector {

int64_t own_process_id();
// True only when the system says no such process runs: a process that cannot be examined (it
// belongs to another user, say) counts as running.
bool process_gone(int64_t pid);

}  // namespace collector
