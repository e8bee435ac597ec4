// The text of coproc.txt: one "GPU" record line per graphics processor that the BOINC client's
// coproc_info.xml lists. Clocks are written in MHz. Header-only, because the sibling program
// gpu_detect is built apart from the collector's library (with the text helpers only) and both
// need this.
#pragma once

#include <pugixml.hpp>
#include <string>

#include "text/records.h"
#include "text/text.h"

namespace collector {

// One "GPU" record (text/records.h): vendor, device index, name, target code (-1 when the
// vendor has none), compute units (SIMD engines or multiprocessors), clock in MHz. Separators
// and control characters in the name would split the record, so each becomes a blank.
inline std::string gpu_record(const char* vendor, int index, const char* name, int target,
                              int compute_units, int clock_mhz) {
  return format_text(records::kGpu, vendor, index, field_text(name).c_str(), target, compute_units,
                     clock_mhz);
}

// One line per device, the index counting the devices of one vendor from 0. The client's
// detection writes one element per device it found, first the native descriptions (<coproc_ati>,
// <coproc_cuda>, <coproc_intel_gpu>) and then the OpenCL ones (<ati_opencl>, <nvidia_opencl>,
// <intel_gpu_opencl>); each element is one device, and its <count> is not read.
// - ATI/AMD: from <coproc_ati> (name, target, numberOfSIMD, engineClock in MHz); a host where
//   only OpenCL found its AMD devices has none, and then <ati_opencl> serves (name, -1,
//   max_compute_units, max_clock_frequency in MHz).
// - NVIDIA: from <coproc_cuda> (name, -1, multiProcessorCount, clockRate in kHz / 1000); without
//   any, from <nvidia_opencl> as for AMD.
// - Intel: from <intel_gpu_opencl> (name, -1, max_compute_units, max_clock_frequency), its
//   native description carrying neither units nor clock.
// Vendors in the order ATI/AMD, NVIDIA, Intel. A document without <coprocs> gives "".
inline std::string describe_gpus(const pugi::xml_document& coproc_info) {
  const pugi::xml_node coprocs = coproc_info.child("coprocs");
  std::string text;
  auto describe_opencl = [&](const char* vendor, const char* element) {
    int index = 0;
    for (pugi::xml_node device : coprocs.children(element)) {
      text += gpu_record(vendor, index++, device.child_value("name"), -1,
                         device.child("max_compute_units").text().as_int(),
                         device.child("max_clock_frequency").text().as_int());
    }
  };

  if (coprocs.child("coproc_ati")) {
    int index = 0;
    for (pugi::xml_node device : coprocs.children("coproc_ati")) {
      text += gpu_record("ATI/AMD", index++, device.child_value("name"),
                         device.child("target").text().as_int(),
                         device.child("numberOfSIMD").text().as_int(),
                         device.child("engineClock").text().as_int());
    }
  } else {
    describe_opencl("ATI/AMD", "ati_opencl");
  }

  if (coprocs.child("coproc_cuda")) {
    int index = 0;
    for (pugi::xml_node device : coprocs.children("coproc_cuda")) {
      text += gpu_record("NVIDIA", index++, device.child_value("name"), -1,
                         device.child("multiProcessorCount").text().as_int(),
                         device.child("clockRate").text().as_int() / 1000);
    }
  } else {
    describe_opencl("NVIDIA", "nvidia_opencl");
  }

  describe_opencl("Intel", "intel_gpu_opencl");
  return text;
}

}  // namespace collector
