// The host's display controllers (PCI class 03) as libpci sees them through the Linux sysfs
// tree, named from a PCI ID database, in PCI address order (domain, bus, device, function).
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace collector {

// Device id texts in the form Windows gives them.
constexpr const char* kPciDeviceIdFormat = "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X";

// Where Linux distributions keep the PCI ID database, in the order it is looked for: Debian's
// (package pci.ids), then hwdata's (Fedora, Arch). A static build cannot rely on the path its
// own libpci was built with, so the host's database is found here.
inline constexpr const char* kPciIdsFiles[] = {"/usr/share/misc/pci.ids",
                                               "/usr/share/hwdata/pci.ids"};

// The first of files that can be read, or an empty path when none can (libpci then tries its
// built-in path, and without a database names every device by its number).
std::string first_readable_file(const std::vector<std::string>& files);

// Reads <sysfs_root>/bus/pci/devices with libpci and names each display controller from
// pci_ids_file (empty: libpci's own default file). A device missing from the database is named
// as libpci names it, "Device xxxx" with its device id in hex. Whatever libpci cannot read gives
// an empty list: its errors never end the process.
std::vector<DisplayDevice> enumerate_display_devices(const std::string& sysfs_root,
                                                     const std::string& pci_ids_file);

}  // namespace collector
