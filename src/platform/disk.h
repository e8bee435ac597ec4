// The seam between the collector and the file system: every file the collector measures, lists,
// reads, replaces or appends to goes through this interface, so that a test can run on an
// in-memory disk that fails any call on demand (a full disk, a permission error, a short write).
// Sizes are bytes as doubles, as libboinc measures them. A call that can fail returns a Status:
// the errno of the failed step with strerror's text for it. length alone returns -errno, a
// negative size its callers tell from a length with one comparison.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/status.h"

namespace collector {

// The steps of one durable replacement, in the order they run.
enum class DurableStep { kNone, kCreate, kWrite, kSync, kClose, kRename };

struct [[nodiscard]] DurableStatus {
  DurableStep failed_step = DurableStep::kNone;  // kNone when the target was replaced
  Status status;  // the failed step's error; never ok when a step failed
  bool ok() const { return failed_step == DurableStep::kNone; }
};

// A file opened for appending: what is appended reaches the file, its buffers flushed and the
// file synced, before the call returns. Nothing is held back in a buffer of the file: after a
// failed append the file holds at most a part of those bytes, which truncate can cut away.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Fails with the errno of the failed step (ENOSPC for a short write that set none).
  virtual Status append_and_sync(std::string_view bytes) = 0;
  // Cuts the file to length bytes; later appends go after them.
  virtual Status truncate(int64_t length) = 0;
};

// The outcome of opening a file for appending: the file, or no file and the open's failure.
struct [[nodiscard]] OpenedAppendFile {
  std::unique_ptr<AppendFile> file;
  Status status;
};

class Disk {
 public:
  virtual ~Disk() = default;

  // The size of a file, or nothing when it cannot be measured (absent, not readable).
  virtual std::optional<double> file_size(const std::string& path) = 0;
  // The bytes of the files of a folder tree, as libboinc's dir_size counts them; nothing when the
  // folder cannot be read.
  virtual std::optional<double> tree_size(const std::string& folder) = 0;
  // Whether stat finds the path.
  virtual bool exists(const std::string& path) = 0;
  // The names in a folder ("." and ".." left out); empty when it cannot be read.
  virtual std::vector<std::string> list(const std::string& folder) = 0;
  // The whole content of a file, or nothing when it cannot be opened or read.
  virtual std::optional<std::string> read_file(const std::string& path) = 0;
  // The whole content of a file, read into text over what it held: its memory is reused, so a
  // large file read at every cycle is not allocated and cleared anew each time. Returns whether
  // the file was read; text is unspecified when it was not.
  virtual bool read_file_into(const std::string& path, std::string& text) {
    std::optional<std::string> read = read_file(path);
    if (!read) return false;
    text = std::move(*read);
    return true;
  }
  // Up to length bytes from offset; nothing when they cannot be read.
  virtual std::optional<std::string> read_range(const std::string& path, int64_t offset,
                                                int64_t length) = 0;
  // The size of a file as stat gives it, or -errno when it cannot be found.
  virtual int64_t length(const std::string& path) = 0;
  // Cuts a file to length bytes.
  virtual Status truncate(const std::string& path, int64_t length) = 0;
  // Removes a file.
  virtual Status remove(const std::string& path) = 0;
  // The process's working folder, empty when it cannot be read.
  virtual std::string working_dir() = 0;

  // Crash-safe replacement of a whole file: content goes to temp_path (created or truncated),
  // is synced, and is renamed over target_path, so that the target holds either its whole old
  // content or the whole new one whenever the process or the machine stops. temp_path must be
  // on the target's file system, best in the same folder. On failure the target is untouched and
  // the temporary file removed. A failed sync of the folder after the rename is not a failure.
  virtual DurableStatus replace_file(const std::string& temp_path, const std::string& target_path,
                                     std::string_view content) = 0;

  // Opens a file for appending: truncated first when truncate is set, created when absent.
  // A failed open gives no file and BOINC's status for it (ERR_FOPEN).
  virtual OpenedAppendFile open_append(const std::string& path, bool truncate) = 0;
  // Opens a file for appending, created when absent, and closes it again: whether it can be
  // written, with the open's own errno when it cannot.
  virtual Status check_appendable(const std::string& path) = 0;
};

}  // namespace collector
