// Writes synthetic collector "out" files laid out as a project's upload folder keeps them:
// DIR/<3 hex digits>/<result name>_0, each file about BYTES long, for the ingest benchmark.
//
//   make_out_files --out DIR --size BYTES [--files N] [--seed S] [--long-line BYTES]
//
// BYTES takes a K, M or G suffix (powers of 1024). --long-line gives the first task closed in
// each file a "check" line of at least that many bytes, a task sampled over a long overrun. The
// same seed writes the same files; file k is made from seed S * 1000003 + k, so its host differs
// from every other file's.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "out_generator.h"
#include "text/text.h"
#include "text/usage.h"

namespace {

struct Options {
  std::string out_dir;
  int64_t size = 0;
  int64_t files = 1;
  uint64_t seed = 1;
  int64_t long_line = 0;
};

constexpr uint64_t kSeedStride = 1000003;
constexpr size_t kWriteBuffer = 1 << 20;
// The upload folder's fan-out: files spread over 1024 folders named by a hash of the file name.
constexpr uint32_t kFanOut = 1024;

constexpr const char* kUsage =
    "usage: make_out_files --out DIR --size BYTES[K|M|G] [--files N] [--seed S]\n"
    "                      [--long-line BYTES[K|M|G]]\n"
    "Writes synthetic out files of that size for the ingest benchmark, spread over the folders\n"
    "of a project's upload tree. Exit status: 0 written, 1 a file could not be written, 2 a\n"
    "usage error.\n";

// Digits and one optional K, M or G; 0 for anything else.
int64_t parse_size(const char* text) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || value <= 0) return 0;
  int64_t unit = 1;
  if (*end == 'K' || *end == 'k')
    unit = 1024, ++end;
  else if (*end == 'M' || *end == 'm')
    unit = 1024 * 1024, ++end;
  else if (*end == 'G' || *end == 'g')
    unit = 1024 * 1024 * 1024, ++end;
  if (*end != '\0') return 0;
  return value * unit;
}

// The problem with the command line, or an empty text when it is fine.
std::string parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (i + 1 >= argc) return word + " needs a value";
    const char* value = argv[++i];
    if (word == "--out") {
      options.out_dir = value;
    } else if (word == "--size") {
      options.size = parse_size(value);
      if (options.size == 0)
        return "--size needs a size such as 10K, not \"" + std::string(value) + "\"";
    } else if (word == "--files") {
      options.files = parse_size(value);
      if (options.files == 0) return "--files needs a count, not \"" + std::string(value) + "\"";
    } else if (word == "--seed") {
      options.seed = std::strtoull(value, nullptr, 10);
    } else if (word == "--long-line") {
      options.long_line = parse_size(value);
      if (options.long_line == 0) {
        return "--long-line needs a size such as 5M, not \"" + std::string(value) + "\"";
      }
    } else {
      return "unknown option " + word;
    }
  }
  if (options.out_dir.empty()) return "--out is needed";
  if (options.size == 0) return "--size is needed";
  return "";
}

// FNV-1a: a stable hash, as the server's own spreads names without meaning anything.
uint32_t name_hash(const std::string& name) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
  return hash;
}

bool make_folder(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

}  // namespace

int main(int argc, char** argv) {
  if (collector::asks_for_help(argc, argv)) return collector::print_help(kUsage);
  Options options;
  std::string problem = parse(argc, argv, options);
  if (!problem.empty()) return collector::usage_error("make_out_files", problem, kUsage);
  std::error_code error;
  std::filesystem::create_directories(options.out_dir, error);
  if (error) {
    std::fprintf(stderr, "make_out_files: %s: %s\n", options.out_dir.c_str(),
                 error.message().c_str());
    return 1;
  }
  std::unique_ptr<char[]> buffer(new char[kWriteBuffer]);
  int64_t total_bytes = 0, smallest = INT64_MAX, largest = 0, cycles = 0, closed = 0;
  int64_t restarts = 0;
  for (int64_t k = 0; k < options.files; ++k) {
    collector::bench::OutFileShape shape;
    shape.seed = options.seed * kSeedStride + static_cast<uint64_t>(k);
    shape.target_bytes = options.size;
    shape.long_line_bytes = options.long_line;
    std::string name = collector::bench::collector_task_name(shape) + "_0";
    std::string folder =
        options.out_dir + "/" + collector::format_text("%03x", name_hash(name) % kFanOut);
    std::string path = folder + "/" + name;
    if (!make_folder(folder)) {
      std::fprintf(stderr, "make_out_files: %s: %s\n", folder.c_str(), strerror(errno));
      return 1;
    }
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
      std::fprintf(stderr, "make_out_files: %s: %s\n", path.c_str(), strerror(errno));
      return 1;
    }
    std::setvbuf(file, buffer.get(), _IOFBF, kWriteBuffer);
    collector::bench::WrittenOutFile written = collector::bench::write_out_file(file, shape);
    if (std::fclose(file) != 0 || !written.ok) {
      std::fprintf(stderr, "make_out_files: %s: write failed\n", path.c_str());
      return 1;
    }
    total_bytes += written.bytes;
    smallest = std::min(smallest, written.bytes);
    largest = std::max(largest, written.bytes);
    cycles += written.cycles;
    closed += written.closed_tasks;
    restarts += written.restarts;
  }
  std::printf(
      "files %lld bytes %lld (smallest %lld, largest %lld) cycles %lld closed_tasks %lld "
      "restarts %lld\n",
      static_cast<long long>(options.files), static_cast<long long>(total_bytes),
      static_cast<long long>(smallest), static_cast<long long>(largest),
      static_cast<long long>(cycles), static_cast<long long>(closed),
      static_cast<long long>(restarts));
  return 0;
}
