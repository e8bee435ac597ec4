// Where the observed BOINC client keeps its files: its data directory, worked out from the
// collector's own slot directory, and each project's directory under it; and the pruning of
// input files that have vanished from the File table. Paths are texts with "/" separators.
#pragma once

#include <string>

#include "platform/disk.h"
#include "store/tracking_tables.h"

namespace collector {

// The client's data directory for a slot directory two levels below it: backslashes become
// slashes, then the text is cut at its last slash twice (a cut that finds no slash keeps the
// text). /var/lib/boinc/slots/0 gives /var/lib/boinc.
std::string derive_boinc_dir(const std::string& working_dir);

// The folder holding the client's slot folders when the collector runs in one of them: the
// parent of the working folder (backslashes read as slashes); empty when there is none.
std::string parent_of_slot(const std::string& working_dir);

// The folder where the client keeps a project's files: boinc_dir + "/projects/" + the master URL
// escaped as the client itself escapes it. Empty, meaning no directory, when the URL names no
// host (an empty URL, or nothing but a scheme).
std::string project_directory(const std::string& boinc_dir, const std::string& master_url);

// Removes from File every path that the disk can no longer find.
void prune_file_table(Disk& disk, TrackingState& tables);

}  // namespace collector
