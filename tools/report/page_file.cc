#include "tools/report/page_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace collector::report {

bool write_page_file(const std::string& path, const std::string& page, std::string* error) {
  std::string temp = path + ".tmp" + std::to_string(getpid());
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    *error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  bool written = std::fwrite(page.data(), 1, page.size(), f) == page.size();
  int saved = errno;
  if (std::fclose(f) != 0 && written) written = false, saved = errno;
  if (written && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (written) saved = errno;
  std::remove(temp.c_str());
  *error = "cannot write " + path + ": " + std::strerror(saved);
  return false;
}

}  // namespace collector::report
