// How a project's server names a task's output files in the project folder. Old servers name
// file i of task N "N_i"; BOINC 7.20.5's create_result puts a random number between the two,
// "N_r1647181096_i", so the same file has a name no probe can guess and is found in a listing.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace collector {

// The output files among the names of a folder listing that a 7.20.5 server named
// N_r<digits>_<digits>, each under the name an old server gives it (N_i), which is also the
// file's key in the tracking tables. Any other name is left out, whatever it looks like. Of two
// names for one key (a random number drawn twice for one task, which a server never does), the
// first in byte order is kept, so that the same folder always gives the same file.
std::map<std::string, std::string> randomized_output_names(const std::vector<std::string>& names);

}  // namespace collector
