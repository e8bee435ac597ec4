// collector_report: draws the database collector_ingest fills as one self-contained HTML page.
//   collector_report --db FILE.sqlite --html report.html
//   collector_report --db mysql://USER@HOST[:PORT]/DATABASE [--defaults-file FILE] --html
//   report.html
// Exit status 0 when the page is written, 2 for a usage error or a database it cannot read,
// 1 when the page cannot be written.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "text/usage.h"
#include "tools/common/mariadb_url.h"
#include "tools/report/page_file.h"
#include "tools/report/report_data.h"
#include "tools/report/report_page.h"

namespace {

constexpr const char* kProgram = "collector_report";
constexpr const char* kUsage =
    "usage: collector_report --db FILE.sqlite|mysql://USER@HOST[:PORT]/DATABASE "
    "[--defaults-file FILE] --html report.html\n"
    "Draws the database collector_ingest fills as one self-contained HTML page.\n"
    "--db names a SQLite file, or a MariaDB database: mysql://USER@HOST[:PORT]/DATABASE, or\n"
    "mysql://USER@localhost/DATABASE?socket=PATH. The URL holds no password: it comes from the\n"
    "group [client] of the option file --defaults-file names, or else of MariaDB's clients'\n"
    "own (~/.my.cnf).\n"
    "Exit status: 0 the page written, 1 the page cannot be written, 2 a usage error or a\n"
    "database it cannot read.\n";

}  // namespace

// Works in three stages: the command line is checked before a database is opened, the data is
// loaded whole before the page is drawn, and the file is written last. A run that fails while
// loading therefore leaves an existing page as it was.
int main(int argc, char** argv) {
  // Help has to be looked for before the loop, which would reject it as an unknown option.
  if (collector::asks_for_help(argc, argv)) return collector::print_help(kUsage);
  std::string db_argument, html_path, defaults_file;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Points at the string the option fills, so that taking the value is written once for all
    // three. An option given twice keeps its last value.
    std::string* value = option == "--db"              ? &db_argument
                         : option == "--html"          ? &html_path
                         : option == "--defaults-file" ? &defaults_file
                                                       : nullptr;
    if (!value) return collector::usage_error(kProgram, "unknown option " + option, kUsage);
    // The next argument is taken as the value whatever it looks like; this check only catches an
    // option that stands last.
    if (i + 1 >= argc) return collector::usage_error(kProgram, option + " needs a file", kUsage);
    *value = argv[++i];
  }
  // An option given with an empty value counts as missing too.
  if (db_argument.empty() || html_path.empty()) {
    return collector::usage_error(kProgram, "--db and --html are both needed", kUsage);
  }
  // Checked after the loop because the options may come in either order, and --db may not have
  // been read yet when --defaults-file is.
  if (!defaults_file.empty() && !collector::mariadb::is_mariadb_url(db_argument)) {
    return collector::usage_error(kProgram, "--defaults-file is for a mysql:// database", kUsage);
  }

  collector::report::ReportData data;
  std::string error;
  if (!collector::report::load_report_data(db_argument, defaults_file, &data, &error)) {
    std::fprintf(stderr, "collector_report: %s\n", error.c_str());
    return 2;
  }
  // The clock is read after loading, so the time shown is that of drawing the page, not of
  // starting the program.
  collector::report::PageHeader header{db_argument, static_cast<int64_t>(std::time(nullptr))};
  if (!collector::report::write_page_file(
          html_path, collector::report::render_report_page(data, header), &error)) {
    std::fprintf(stderr, "collector_report: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
