#include "run/host_survey.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gpu_description.h"
#include "text/records.h"
#include "text/text.h"

namespace collector {

namespace {

constexpr const char* kHostInfoFailed = "%s Erreur reception host_info\n";
constexpr const char* kAtiCountWrong = "%s Nombre de GPU ATI/AMD non conforme: %d\n";
constexpr const char* kNvidiaCountWrong = "%s Nombre de GPU NVIDIA non conforme: %d\n";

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
  std::optional<std::string> read = c.disk.read_file(c.settings.coproc_path);
  if (!read) return;
  std::string text = std::move(*read);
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

// The names go through the same field rule as gpu_detect's lines: a ";" in a name would add a
// field to the record.
void write_version6_gpu_records(Collector& c) {
  const COPROC_ATI& ati = c.host_info.coprocs.ati;
  if (ati.count == 1) {
    // libboinc parses these two from the client's decimal text into unsigned ints; taken back as
    // ints (a well-defined conversion of integers, no clamp needed), the record shows the number
    // the client sent, a "-1" included.
    c.out.write_text(gpu_record("ATI/AMD", 0, ati.name, ati_target(ati),
                                static_cast<int>(ati.attribs.numberOfSIMD),
                                static_cast<int>(ati.attribs.engineClock)));
  } else {
    diag(c.platform, kAtiCountWrong, c.platform.msg_prefix().c_str(), ati.count);
  }
  const COPROC_NVIDIA& nvidia = c.host_info.coprocs.nvidia;
  if (nvidia.count == 1) {
    c.out.write_text(gpu_record("NVIDIA", 0, nvidia.prop.name, -1, nvidia.prop.multiProcessorCount,
                                nvidia.prop.clockRate / 1000));
  } else {
    diag(c.platform, kNvidiaCountWrong, c.platform.msg_prefix().c_str(), nvidia.count);
  }
}

}  // namespace

bool survey_host(Collector& c) {
  fill_host_facts(c);
  if (!c.host.complete()) return false;

  c.out.printf(records::kHostId, c.host.host_id);
  c.out.printf(records::kProcessor, c.host.p_model.c_str(), c.host.p_ncpus, c.host.os_cpu_count);
  for (const DisplayDevice& device : c.platform.display_devices()) {
    if (device.device_id.empty()) continue;
    // Names from the PCI ID database may hold ";" ("Device 18h; Function 0").
    c.out.printf(records::kDisplayDevice, field_text(device.device_id).c_str(),
                 field_text(device.name).c_str());
  }
  flush_and_go_on(c);

  if (c.gateway.host_info(c.host_info) != 0) {
    diag(c.platform, kHostInfoFailed, c.platform.msg_prefix().c_str());
    c.gateway.note_failure();
  } else {
    c.gateway.note_success();
    if (c.host_info.coprocs.n_rsc > 1) {
      // Clients from version 7 on describe their GPUs in coproc_info.xml, which gpu_detect
      // turns into GPU lines; version 6 clients only through the host description.
      if (c.gateway.client_major_version() >= 7) {
        c.platform.run_gpu_detect();
        copy_gpu_description(c);
      } else if (c.gateway.client_major_version() == 6) {
        write_version6_gpu_records(c);
      }
    }
  }
  flush_and_go_on(c);
  return true;
}

}  // namespace collector
