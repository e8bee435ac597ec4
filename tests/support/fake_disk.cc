/*
 * Keeps a disk in memory, as a map from path to bytes, and lets tests plan errors for chosen calls
 * and paths. Operations that can be made to fail ask failure_of once per step, since asking may
 * use up a planned failure. Append files hold no bytes of their own: they write into the same map,
 * so a test sees their effect at once.
 */
#include "support/fake_disk.h"

#include <cerrno>

namespace collector {

namespace {

// Refers to the disk and finds its file by path on each call, so the disk must outlive it.
class FakeAppendFile : public AppendFile {
 public:
  FakeAppendFile(FakeDisk& disk, std::string path) : disk_(disk), path_(std::move(path)) {}
  Status append_and_sync(std::string_view bytes) override {
    int error = disk_.failure_of(FakeDisk::Call::kAppend, path_);
    if (error != 0) {
      // With short_writes a failed append still leaves the first half, rounded down: 2 of 5 bytes.
      if (disk_.short_writes) disk_.files[path_].append(bytes.substr(0, bytes.size() / 2));
      return Status::from_errno(error);
    }
    disk_.files[path_].append(bytes);
    return Status();
  }
  Status truncate(int64_t length) override { return disk_.truncate(path_, length); }

 private:
  FakeDisk& disk_;
  std::string path_;
};

}  // namespace

// The first planned failure that fits wins, and an empty path fits every path. A positive
// remaining counts down with each hit, zero means used up, and a negative one never runs out. With
// remaining at 2, two calls fail and the third goes on to later entries.
int FakeDisk::failure_of(Call call, const std::string& path) {
  for (Failure& failure : failures_) {
    if (failure.call != call || (!failure.path.empty() && failure.path != path)) continue;
    if (failure.remaining == 0) continue;
    if (failure.remaining > 0) --failure.remaining;
    return failure.error;
  }
  return 0;
}

std::optional<double> FakeDisk::file_size(const std::string& path) {
  auto file = files.find(path);
  // The plan is asked before the file is looked for, so a call on a missing file uses up a planned
  // failure too.
  if (failure_of(Call::kFileSize, path) != 0 || file == files.end()) return std::nullopt;
  return static_cast<double>(file->second.size());
}

std::optional<double> FakeDisk::tree_size(const std::string& folder) {
  // Tree sizes are set by the test and not summed from files.
  auto size = tree_sizes.find(folder);
  if (failure_of(Call::kTreeSize, folder) != 0 || size == tree_sizes.end()) return std::nullopt;
  return size->second;
}

std::vector<std::string> FakeDisk::list(const std::string& folder) {
  // Recorded before the failure check, so a listing that fails is noted as well.
  listed.push_back(folder);
  std::vector<std::string> names;
  if (failure_of(Call::kList, folder) != 0) return names;
  std::string prefix = folder + "/";
  for (const auto& [path, bytes] : files) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = path.substr(prefix.size());
    // Only files directly in the folder count: for "a", the path "a/b" gives "b", while "a/c/d"
    // gives nothing, not even "c".
    if (rest.find('/') == std::string::npos) names.push_back(rest);
  }
  return names;
}

std::optional<std::string> FakeDisk::read_file(const std::string& path) {
  auto file = files.find(path);
  if (failure_of(Call::kRead, path) != 0 || file == files.end()) return std::nullopt;
  return file->second;
}

std::optional<std::string> FakeDisk::read_range(const std::string& path, int64_t offset,
                                                int64_t length) {
  auto file = files.find(path);
  if (failure_of(Call::kRead, path) != 0 || file == files.end()) return std::nullopt;
  // Reading at or past the end gives an empty string, not a failure; substr would throw for an
  // offset beyond the size. A range that runs over the end is shortened: offset 8 and length 5 in
  // a 10-byte file give 2 bytes.
  if (offset >= static_cast<int64_t>(file->second.size())) return std::string();
  return file->second.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
}

int64_t FakeDisk::length(const std::string& path) {
  auto file = files.find(path);
  // A missing file gives a negative errno, which keeps it apart from an empty one with length 0.
  return file == files.end() ? -ENOENT : static_cast<int64_t>(file->second.size());
}

Status FakeDisk::truncate(const std::string& path, int64_t length) {
  auto file = files.find(path);
  // Here a missing file is reported first and leaves the planned failures unspent.
  if (file == files.end()) return Status::from_errno(ENOENT);
  if (int error = failure_of(Call::kTruncate, path)) return Status::from_errno(error);
  file->second.resize(static_cast<size_t>(length));
  return Status();
}

Status FakeDisk::remove(const std::string& path) {
  return Status::from_errno(files.erase(path) != 0 ? 0 : ENOENT);
}

// Failures are looked up under the temporary path at each step, and the target changes only after
// all of them pass. Any failure erases the temporary entry, including the half written under
// short_writes.
DurableStatus FakeDisk::replace_file(const std::string& temp_path, const std::string& target_path,
                                     std::string_view content) {
  auto failed = [&](DurableStep step, int error) {
    files.erase(temp_path);
    return DurableStatus{step, Status::from_errno(error)};
  };
  if (int error = failure_of(Call::kCreate, temp_path)) return failed(DurableStep::kCreate, error);
  if (int error = failure_of(Call::kWrite, temp_path)) {
    if (short_writes) files[temp_path] = std::string(content.substr(0, content.size() / 2));
    return failed(DurableStep::kWrite, error);
  }
  if (int error = failure_of(Call::kSync, temp_path)) return failed(DurableStep::kSync, error);
  if (int error = failure_of(Call::kRename, temp_path)) return failed(DurableStep::kRename, error);
  files[target_path] = std::string(content);
  files.erase(temp_path);
  return DurableStatus{};
}

OpenedAppendFile FakeDisk::open_append(const std::string& path, bool truncate) {
  if (truncate) {
    files[path].clear();
  } else {
    // Indexing the map creates an empty file if there is none and keeps existing bytes.
    files[path];
  }
  return OpenedAppendFile{std::make_unique<FakeAppendFile>(*this, path), Status()};
}

Status FakeDisk::check_appendable(const std::string& path) {
  int error = failure_of(Call::kCreate, path);
  if (error != 0) return Status::from_errno(error);
  // Success has a side effect: a missing file now exists, empty.
  files[path];
  return Status();
}

}  // namespace collector
