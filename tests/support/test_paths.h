// Where the tests find the programs of their build and the files of the source tree, as absolute
// paths. CMake gives them to test_paths.cc alone, so that every other test object is the same
// whatever folder a clone is built in, and a compiler cache shares them between clones. A build
// that does not make a program (the Windows and portable builds) gives its path empty.
#pragma once

#include <string>

namespace collector {

// The source tree and its tests/fixtures folder.
std::string source_dir();
std::string fixtures_dir();

// The build folder and the programs the tests start.
std::string bin_dir();
std::string collector_program();
std::string gpu_detect_program();
std::string ingest_program();
std::string report_program();
// The stop points library the fault injection tests preload into the collector.
std::string stop_points_library();

// The Windows build whose programs the Linux tests run under wine (build-windows by default).
std::string windows_build_dir();

}  // namespace collector
