// The text is composed in memory and written in one go: MFILE::printf refuses lines of 100000
// characters or more, and CPU and working-set sample texts of long tasks grow past that.
#include "store/cache_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "store/durable_file.h"

namespace collector {

namespace {

constexpr const char* kDelaiLine = "Delai\t%s\t%s\n";
constexpr const char* kCheckLine = "Check\t%s\t%s\n";
constexpr const char* kConsoLine = "Conso\t%s\t%s\n";
constexpr const char* kFileLine = "File\t%s\t%f\n";
constexpr const char* kUploadLine = "Upload\t%s\t%s\n";
constexpr const char* kDownloadLine = "Download\t%s\t%s\n";
constexpr const char* kOccupationLine = "Occupation\t%s\t%s\n";
constexpr const char* kResultLine = "Result\t%s\t%s\n";
constexpr const char* kDureeLine = "Duree\t%s\t%s\n";
constexpr const char* kNbFileResultLine = "Nb_file_result\t%s\t%d\n";
constexpr const char* kSizeFileResultLine = "Size_file_result\t%s\t%f\n";
constexpr const char* kDirLine = "Dir\t%s\t%s\n";
constexpr const char* kDlAppLine = "Dl_app\t%s\t%s\n";
constexpr const char* kProjectLine = "Project\t%s\t%s\n";
constexpr const char* kEcartReleveLine = "Ecart_releve\t%s\t%f\n";
constexpr const char* kProchainReleveLine = "Prochain_releve\t%s\t%f\n";
constexpr const char* kNewWuLine = "New wu\t%s\t%d\n";
constexpr const char* kLastNewWuLine = "Last_new_wu\t%d\n";
constexpr const char* kAppLine = "App\t%s\t%s\n";
constexpr const char* kPlatformLine = "Platform\t%s\t%s\n";
constexpr const char* kActiveProjectLine = "Active_project\t%s\n";
constexpr const char* kRunLine = "Run\t%s\t%3f\n";

constexpr const char* kLastNewWuWord = "Last_new_wu";
constexpr const char* kActiveProjectWord = "Active_project";

// Where the new cache is written before it replaces the old one. The process id keeps two
// collector tasks sharing a project folder from writing into the same temporary file.
std::string cache_temp_path(const std::string& cache_path) {
  return cache_path + ".tmp." + std::to_string(getpid());
}

// The process id of a temporary file name "<cache name>.tmp.<digits>", or 0 for any other name.
pid_t temp_owner(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return 0;
  std::string digits = name.substr(prefix.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<pid_t>(atol(digits.c_str()));
}

void append_format(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append_format(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[512];
  int needed = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (needed >= 0 && static_cast<size_t>(needed) < sizeof small) {
    out.append(small, static_cast<size_t>(needed));
  } else if (needed >= 0) {
    size_t start = out.size();
    out.resize(start + static_cast<size_t>(needed));
    // Writes the terminating NUL onto the string's own terminator.
    vsnprintf(out.data() + start, static_cast<size_t>(needed) + 1, format, again);
  }
  va_end(again);
}

void append_texts(std::string& out, const char* format, const TextTable& table) {
  for (const auto& [key, value] : table) append_format(out, format, key.c_str(), value.c_str());
}

void append_reals(std::string& out, const char* format, const RealTable& table) {
  for (const auto& [key, value] : table) append_format(out, format, key.c_str(), value);
}

void append_counts(std::string& out, const char* format, const CountTable& table) {
  for (const auto& [key, value] : table) append_format(out, format, key.c_str(), value);
}

struct TextKind {
  const char* word;
  TextTable TrackingState::*table;
};
struct RealKind {
  const char* word;
  RealTable TrackingState::*table;
};
struct CountKind {
  const char* word;
  CountTable TrackingState::*table;
};

constexpr TextKind kTextKinds[] = {
    {"Delai", &TrackingState::Delai},       {"Check", &TrackingState::Check},
    {"Conso", &TrackingState::Conso},       {"Upload", &TrackingState::Upload},
    {"Download", &TrackingState::Download}, {"Occupation", &TrackingState::Occupation},
    {"Result", &TrackingState::Result},     {"Duree", &TrackingState::Duree},
    {"Dir", &TrackingState::Dir},           {"Dl_app", &TrackingState::Dl_app},
    {"Project", &TrackingState::Project},   {"App", &TrackingState::App},
    {"Platform", &TrackingState::Platform},
};
constexpr RealKind kRealKinds[] = {
    {"File", &TrackingState::File},
    {"Size_file_result", &TrackingState::Size_file_result},
    {"Ecart_releve", &TrackingState::Ecart_releve},
    {"Prochain_releve", &TrackingState::Prochain_releve},
    {"Run", &TrackingState::Run},
};
constexpr CountKind kCountKinds[] = {
    {"Nb_file_result", &TrackingState::Nb_file_result},
    {"New wu", &TrackingState::New_wu},
};

// One line as the file's reader has always split it: strtok with the tab for the key word and
// the key, then with the line feed for the value. line is a C string and is cut up in place.
void read_cache_line(char* line, TrackingState& tables) {
  char* rest = nullptr;
  char* word = strtok_r(line, "\t", &rest);
  char* key = word ? strtok_r(nullptr, "\t", &rest) : nullptr;
  char* value = key ? strtok_r(nullptr, "\n", &rest) : nullptr;
  if (word == nullptr || key == nullptr) return;

  if (strcmp(word, kLastNewWuWord) == 0) {
    tables.Last_new_wu = read_int32(key);
    return;
  }
  if (strcmp(word, kActiveProjectWord) == 0) {
    char* entry_rest = nullptr;
    char* entry = strtok_r(key, "\n", &entry_rest);
    if (entry != nullptr) tables.Active_project.push_back(entry);
    return;
  }
  if (value == nullptr) return;

  for (const TextKind& kind : kTextKinds) {
    if (strcmp(word, kind.word) == 0) {
      (tables.*kind.table)[key] = value;
      return;
    }
  }
  for (const RealKind& kind : kRealKinds) {
    if (strcmp(word, kind.word) == 0) {
      (tables.*kind.table)[key] = atof(value);
      return;
    }
  }
  for (const CountKind& kind : kCountKinds) {
    if (strcmp(word, kind.word) == 0) {
      (tables.*kind.table)[key] = read_int32(value);
      return;
    }
  }
}

}  // namespace

int32_t read_int32(const char* text, char** end) {
  long value = strtol(text, end, 10);
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

std::string cache_text(const TrackingState& tables) {
  std::string out;
  out.reserve(64 * 1024);
  append_texts(out, kDelaiLine, tables.Delai);
  append_texts(out, kCheckLine, tables.Check);
  append_texts(out, kConsoLine, tables.Conso);
  append_reals(out, kFileLine, tables.File);
  append_texts(out, kUploadLine, tables.Upload);
  append_texts(out, kDownloadLine, tables.Download);
  append_texts(out, kOccupationLine, tables.Occupation);
  append_texts(out, kResultLine, tables.Result);
  append_texts(out, kDureeLine, tables.Duree);
  append_counts(out, kNbFileResultLine, tables.Nb_file_result);
  append_reals(out, kSizeFileResultLine, tables.Size_file_result);
  append_texts(out, kDirLine, tables.Dir);
  append_texts(out, kDlAppLine, tables.Dl_app);
  append_texts(out, kProjectLine, tables.Project);
  append_reals(out, kEcartReleveLine, tables.Ecart_releve);
  append_reals(out, kProchainReleveLine, tables.Prochain_releve);
  append_counts(out, kNewWuLine, tables.New_wu);
  append_format(out, kLastNewWuLine, tables.Last_new_wu);
  append_texts(out, kAppLine, tables.App);
  append_texts(out, kPlatformLine, tables.Platform);
  for (const std::string& entry : tables.Active_project) {
    append_format(out, kActiveProjectLine, entry.c_str());
  }
  append_reals(out, kRunLine, tables.Run);
  return out;
}

void remove_stale_cache_temps(const std::string& cache_path) {
  std::string::size_type slash = cache_path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : cache_path.substr(0, slash);
  std::string prefix = cache_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp.";
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    pid_t owner = temp_owner(entry->d_name, prefix);
    if (owner <= 0) continue;
    // Another collector sharing the project folder may be writing its own right now.
    bool gone = owner == getpid() || (kill(owner, 0) != 0 && errno == ESRCH);
    if (gone) unlink((folder + "/" + entry->d_name).c_str());
  }
  closedir(listing);
}

int write_cache(const TrackingState& tables, const std::string& cache_path) {
  DurableStatus status = replace_file(cache_temp_path(cache_path), cache_path, cache_text(tables));
  return status.ok() ? 0 : 1;
}

void read_cache(FILE* file, TrackingState& tables) {
  char* line = nullptr;
  size_t capacity = 0;
  // getline keeps a line of any length whole; the split then stops at a NUL byte, as the
  // C-string split always did.
  while (getline(&line, &capacity, file) != -1) read_cache_line(line, tables);
  free(line);
}

}  // namespace collector
