// Whole-file reads and writes, for the sandbox's seeded files and for exact comparisons in tests.
#pragma once

#include <string>

namespace collector {

// The file's bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

}  // namespace collector
