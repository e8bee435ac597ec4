// The few file calls whose form differs between Linux and Windows, under one name each, so that
// the real disk is one piece of code on both: syncing a file, replacing a file by another one in
// a single step, making a rename durable, reading at an offset and cutting an open file.
// Statuses are errno values (0 for success).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace collector {

// Pushes the file's written bytes to the device.
int sync_stream(FILE* file);
// Renames from over to, replacing to when it exists, in one step: to names either file whole.
int replace_path(const std::string& from, const std::string& to);
// Makes a rename done in path's folder survive a power cut (where the system needs a separate
// step for that); errors are not reported, the content is already safe.
void sync_folder_of(const std::string& path);
// Up to length bytes of the file from offset (binary), or nothing when they cannot be read.
std::optional<std::string> read_at(const std::string& path, int64_t offset, int64_t length);
// Cuts an open file to length bytes and puts its position at the new end.
int truncate_stream(FILE* file, int64_t length);
// Cuts a file to length bytes.
int truncate_path(const std::string& path, int64_t length);
// The process's working folder, empty when it cannot be read.
std::string current_folder();

}  // namespace collector
