// How the CSV export writes the columns of the database for the programs that read CSV (pandas,
// R, DuckDB, Spark): times in seconds since 1970 as UTC dates, sizes in bytes (REAL in the
// database) as whole numbers, and the client's resources text of a task followed by the numbers
// it holds. Which column is which is said here once, from the schema, not guessed from values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace collector::ingest {

enum class ColumnKind {
  kAsStored,   // written as SQLite gives its text
  kBytes,      // a size in bytes stored as a real: "15713280"
  kTime,       // seconds since 1970: "2026-12-18T12:17:08Z"
  kResources,  // the client's resources text, then resource_cpus, resource_gpus and
               // resource_gpu_kind
};

struct TypedColumn {
  const char* table;
  const char* column;
  ColumnKind kind;
};

// Every column that is not written as stored, by table.
extern const TypedColumn kTypedColumns[];
extern const size_t kTypedColumnCount;

ColumnKind kind_of(std::string_view table, std::string_view column);

// The columns written after a kResources column, in this order.
constexpr const char* kResourceColumns[] = {"resource_cpus", "resource_gpus", "resource_gpu_kind"};

// "YYYY-MM-DDTHH:MM:SSZ" (ISO 8601, UTC); nothing for a time outside the years 1 to 9999, which
// that form cannot write (only a damaged record holds one).
std::optional<std::string> utc_time_text(int64_t seconds);

// A byte count as a whole number, rounded to the nearest byte: "1099511627776".
std::string whole_bytes_text(double bytes);

// What the client's resources text of a task says, in the forms BOINC's client writes it
// (RESULT::write_gui, client/result.cpp) and the collector when the client gave none:
//   "1 CPUs", "0.5 CPUs", "4 CPUs", "1 CPU"           CPUs alone
//   "0.5 CPUs + 1 NVIDIA GPU"                        one GPU ("AMD/ATI GPU", "Intel GPU", and
//   "1 CPU + 0.5 AMD/ATI GPUs"                       older clients' "ATI GPU", "intel_gpu GPU")
//   "1 CPU + 2 NVIDIA GPUs (devices 0, 1)"           the devices a scheduled task runs on, when the
//                                                    host has more than one of the kind
//   "1 CPU + NVIDIA GPU (missing)"                   a GPU the host no longer has: no count
// The numbers are "%.3g". Text in no such form says nothing: every value is empty.
struct TaskResources {
  std::optional<double> cpus;
  std::optional<double> gpus;  // 0 when the task uses no GPU
  std::string gpu_kind;        // the client's word before "GPU": NVIDIA, AMD/ATI, intel_gpu...
};
TaskResources read_resources(std::string_view text);

}  // namespace collector::ingest
