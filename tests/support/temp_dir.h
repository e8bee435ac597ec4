// A fresh temporary folder for one test, made the working directory while the test runs (each
// test runs in its own process under CTest) and removed afterwards.
#pragma once

#include <string>

#include "sandbox/file_text.h"

namespace collector {

class TempDir {
 public:
  // When enter is true the folder becomes the working directory until destruction.
  explicit TempDir(bool enter = true);
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace collector
