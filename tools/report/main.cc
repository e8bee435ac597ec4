// collector_report: draws the database collector_ingest fills as one self-contained HTML page.
//   collector_report --db FILE.sqlite --html report.html
// Exit status 0 when the page is written, 2 for a usage error or a database it cannot read,
// 1 when the page cannot be written.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/report/page_file.h"
#include "tools/report/report_data.h"
#include "tools/report/report_page.h"

namespace {

const char* const kUsage = "usage: collector_report --db FILE.sqlite --html report.html";

int usage_error(const std::string& why) {
  std::fprintf(stderr, "collector_report: %s (%s)\n", why.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string db_path, html_path;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option != "--db" && option != "--html") return usage_error("unknown option " + option);
    if (i + 1 >= argc) return usage_error(option + " needs a file name");
    (option == "--db" ? db_path : html_path) = argv[++i];
  }
  if (db_path.empty() || html_path.empty()) return usage_error("--db and --html are both needed");

  collector::report::ReportData data;
  std::string error;
  if (!collector::report::load_report_data(db_path, &data, &error)) {
    std::fprintf(stderr, "collector_report: %s\n", error.c_str());
    return 2;
  }
  if (!collector::report::write_page_file(html_path, collector::report::render_report_page(data),
                                          &error)) {
    std::fprintf(stderr, "collector_report: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
