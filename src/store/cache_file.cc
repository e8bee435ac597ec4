// The text is composed in memory and written in one go: MFILE::printf refuses lines of 100000
// characters or more, and CPU and working-set sample texts of long tasks grow past that.
#include "store/cache_file.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/processes.h"
#include "text/text.h"

namespace collector {

namespace {

// One kind of line of the file: its key word, the shape of its value and the table it saves.
// The order of this list is the order of the file.
enum class Shape {
  kText,       // "word\tkey\ttext"
  kDownload,   // "word\tkey\ttext": Download (see download_field), or "inconnu"
  kReal,       // "word\tkey\t%f" (Run: "%3f", the same digits)
  kCount,      // "word\tkey\t%d"
  kCounter,    // "word\t%" PRId64: Last_new_wu
  kListEntry,  // "word\tentry": Active_project, Active_task
};

struct CacheKind {
  const char* word;
  Shape shape;
  TextTable TrackingState::*texts = nullptr;
  RealTable TrackingState::*reals = nullptr;
  CountTable TrackingState::*counts = nullptr;
  const char* real_format = "%f";
  TextList TrackingState::*list = nullptr;
};

// The Download value of a task whose input size an older collector could not tell.
constexpr const char* kSizeUnknown = "inconnu";

constexpr CacheKind text_kind(const char* word, TextTable TrackingState::*table) {
  return CacheKind{word, Shape::kText, table, nullptr, nullptr};
}
constexpr CacheKind real_kind(const char* word, RealTable TrackingState::*table,
                              const char* format = "%f") {
  return CacheKind{word, Shape::kReal, nullptr, table, nullptr, format};
}
constexpr CacheKind count_kind(const char* word, CountTable TrackingState::*table) {
  return CacheKind{word, Shape::kCount, nullptr, nullptr, table};
}
constexpr CacheKind list_kind(const char* word, TextList TrackingState::*list) {
  return CacheKind{word, Shape::kListEntry, nullptr, nullptr, nullptr, "", list};
}

constexpr CacheKind kCacheKinds[] = {
    text_kind("Delai", &TrackingState::Delai),
    text_kind("Check", &TrackingState::Check),
    text_kind("Conso", &TrackingState::Conso),
    real_kind("File", &TrackingState::File),
    text_kind("Upload", &TrackingState::Upload),
    CacheKind{"Download", Shape::kDownload},
    text_kind("Occupation", &TrackingState::Occupation),
    text_kind("Result", &TrackingState::Result),
    text_kind("Duree", &TrackingState::Duree),
    count_kind("Nb_file_result", &TrackingState::Nb_file_result),
    real_kind("Size_file_result", &TrackingState::Size_file_result),
    text_kind("Dir", &TrackingState::Dir),
    text_kind("Dl_app", &TrackingState::Dl_app),
    text_kind("Project", &TrackingState::Project),
    real_kind("Ecart_releve", &TrackingState::Ecart_releve),
    real_kind("Prochain_releve", &TrackingState::Prochain_releve),
    count_kind("New wu", &TrackingState::New_wu),
    CacheKind{"Last_new_wu", Shape::kCounter},
    text_kind("App", &TrackingState::App),
    text_kind("Platform", &TrackingState::Version_platform),
    list_kind("Active_project", &TrackingState::Active_project),
    real_kind("Run", &TrackingState::Run, "%3f"),
    // Later kinds: a cache without them is read as before, and a restart then writes a task's
    // resources record again and loses an output size measured by the stopped process.
    text_kind("Resources", &TrackingState::Resources),
    text_kind("Size_result", &TrackingState::Size_result),
    list_kind("Active_task", &TrackingState::Active_tasks),
    text_kind("New_wu_task", &TrackingState::New_wu_tasks),
    real_kind("Accounted", &TrackingState::Accounted),
};

// "Commit\t<output path>\t<cycles> <cycle start> <output length> <cycle|end>", the last line.
constexpr const char* kCommitWord = "Commit";
constexpr const char* kCommitFormat = "%s\t%s\t%d %lld %lld %s\n";
constexpr const char* kCycleCommitted = "cycle";
constexpr const char* kRunEnded = "end";

// Where the new cache is written before it replaces the old one. The process id keeps two
// collector tasks sharing a project folder from writing into the same temporary file.
std::string cache_temp_path(const std::string& cache_path) {
  return cache_path + ".tmp." + std::to_string(own_process_id());
}

// The process id of a temporary file name "<cache name>.tmp.<digits>", or 0 for any other name.
int64_t temp_owner(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return 0;
  std::string digits = name.substr(prefix.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<int64_t>(atol(digits.c_str()));
}

// Texts are written as C strings, as the file has always been written: a NUL byte ends them.
void append_line_start(std::string& out, const char* word, const std::string& key) {
  out += word;
  out += '\t';
  out += key.c_str();
  out += '\t';
}

void append_kind(std::string& out, const CacheKind& kind, const TrackingState& tables) {
  switch (kind.shape) {
    case Shape::kText:
      for (const auto& [key, value] : tables.*kind.texts) {
        append_line_start(out, kind.word, key);
        out += value.c_str();
        out += '\n';
      }
      break;
    case Shape::kDownload:
      for (const auto& [key, value] : tables.Download) {
        append_line_start(out, kind.word, key);
        out += value.state == InputDownload::State::kSizeUnknown ? kSizeUnknown
                                                                 : download_field(value).c_str();
        out += '\n';
      }
      break;
    case Shape::kReal:
      for (const auto& [key, value] : tables.*kind.reals) {
        append_line_start(out, kind.word, key);
        out += format_text(kind.real_format, value);
        out += '\n';
      }
      break;
    case Shape::kCount:
      for (const auto& [key, value] : tables.*kind.counts) {
        append_line_start(out, kind.word, key);
        out += std::to_string(value);
        out += '\n';
      }
      break;
    case Shape::kCounter:
      append_format(out, "%s\t%" PRId64 "\n", kind.word, tables.Last_new_wu);
      break;
    case Shape::kListEntry:
      for (const std::string& entry : tables.*kind.list) {
        append_format(out, "%s\t%s\n", kind.word, entry.c_str());
      }
      break;
  }
}

void append_commit(std::string& out, const CommitMark& commit) {
  append_format(out, kCommitFormat, kCommitWord, commit.output_path.c_str(), commit.cycle_count,
                static_cast<long long>(commit.cycle_time),
                static_cast<long long>(commit.output_length),
                commit.run_ended ? kRunEnded : kCycleCommitted);
}

// The mark of a commit line's value; nothing unless every field is there and sound.
std::optional<CommitMark> read_commit(const char* output_path, const char* value) {
  CommitMark commit;
  commit.output_path = output_path;
  long long cycle_count = 0, cycle_time = 0, output_length = 0;
  char state[8] = {};
  int consumed = 0;
  if (sscanf(value, "%lld %lld %lld %7s%n", &cycle_count, &cycle_time, &output_length, state,
             &consumed) != 4 ||
      value[consumed] != '\0') {
    return std::nullopt;
  }
  if (cycle_count < 0 || cycle_count > INT32_MAX || output_length < 0) return std::nullopt;
  if (strcmp(state, kRunEnded) != 0 && strcmp(state, kCycleCommitted) != 0) return std::nullopt;
  commit.cycle_count = static_cast<int32_t>(cycle_count);
  commit.cycle_time = cycle_time;
  commit.output_length = output_length;
  commit.run_ended = strcmp(state, kRunEnded) == 0;
  return commit;
}

// A Download value as the file holds it: "inconnu", a text that ends with ";" while it awaits
// its final capture, or a completed text.
InputDownload read_download(const char* value) {
  using State = InputDownload::State;
  if (strcmp(value, kSizeUnknown) == 0) return InputDownload{State::kSizeUnknown, ""};
  const size_t length = strlen(value);
  if (length > 0 && value[length - 1] == ';') {
    return InputDownload{State::kAwaitingFinal, std::string(value, length - 1)};
  }
  return InputDownload{State::kComplete, value};
}

// One line as the file's reader has always split it: strtok with the tab for the key word and
// the key, then with the line feed for the value. line is a C string and is cut up in place.
void read_cache_line(char* line, TrackingState& tables, std::optional<CommitMark>& commit) {
  char* rest = nullptr;
  char* word = strtok_r(line, "\t", &rest);
  char* key = word ? strtok_r(nullptr, "\t", &rest) : nullptr;
  char* value = key ? strtok_r(nullptr, "\n", &rest) : nullptr;
  if (word == nullptr || key == nullptr) return;
  if (strcmp(word, kCommitWord) == 0) {
    commit = value ? read_commit(key, value) : std::nullopt;
    return;
  }

  for (const CacheKind& kind : kCacheKinds) {
    if (strcmp(word, kind.word) != 0) continue;
    switch (kind.shape) {
      case Shape::kCounter:
        tables.Last_new_wu = parse_int64(key);
        return;
      case Shape::kListEntry: {
        char* entry_rest = nullptr;
        char* entry = strtok_r(key, "\n", &entry_rest);
        if (entry != nullptr) (tables.*kind.list).push_back(entry);
        return;
      }
      case Shape::kText:
        if (value != nullptr) (tables.*kind.texts)[key] = value;
        return;
      case Shape::kDownload:
        if (value != nullptr) tables.Download[key] = read_download(value);
        return;
      case Shape::kReal:
        if (value != nullptr) (tables.*kind.reals)[key] = atof(value);
        return;
      case Shape::kCount:
        if (value != nullptr) (tables.*kind.counts)[key] = parse_int32(value);
        return;
    }
  }
}

}  // namespace

bool CommitMark::operator==(const CommitMark& other) const {
  return output_path == other.output_path && cycle_count == other.cycle_count &&
         cycle_time == other.cycle_time && output_length == other.output_length &&
         run_ended == other.run_ended;
}

std::string cache_text(const TrackingState& tables, const std::optional<CommitMark>& commit) {
  std::string out;
  out.reserve(64 * 1024);
  for (const CacheKind& kind : kCacheKinds) append_kind(out, kind, tables);
  if (commit) append_commit(out, *commit);
  return out;
}

std::optional<CommitMark> read_cache(std::string_view text, TrackingState& tables) {
  std::optional<CommitMark> commit;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t feed = text.find('\n', start);
    size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    // The copy is a C string: the split stops at a NUL byte, as it always did.
    line.assign(text.data() + start, end - start);
    read_cache_line(line.data(), tables, commit);
    start = end;
  }
  return commit;
}

Status write_cache(Disk& disk, const TrackingState& tables, const std::string& cache_path,
                   const std::optional<CommitMark>& commit) {
  return disk.replace_file(cache_temp_path(cache_path), cache_path, cache_text(tables, commit))
      .status;
}

std::optional<CommitMark> restore_cache(Disk& disk, const std::string& cache_path,
                                        TrackingState& tables) {
  std::optional<std::string> text = disk.read_file(cache_path);
  if (!text) return std::nullopt;
  return read_cache(*text, tables);
}

void remove_stale_cache_temps(Disk& disk, const std::string& cache_path) {
  std::string::size_type slash = cache_path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : cache_path.substr(0, slash);
  std::string prefix = cache_path.substr(slash == std::string::npos ? 0 : slash + 1) + ".tmp.";
  for (const std::string& name : disk.list(folder)) {
    int64_t owner = temp_owner(name, prefix);
    if (owner <= 0) continue;
    // Another collector sharing the project folder may be writing its own right now.
    bool gone = owner == own_process_id() || process_gone(owner);
    // A leftover that cannot be removed now is tried again at the next start.
    if (gone) static_cast<void>(disk.remove(folder + "/" + name));
  }
}

}  // namespace collector
