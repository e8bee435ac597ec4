/*
 * Hands out paths fixed at compile time: each function turns a macro, which the build must define
 * as a string, into a new std::string, so nothing is looked up when a test runs.
 */
#include "support/test_paths.h"

namespace collector {

std::string source_dir() { return COLLECTOR_SOURCE_DIR; }
std::string fixtures_dir() { return COLLECTOR_FIXTURES; }

std::string bin_dir() { return COLLECTOR_BIN_DIR; }
std::string collector_program() { return COLLECTOR_BINARY; }
std::string gpu_detect_program() { return GPU_DETECT_BINARY; }
std::string ingest_program() { return INGEST_BINARY; }
std::string report_program() { return REPORT_BINARY; }
std::string stop_points_library() { return STOP_POINTS_LIBRARY; }

std::string windows_build_dir() { return COLLECTOR_WINDOWS_BUILD_DIR; }

}  // namespace collector
