// A tiny science application for the end-to-end tests: run by the real BOINC client as the task
// of a seeded project, it reads its inputs, burns a given number of CPU seconds in small steps
// (reporting progress and checkpointing, so a restarted task resumes) and writes its outputs
// progressively, so they exist and grow while it executes.
//
// Command line (all optional):
//   --seconds S      CPU seconds to burn (default 3)
//   --inputs K       number of input files, logical names "in0" .. "in<K-1>" (default 0)
//   --outputs A,B,.. sizes in bytes of the outputs "out0", "out1", .. (default: none)
//   --exit-status E  finish with this status instead of 0 (a compute error for the client)
//   --memory B       bytes of memory to hold, every page touched, while it runs
//   --settle S       wall seconds to idle before finishing (default 1.5), so that the runtime's
//                    once-a-second status message carries the final CPU time to the client:
//                    the client keeps, as the task's final CPU time, the last value it received,
//                    and messages sent while it has not read the previous one are lost
//
// Output bytes follow a fixed pattern (see science_output_content in
// sandbox/project.h), so a test knows every byte of a finished output.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "boinc_api.h"
#include "filesys.h"

namespace {

struct Options {
  double seconds = 3.0;
  int inputs = 0;
  std::vector<long> output_sizes;
  int exit_status = 0;
  long memory = 0;
  double settle = 1.5;
};

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; ++i) {
    std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--seconds") {
      options.seconds = atof(value);
    } else if (name == "--inputs") {
      options.inputs = atoi(value);
    } else if (name == "--outputs") {
      std::string list = value;
      size_t start = 0;
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string::npos) comma = list.size();
        if (comma > start)
          options.output_sizes.push_back(atol(list.substr(start, comma - start).c_str()));
        start = comma + 1;
      }
    } else if (name == "--exit-status") {
      options.exit_status = atoi(value);
    } else if (name == "--memory") {
      options.memory = atol(value);
    } else if (name == "--settle") {
      options.settle = atof(value);
    } else {
      continue;
    }
    ++i;
  }
  return options;
}

// The byte at position p of every output: lines of 63 letters and a newline.
char pattern_byte(long p) { return p % 64 == 63 ? '\n' : static_cast<char>('a' + p % 26); }

double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string resolve(const std::string& logical_name) {
  std::string physical;
  if (boinc_resolve_filename_s(logical_name.c_str(), physical) != 0) physical = logical_name;
  return physical;
}

long read_whole_file(const std::string& path) {
  FILE* in = boinc_fopen(path.c_str(), "rb");
  if (!in) return -1;
  long total = 0;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) total += static_cast<long>(got);
  fclose(in);
  return total;
}

// CPU seconds done by earlier runs of this task, from the checkpoint file in the slot.
double read_checkpoint(const std::string& path) {
  FILE* in = boinc_fopen(path.c_str(), "r");
  if (!in) return 0.0;
  double done = 0.0;
  if (fscanf(in, "%lf", &done) != 1) done = 0.0;
  fclose(in);
  return done;
}

void write_checkpoint(const std::string& path, double done) {
  std::string temp = path + ".tmp";
  FILE* out = boinc_fopen(temp.c_str(), "w");
  if (!out) return;
  fprintf(out, "%.6f\n", done);
  fflush(out);
  fsync(fileno(out));
  fclose(out);
  boinc_rename(temp.c_str(), path.c_str());
}

struct Output {
  std::string path;
  long size = 0;
  long written = 0;
  FILE* file = nullptr;
};

// Brings an output to the length that the given fraction of the work calls for.
void grow(Output& output, double fraction) {
  long target =
      static_cast<long>(static_cast<double>(output.size) * (fraction > 1.0 ? 1.0 : fraction));
  if (target <= output.written || !output.file) return;
  std::string chunk;
  chunk.reserve(static_cast<size_t>(target - output.written));
  for (long p = output.written; p < target; ++p) chunk.push_back(pattern_byte(p));
  fwrite(chunk.data(), 1, chunk.size(), output.file);
  fflush(output.file);
  output.written = target;
}

void burn(double cpu_seconds) {
  double until = thread_cpu_seconds() + cpu_seconds;
  volatile double sink = 1.0;
  while (thread_cpu_seconds() < until) {
    for (int i = 0; i < 20000; ++i) sink = sink * 1.0000001 + 0.0000001;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = boinc_init();
  if (status != 0) return status;
  Options options = parse_options(argc, argv);

  for (int i = 0; i < options.inputs; ++i) {
    std::string logical = "in" + std::to_string(i);
    long bytes = read_whole_file(resolve(logical));
    if (bytes < 0) {
      fprintf(stderr, "science_app: cannot read input %s\n", logical.c_str());
      boinc_finish(1);
    }
    fprintf(stderr, "science_app: %s holds %ld bytes\n", logical.c_str(), bytes);
  }

  // Touched page by page so that it counts in the working set the client reports.
  std::vector<char> held(options.memory > 0 ? static_cast<size_t>(options.memory) : 0);
  volatile char* pages = held.data();
  for (size_t p = 0; p < held.size(); p += 4096) pages[p] = 1;

  std::string checkpoint = resolve("checkpoint");
  double done_before = read_checkpoint(checkpoint);
  double total = options.seconds > 0 ? options.seconds : 0.0;
  double fraction_before = total > 0 ? done_before / total : 1.0;

  std::vector<Output> outputs;
  for (size_t i = 0; i < options.output_sizes.size(); ++i) {
    Output output;
    output.path = resolve("out" + std::to_string(i));
    output.size = options.output_sizes[i];
    // A restarted task keeps what it had written up to its checkpoint and drops the rest.
    long keep = static_cast<long>(static_cast<double>(output.size) *
                                  (fraction_before > 1.0 ? 1.0 : fraction_before));
    struct stat info {};
    if (stat(output.path.c_str(), &info) == 0 && info.st_size >= keep) {
      if (truncate(output.path.c_str(), keep) == 0) output.written = keep;
    }
    output.file = boinc_fopen(output.path.c_str(), output.written > 0 ? "ab" : "wb");
    outputs.push_back(output);
  }
  for (Output& output : outputs) grow(output, 0.0);

  double started = thread_cpu_seconds();
  for (;;) {
    double done = done_before + (thread_cpu_seconds() - started);
    double fraction = total > 0 ? done / total : 1.0;
    for (Output& output : outputs) grow(output, fraction);
    if (fraction >= 1.0) break;
    boinc_fraction_done(fraction);
    if (boinc_time_to_checkpoint()) {
      write_checkpoint(checkpoint, done);
      boinc_checkpoint_completed();
    }
    burn(0.05);
  }
  for (Output& output : outputs) {
    if (output.file) fclose(output.file);
  }
  boinc_fraction_done(1.0);
  // The runtime's alarm cuts sleep() short; sleep_for resumes after each interruption.
  if (options.settle > 0) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(static_cast<long>(options.settle * 1000)));
  }
  boinc_finish(options.exit_status);
  return 0;
}
