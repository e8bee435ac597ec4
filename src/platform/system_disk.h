// The real disk, on Linux and on Windows: libboinc's measures (file_size, dir_size), stdio, and
// the file calls whose form differs between the two (file_calls.h).
#pragma once

#include "platform/disk.h"

namespace collector {

class SystemDisk : public Disk {
 public:
  std::optional<double> file_size(const std::string& path) override;
  std::optional<double> tree_size(const std::string& folder) override;
  bool exists(const std::string& path) override;
  std::vector<std::string> list(const std::string& folder) override;
  std::optional<std::string> read_file(const std::string& path) override;
  bool read_file_into(const std::string& path, std::string& text) override;
  std::optional<std::string> read_range(const std::string& path, int64_t offset,
                                        int64_t length) override;
  int64_t length(const std::string& path) override;
  Status truncate(const std::string& path, int64_t length) override;
  Status remove(const std::string& path) override;
  std::string working_dir() override;
  DurableStatus replace_file(const std::string& temp_path, const std::string& target_path,
                             std::string_view content) override;
  OpenedAppendFile open_append(const std::string& path, bool truncate) override;
  Status check_appendable(const std::string& path) override;
};

}  // namespace collector
