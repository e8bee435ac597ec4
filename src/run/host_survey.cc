#include "run/host_survey.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "client/rpc_gateway.h"
#include "filesys.h"

namespace collector {

namespace {

constexpr const char* kHostIdRecord = "hostid;%d\n";
constexpr const char* kProcessorRecord = "p_model;%s;%d;%d\n";
constexpr const char* kDisplayRecord = "edd;%s;%s\n";
constexpr const char* kGpuRecord = "GPU;%s;%d;%s;%d;%d;%d\n";
constexpr const char* kHostInfoFailed = "%s Erreur reception host_info\n";
constexpr const char* kAtiCountWrong = "%s Nombre de GPU ATI/AMD non conforme: %d\n";
constexpr const char* kNvidiaCountWrong = "%s Nombre de GPU NVIDIA non conforme: %d\n";

// Names from the PCI ID database may hold ";" ("Device 18h; Function 0"), which would add a
// field to the record: it becomes a blank, as in the GPU names.
std::string device_field(const std::string& text) {
  std::string field = one_line(text);
  for (char& ch : field) {
    if (ch == ';') ch = ' ';
  }
  return field;
}

void fill_host_facts(Collector& c) {
  if (c.settings.standalone) {
    c.host.host_id = 1;
    c.host.p_model = "cpu";
    c.host.p_ncpus = 5;
    c.host.os_cpu_count = 4;
    return;
  }
  c.host.host_id = c.init_data.hostid;
  c.host.p_model = one_line(c.init_data.host_info.p_model);
  c.host.p_ncpus = c.init_data.host_info.p_ncpus;
  c.host.os_cpu_count = c.platform.os_cpu_count();
}

// Copies the GPU description left by gpu_detect. A last line without a line feed gets one, so
// that the next record starts on a line of its own.
void copy_gpu_description(Collector& c) {
  FILE* file = boinc_fopen(c.settings.coproc_path.c_str(), "r");
  if (!file) return;
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  fclose(file);
  if (!text.empty() && text.back() != '\n') text += '\n';
  c.out.write_text(text);
}

// The chip family code as the client sent it. libboinc keeps it in an enum that lists only the
// families known when it was written; newer codes do not fit it, so the value is read as the
// int it is stored as.
int ati_target(const COPROC_ATI& ati) {
  static_assert(sizeof ati.attribs.target == sizeof(int));
  int target;
  memcpy(&target, &ati.attribs.target, sizeof target);
  return target;
}

void write_version6_gpu_records(Collector& c) {
  const COPROC_ATI& ati = c.client.host_info.coprocs.ati;
  if (ati.count == 1) {
    c.out.printf(kGpuRecord, "ATI/AMD", 0, one_line(ati.name).c_str(), ati_target(ati),
                 static_cast<int>(ati.attribs.numberOfSIMD),
                 static_cast<int>(ati.attribs.engineClock));
  } else {
    diag(c.platform, kAtiCountWrong, c.platform.msg_prefix().c_str(), ati.count);
  }
  const COPROC_NVIDIA& nvidia = c.client.host_info.coprocs.nvidia;
  if (nvidia.count == 1) {
    c.out.printf(kGpuRecord, "NVIDIA", 0, one_line(nvidia.prop.name).c_str(), -1,
                 nvidia.prop.multiProcessorCount, nvidia.prop.clockRate / 1000);
  } else {
    diag(c.platform, kNvidiaCountWrong, c.platform.msg_prefix().c_str(), nvidia.count);
  }
}

}  // namespace

bool survey_host(Collector& c) {
  fill_host_facts(c);
  if (!c.host.complete()) return false;

  c.out.printf(kHostIdRecord, c.host.host_id);
  c.out.printf(kProcessorRecord, c.host.p_model.c_str(), c.host.p_ncpus, c.host.os_cpu_count);
  for (const DisplayDevice& device : c.platform.display_devices()) {
    if (device.device_id.empty()) continue;
    c.out.printf(kDisplayRecord, device_field(device.device_id).c_str(),
                 device_field(device.device_string).c_str());
  }
  c.out.flush();

  if (refresh_host_info(c) != 0) {
    diag(c.platform, kHostInfoFailed, c.platform.msg_prefix().c_str());
    c.last_failure_time = c.platform.now();
  } else {
    c.last_failure_time = 0;
    if (c.client.host_info.coprocs.n_rsc > 1) {
      // Clients from version 7 on describe their GPUs in coproc_info.xml, which gpu_detect
      // turns into GPU lines; version 6 clients only through the host description.
      if (client_major_version(c) >= 7) {
        c.platform.run_gpu_detect();
        copy_gpu_description(c);
      } else if (client_major_version(c) == 6) {
        write_version6_gpu_records(c);
      }
    }
  }
  c.out.flush();
  return true;
}

}  // namespace collector
