// The made-up world the synthetic out files describe: projects and their applications, the
// processors and display devices a host may have. Durations are in cycles of 60 seconds, sizes in
// bytes except the slot disk in KiB, clocks in MHz.
#pragma once

#include <span>

namespace collector::bench {

enum class GpuVendor { kNone, kNvidia, kAmd, kIntel };

struct ProjectModel {
  const char* name;
  const char* url;
};

struct ApplicationModel {
  int project;  // index into projects()
  const char* name;
  const char* friendly_name;
  const char* plan_class;
  // The client's resources text while the task runs, and the one it may switch to midway (a
  // multi-threaded task given fewer processors, a GPU task given another CPU share); nullptr
  // when it never changes.
  const char* resources;
  const char* changed_resources;
  GpuVendor gpu;
  int shortest_cycles, longest_cycles;
  double working_set_bytes;  // plateau of the smoothed working set
  double slot_kib;           // slot disk use at the end of the task
  double input_bytes, output_bytes, application_bytes;
  int deadline_days;
  // printf format of the workunit name from two numbers; the task adds "_<replica>".
  const char* workunit_format;
};

struct ProcessorModel {
  const char* p_model;  // as the client reports it, vendor and family included
  int os_cpus;
  int mhz;
};

// A display device as the host's survey lists it, and the GPU record the client's description
// gives for it (gpu_vendor nullptr for devices the client does not compute on).
struct DisplayModel {
  const char* device_id;
  const char* device_name;
  const char* gpu_vendor;  // as gpu_detect writes it: "ATI/AMD", "NVIDIA", "Intel"
  const char* gpu_name;
  int target, compute_units, clock_mhz;
  GpuVendor vendor;
};

// The project that runs the collector itself: its task is on every host for the whole run.
constexpr int kObservingProject = 0;

std::span<const ProjectModel> projects();
// The first one is the collector's own application, of kObservingProject.
std::span<const ApplicationModel> applications();
std::span<const ProcessorModel> processors();
std::span<const DisplayModel> display_devices();
// Platforms of the application versions a host runs.
std::span<const char* const> platforms();

}  // namespace collector::bench
