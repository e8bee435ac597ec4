// Display controller survey through libpci; see display_devices.h.
#include "platform/display_devices.h"

#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <tuple>

extern "C" {
#include <pci/pci.h>
}

namespace collector {

namespace {

constexpr unsigned kDisplayControllerClass = 0x03;  // upper byte of the 16-bit device class

// What one scan keeps of a display controller. Plain data only: it is filled while a libpci
// error may jump out of the scan.
struct ScannedDevice {
  int domain, bus, dev, func;
  unsigned vendor_id, device_id, subsys_vendor_id, subsys_id, rev_id;
  char name[256];
};

// libpci reports errors through a callback that must not return (its default one exits the
// process); ours jumps back to the scan, which then gives up. The callback carries no context, so
// the way back lives here, set only while a scan runs on this thread.
thread_local std::jmp_buf* pci_error_return = nullptr;

__attribute__((noreturn)) void on_pci_error(char*, ...) { std::longjmp(*pci_error_return, 1); }
void on_pci_message(char*, ...) {}

// Scans the bus and keeps the display controllers. Returns false when libpci reported an error.
// No object with a destructor may live in this frame or below it while libpci runs.
bool scan_display_controllers(pci_access* access, std::vector<ScannedDevice>& found) {
  std::jmp_buf error_return;
  pci_error_return = &error_return;
  if (setjmp(error_return) != 0) {
    pci_error_return = nullptr;
    return false;
  }
  pci_init(access);
  pci_scan_bus(access);
  for (pci_dev* dev = access->devices; dev != nullptr; dev = dev->next) {
    pci_fill_info(dev, PCI_FILL_IDENT | PCI_FILL_CLASS | PCI_FILL_CLASS_EXT | PCI_FILL_SUBSYS);
    if ((dev->device_class >> 8) != kDisplayControllerClass) continue;
    ScannedDevice device = {};
    device.domain = dev->domain;
    device.bus = dev->bus;
    device.dev = dev->dev;
    device.func = dev->func;
    device.vendor_id = dev->vendor_id;
    device.device_id = dev->device_id;
    device.subsys_vendor_id = dev->subsys_vendor_id;
    device.subsys_id = dev->subsys_id;
    device.rev_id = dev->rev_id;
    // Only the given database: no udev hwdb, no network, no cache file in the home directory,
    // so the name depends on the ids file alone.
    pci_lookup_name(access, device.name, sizeof device.name, PCI_LOOKUP_DEVICE | PCI_LOOKUP_NO_HWDB,
                    dev->vendor_id, dev->device_id);
    found.push_back(device);
  }
  pci_error_return = nullptr;
  return true;
}

}  // namespace

std::string first_readable_file(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (access(file.c_str(), R_OK) == 0) return file;
  }
  return "";
}

std::vector<DisplayDevice> enumerate_display_devices(const std::string& sysfs_root,
                                                     const std::string& pci_ids_file) {
  std::vector<DisplayDevice> devices;
  pci_access* access = pci_alloc();
  if (access == nullptr) return devices;
  access->error = on_pci_error;
  access->warning = on_pci_message;
  access->debug = on_pci_message;
  access->method = PCI_ACCESS_SYS_BUS_PCI;
  access->id_lookup_mode = 0;
  std::string sysfs_path = sysfs_root + "/bus/pci";
  std::string ids_path = pci_ids_file;
  pci_set_param(access, const_cast<char*>("sysfs.path"), sysfs_path.data());
  if (!ids_path.empty()) pci_set_name_list_path(access, ids_path.data(), 0);

  std::vector<ScannedDevice> found;
  const bool scanned = scan_display_controllers(access, found);
  pci_cleanup(access);
  if (!scanned) return devices;

  // libpci lists devices in no useful order (the sysfs back-end reverses the directory order).
  std::sort(found.begin(), found.end(), [](const ScannedDevice& a, const ScannedDevice& b) {
    return std::tie(a.domain, a.bus, a.dev, a.func) < std::tie(b.domain, b.bus, b.dev, b.func);
  });
  for (const ScannedDevice& device : found) {
    char device_id[64];
    snprintf(device_id, sizeof device_id, kPciDeviceIdFormat, device.vendor_id, device.device_id,
             device.subsys_id, device.subsys_vendor_id, device.rev_id);
    devices.push_back({device_id, device.name});
  }
  return devices;
}

}  // namespace collector
