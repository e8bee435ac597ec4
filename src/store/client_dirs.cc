// Project directories use libboinc's escape_project_url, which is how the client names them:
// keeping the URL's characters after a seven-character prefix gives a wrong folder for https
// URLs ("_host") and for URLs with a port ("host:8080" where the client has "host_8080").
#include "store/client_dirs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "url.h"

namespace collector {

namespace {

constexpr const char* kProjectsFolder = "/projects/";
void cut_at_last_slash(std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash != std::string::npos) path.erase(slash);
}

}  // namespace

std::string derive_boinc_dir(const std::string& working_dir) {
  std::string dir = working_dir;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  cut_at_last_slash(dir);
  cut_at_last_slash(dir);
  return dir;
}

std::string parent_of_slot(const std::string& working_dir) {
  std::string dir = working_dir;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  size_t cut = dir.rfind('/');
  return cut == std::string::npos ? std::string() : dir.substr(0, cut);
}

std::string project_directory(const std::string& boinc_dir, const std::string& master_url) {
  // escape_project_url reads the character before an empty result, so a URL with nothing after
  // its scheme never reaches it.
  const char* url_text = master_url.c_str();
  const char* scheme_end = strstr(url_text, "://");
  const char* host = scheme_end == nullptr ? url_text : scheme_end + 3;
  if (*host == '\0') return std::string();
  // The escaped name is never longer than the URL.
  std::vector<char> url(url_text, url_text + strlen(url_text) + 1);
  std::vector<char> escaped(url.size(), '\0');
  escape_project_url(url.data(), escaped.data());
  if (escaped[0] == '\0') return std::string();
  return boinc_dir + kProjectsFolder + escaped.data();
}

void prune_file_table(Disk& disk, TrackingState& tables) {
  for (auto entry = tables.File.begin(); entry != tables.File.end();) {
    entry = disk.exists(entry->first) ? std::next(entry) : tables.File.erase(entry);
  }
}

}  // namespace collector
