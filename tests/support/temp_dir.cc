#include "support/temp_dir.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

namespace collector {

TempDir::TempDir(bool enter) {
  char pattern[] = "/tmp/collector-test-XXXXXX";
  char* made = mkdtemp(pattern);
  path_ = made ? made : "";
  if (enter) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
    if (chdir(path_.c_str()) != 0) previous_.clear();
  }
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
  }
  if (!getenv("COLLECTOR_KEEP_TEST_DIRS")) {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
}

}  // namespace collector
