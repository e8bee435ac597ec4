// The collector's whole life in one call: start-up, the cycles, the end of the run.
#pragma once

#include "platform/disk.h"
#include "platform/platform.h"

namespace collector {

// Returns the process exit status (under a real BOINC runtime the end of the run exits inside
// boinc_finish and never returns). "-h" or "--help" prints the usage text and returns 0 before
// anything else; a standalone start refused by its checks says why on the terminal and returns
// kRefusedStart, having written nothing.
int collector_main(Platform& platform, Disk& disk, int argc, const char* const* argv);

}  // namespace collector
