// What a standalone run (-t) checks before anything else happens, since a person typed its command
// at a terminal: the values given, the client's data folder and the working folder the run writes
// in. A refusal is one line that names what is wrong; the collector then exits with
// kRefusedStart, having written nothing. Under a BOINC client none of this runs.
#pragma once

#include "platform/disk.h"
#include "text/status.h"

namespace collector {

// The exit status of a standalone start that was refused.
constexpr int kRefusedStart = 2;

// The first thing refused, in the words the terminal shows (without the program's name); ok when
// the run may start, and at once for a run under a client (no -t). Only when everything else is
// right is stderr.txt opened (and created) in the working folder, as BOINC's runtime is about to
// open it, to learn whether the folder takes files.
Status check_standalone_start(Disk& disk, int argc, const char* const* argv);

}  // namespace collector
