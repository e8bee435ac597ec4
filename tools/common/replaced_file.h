// A file written whole or not at all: its bytes go to a temporary file in the same folder,
// renamed over the file once all are written, so that a reader (a browser, pandas) never sees
// half a file and a failed write leaves the older file, or none, in place.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "text/status.h"

namespace collector::tools {

class ReplacedFile {
 public:
  // Opens the temporary file beside path; opened() says whether it could.
  explicit ReplacedFile(const std::string& path);
  // Removes the temporary file of a write that was not committed.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Ok, or the errno of a temporary file that could not be made.
  const Status& opened() const { return opened_; }
  // False once a write has failed; the errno is kept for commit().
  bool write(std::string_view bytes);
  // Closes the temporary file and renames it over path: ok, or the errno of the first call that
  // failed (the temporary file is then removed).
  Status commit();

 private:
  std::string path_;
  std::string temp_;
  FILE* file_ = nullptr;
  Status opened_;
  Status written_;
  bool renamed_ = false;
};

}  // namespace collector::tools
