// An in-memory disk for tests: files are byte strings under their paths, folders are known by
// the files under them, and any call can be made to fail on demand, with the errno a real disk
// would give (a full disk, a permission error) or as a short write that stops half-way.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace collector {

class FakeDisk : public Disk {
 public:
  // The calls a test can make fail.
  enum class Call {
    kFileSize,
    kTreeSize,
    kRead,
    kList,
    kCreate,
    kWrite,
    kSync,
    kRename,
    kAppend,
    kTruncate
  };

  struct Failure {
    Call call;
    std::string path;    // the exact path the call is made on ("" for any path)
    int error;           // the errno the call fails with
    int remaining = -1;  // calls that still fail; -1 for all of them
  };

  // Makes the matching calls fail from now on.
  void fail(Call call, const std::string& path, int error, int times = -1) {
    failures_.push_back(Failure{call, path, error, times});
  }
  // Writes of a replacement or an append stop after half of their bytes, as on a full disk.
  bool short_writes = false;

  // Files and their bytes; tests read and set them directly.
  std::map<std::string, std::string> files;
  // Sizes of folder trees, for tree_size.
  std::map<std::string, double> tree_sizes;
  // The folders list was called on, one entry per call, failed calls too.
  std::vector<std::string> listed;
  std::string cwd = "/work/slots/0";

  std::optional<double> file_size(const std::string& path) override;
  std::optional<double> tree_size(const std::string& folder) override;
  bool exists(const std::string& path) override { return files.count(path) != 0; }
  std::vector<std::string> list(const std::string& folder) override;
  std::optional<std::string> read_file(const std::string& path) override;
  std::optional<std::string> read_range(const std::string& path, int64_t offset,
                                        int64_t length) override;
  int64_t length(const std::string& path) override;
  Status truncate(const std::string& path, int64_t length) override;
  Status remove(const std::string& path) override;
  std::string working_dir() override { return cwd; }
  DurableStatus replace_file(const std::string& temp_path, const std::string& target_path,
                             std::string_view content) override;
  OpenedAppendFile open_append(const std::string& path, bool truncate) override;
  // Fails as kCreate fails on the path; creates the file otherwise.
  Status check_appendable(const std::string& path) override;

  // The errno of a failure armed for this call on this path, or 0; counts the call.
  int failure_of(Call call, const std::string& path);

 private:
  std::vector<Failure> failures_;
};

}  // namespace collector
