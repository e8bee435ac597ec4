#include "tools/report/page_file.h"

#include <cstring>

#include "tools/common/replaced_file.h"

namespace collector::report {

bool write_page_file(const std::string& path, const std::string& page, std::string* error) {
  tools::ReplacedFile file(path);
  if (file.open_error()) {
    *error = "cannot write " + file.temp_path() + ": " + std::strerror(file.open_error());
    return false;
  }
  file.write(page);
  if (int failed = file.commit()) {
    *error = "cannot write " + path + ": " + std::strerror(failed);
    return false;
  }
  return true;
}

}  // namespace collector::report
