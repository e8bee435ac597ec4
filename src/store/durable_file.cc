// The rename is the C library's own: boinc_rename falls back to running "mv" through the shell
// and retries for seconds, which is neither atomic across file systems nor quick to fail, and
// leaves no meaningful errno for the caller.
#include "store/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "filesys.h"

namespace collector {

namespace {

// What a failing disk reports when a test makes a step fail.
constexpr int kInjectedError = EIO;

bool injected(const InjectedFault& fault, DurableStep step) { return fault.step == step; }

// Makes the rename itself durable; the content is already safe, so errors are not reported.
void sync_folder_of(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

DurableStatus failed(DurableStep step, int error) {
  return DurableStatus{step, error != 0 ? error : kInjectedError};
}

}  // namespace

DurableStatus replace_file(const std::string& temp_path, const std::string& target_path,
                           std::string_view content, InjectedFault fault) {
  if (injected(fault, DurableStep::kCreate) && !fault.crash) {
    return failed(DurableStep::kCreate, 0);
  }
  FILE* temp = boinc_fopen(temp_path.c_str(), "wb");
  if (temp == nullptr) return failed(DurableStep::kCreate, errno);
  if (injected(fault, DurableStep::kCreate)) {  // died just after creating it: left empty
    fclose(temp);
    return failed(DurableStep::kCreate, 0);
  }

  auto abandon = [&](DurableStep step, int error) {
    if (temp != nullptr) fclose(temp);
    if (!fault.crash) unlink(temp_path.c_str());
    return failed(step, error);
  };

  if (injected(fault, DurableStep::kWrite)) {
    fwrite(content.data(), 1, content.size() / 2, temp);
    fflush(temp);
    return abandon(DurableStep::kWrite, 0);
  }
  if (fwrite(content.data(), 1, content.size(), temp) != content.size()) {
    return abandon(DurableStep::kWrite, errno);
  }

  if (injected(fault, DurableStep::kSync)) {
    if (fault.crash) fflush(temp);
    return abandon(DurableStep::kSync, 0);
  }
  if (fflush(temp) != 0 || fsync(fileno(temp)) != 0) return abandon(DurableStep::kSync, errno);

  int closed = fclose(temp);
  temp = nullptr;
  if (injected(fault, DurableStep::kClose)) return abandon(DurableStep::kClose, 0);
  if (closed != 0) return abandon(DurableStep::kClose, errno);

  if (injected(fault, DurableStep::kRename)) return abandon(DurableStep::kRename, 0);
  if (rename(temp_path.c_str(), target_path.c_str()) != 0) {
    int error = errno;
    return abandon(DurableStep::kRename, error);
  }
  sync_folder_of(target_path);
  return DurableStatus{};
}

}  // namespace collector
