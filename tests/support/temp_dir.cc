#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

namespace collector {

namespace {

// A new folder under the system's temporary folder (/tmp, or wine's own under wine); a name
// already taken is tried again with another.
std::string make_fresh_folder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("collector-test-" + std::to_string(random() % 1000000000));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate.generic_string();
  }
  return "";
}

}  // namespace

TempDir::TempDir(bool enter) : path_(make_fresh_folder()) {
  if (enter) {
    std::error_code error;
    previous_ = std::filesystem::current_path(error).string();
    std::filesystem::current_path(path_, error);
    if (error) previous_.clear();
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  if (!getenv("COLLECTOR_KEEP_TEST_DIRS")) std::filesystem::remove_all(path_, ignored);
}

}  // namespace collector
