// Writing the report page to its file: through a temporary file in the same folder renamed
// over the old page, so that a browser or a web server never sees half a page.
#pragma once

#include <string>

namespace collector::report {

// False, with a one-line reason in error, when the page could not be written whole.
bool write_page_file(const std::string& path, const std::string& page, std::string* error);

}  // namespace collector::report
