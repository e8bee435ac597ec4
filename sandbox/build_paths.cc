// The folders of the build the sandbox runs the programs of. CMake gives them to this file
// alone, so that every other object is the same whatever folder a clone is built in.
#include <string>

#include "sandbox/project.h"

namespace collector {

std::string science_app_path() { return std::string(SANDBOX_PROGRAM_DIR) + "/science_app"; }

CollectorVersion collector_version() { return collector_version_from_bundle(SANDBOX_BUNDLE_DIR); }

}  // namespace collector
