// collector_ingest: loads collector "out" files into a SQLite database, and writes its tables as
// CSV. Exit status: 0 when everything given was loaded, 1 when some file or line was rejected or
// a file failed to load (the rest is loaded), 2 for a wrong command line or a database that
// cannot be opened. With --accept-damaged, damaged lines and files that are no out files are
// still reported but leave the status 0: a project server's assimilator then fails a result only
// when its file could not be written into the database.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "text/usage.h"
#include "tools/ingest/csv_export.h"
#include "tools/ingest/database.h"
#include "tools/ingest/file_loader.h"

namespace {

using collector::ingest::LoadReport;

constexpr const char* kProgram = "collector_ingest";
constexpr const char* kUsage =
    "usage: collector_ingest --db FILE.sqlite [--csv DIR] [--accept-damaged] [PATH...]\n"
    "Loads the collector's out files into a SQLite database (made if missing); a file loaded\n"
    "before adds nothing.\n"
    "  PATH   an out file, or a folder searched for them (as a project's upload tree)\n"
    "  --csv  write each table of the database as DIR/<table>.csv after loading\n"
    "  --accept-damaged  exit status 0 for damaged lines and files that are no out files\n"
    "Exit status: 0 all loaded, 1 a file or line rejected (the rest loaded), 2 a usage error\n"
    "or a database that cannot be opened.\n";

// The files to load, each folder's in name order so that a batch loads the same way each time.
void collect_files(const std::string& path, std::vector<std::string>& files, int& rejected) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (fs::is_regular_file(status)) {
    files.push_back(fs::absolute(path).lexically_normal().string());
    return;
  }
  if (!fs::is_directory(status)) {
    fprintf(stderr, "%s: no such file or folder\n", path.c_str());
    ++rejected;
    return;
  }
  std::vector<std::string> found;
  fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (walk->is_regular_file(error)) {
      found.push_back(fs::absolute(walk->path()).lexically_normal().string());
    }
  }
  if (error) {
    fprintf(stderr, "%s: %s\n", path.c_str(), error.message().c_str());
    ++rejected;
  }
  std::sort(found.begin(), found.end());
  files.insert(files.end(), found.begin(), found.end());
}

// Says how the file's load went; false when it counts against the exit status.
bool tell_load(const std::string& file, const LoadReport& report, bool accept_damaged) {
  for (const std::string& problem : report.problems) {
    fprintf(stderr, "%s:%s\n", file.c_str(), problem.c_str());
  }
  if (report.rejected > report.problems.size()) {
    fprintf(stderr, "%s: %llu more damaged lines\n", file.c_str(),
            static_cast<unsigned long long>(report.rejected - report.problems.size()));
  }
  switch (report.outcome) {
    case LoadReport::Outcome::kLoaded:
      printf("%s: loaded lines %llu to %llu, %llu rejected", file.c_str(),
             static_cast<unsigned long long>(report.first_line),
             static_cast<unsigned long long>(report.last_line),
             static_cast<unsigned long long>(report.rejected));
      // No damage: the copy was taken while the collector wrote them.
      if (report.deferred_first > 0) {
        printf(
            ", lines %llu to %llu deferred (a task's records cut short at the end wait for a "
            "longer copy)",
            static_cast<unsigned long long>(report.deferred_first),
            static_cast<unsigned long long>(report.deferred_last));
      }
      printf("\n");
      break;
    case LoadReport::Outcome::kUnchanged:
      printf("%s: already loaded\n", file.c_str());
      break;
    case LoadReport::Outcome::kNotOutFile:
      fprintf(stderr, "%s: not an out file: %s\n", file.c_str(), report.error.c_str());
      break;
    case LoadReport::Outcome::kFailed:
      fprintf(stderr, "%s: not loaded: %s\n", file.c_str(), report.error.c_str());
      break;
  }
  return report.outcome != LoadReport::Outcome::kFailed &&
         (accept_damaged ||
          (report.rejected == 0 && report.outcome != LoadReport::Outcome::kNotOutFile));
}

}  // namespace

int main(int argc, char** argv) {
  std::string db_path, csv_dir;
  std::vector<std::string> paths;
  bool accept_damaged = false;
  if (collector::asks_for_help(argc, argv)) return collector::print_help(kUsage);
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--accept-damaged") {
      accept_damaged = true;
    } else if (arg == "--db" || arg == "--csv") {
      if (i + 1 >= argc) {
        return collector::usage_error(
            kProgram, arg == "--db" ? "--db needs a file" : "--csv needs a folder", kUsage);
      }
      (arg == "--db" ? db_path : csv_dir) = argv[++i];
    } else if (!arg.empty() && arg[0] == '-') {
      return collector::usage_error(kProgram, "unknown option " + arg, kUsage);
    } else {
      paths.push_back(arg);
    }
  }
  if (db_path.empty())
    return collector::usage_error(kProgram, "--db FILE.sqlite is needed", kUsage);
  if (paths.empty() && csv_dir.empty()) {
    return collector::usage_error(kProgram, "nothing to load", kUsage);
  }

  if (collector::Status set = collector::ingest::keep_savepoint_journals_in_memory(); !set.ok()) {
    fprintf(stderr, "collector_ingest: %s\n", set.message().c_str());
  }
  std::string error;
  std::optional<collector::ingest::Database> db =
      collector::ingest::Database::open(db_path, &error);
  if (!db) {
    fprintf(stderr, "collector_ingest: %s: %s\n", db_path.c_str(), error.c_str());
    return 2;
  }

  int rejected = 0;
  std::vector<std::string> files;
  for (const std::string& path : paths) collect_files(path, files, rejected);
  collector::ingest::BatchLoader batch(*db);
  auto tell = [&](const std::vector<collector::ingest::Loaded>& done) {
    for (const collector::ingest::Loaded& loaded : done) {
      if (!tell_load(loaded.path, loaded.report, accept_damaged)) ++rejected;
    }
  };
  for (const std::string& file : files) tell(batch.add(file, time(nullptr)));
  tell(batch.finish());
  fflush(stdout);

  if (!csv_dir.empty() && !collector::ingest::write_csv(*db, csv_dir, &error)) {
    fprintf(stderr, "collector_ingest: %s\n", error.c_str());
    return 1;
  }
  return rejected > 0 ? 1 : 0;
}
