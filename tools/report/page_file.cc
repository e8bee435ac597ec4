#include "tools/report/page_file.h"

#include "tools/common/replaced_file.h"

namespace collector::report {

bool write_page_file(const std::string& path, const std::string& page, std::string* error) {
  tools::ReplacedFile file(path);
  // The page goes in under a temporary name beside it; the person asked for the page's own.
  if (!file.opened().ok()) {
    *error = "cannot write " + path + ": " + file.opened().message();
    return false;
  }
  file.write(page);
  if (Status committed = file.commit(); !committed.ok()) {
    *error = "cannot write " + path + ": " + committed.message();
    return false;
  }
  return true;
}

}  // namespace collector::report
