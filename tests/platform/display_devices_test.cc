// Display controllers read through libpci from small sysfs trees under tests/fixtures/platform,
// named from a tiny PCI ID database, and from the host's own /sys checked against a plain read of
// its files.
#include "platform/display_devices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {
namespace {

const std::string kFixtures = fixtures_dir() + "/platform";
const std::string kIds = kFixtures + "/pci.ids";

std::vector<std::string> lines_of(const std::vector<DisplayDevice>& devices) {
  std::vector<std::string> lines;
  for (const DisplayDevice& device : devices) {
    lines.push_back(device.device_id + "|" + device.name);
  }
  return lines;
}

TEST(EnumerateDisplayDevices, ListsDisplayControllersInAddressOrder) {
  // On disk: a VGA controller, a 3D controller, an "other display" controller in two domains,
  // and an audio function of the VGA card, which is no display controller.
  const std::vector<std::string> expected = {
      "PCI\\VEN_8086&DEV_9BC5&SUBSYS_86941043&REV_05|CometLake-S GT2 [UHD Graphics 630]",
      "PCI\\VEN_10DE&DEV_2484&SUBSYS_39091462&REV_A1|GA104 [GeForce RTX 3070]",
      "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_12A210DE&REV_A1|TU104GL [Tesla T4]",
      "PCI\\VEN_8086&DEV_9BC5&SUBSYS_22128086&REV_02|CometLake-S GT2 [UHD Graphics 630]",
  };
  EXPECT_EQ(lines_of(enumerate_display_devices(kFixtures + "/sysfs", kIds)), expected);
}

TEST(EnumerateDisplayDevices, NamesUnknownDevicesByTheirNumber) {
  const std::vector<std::string> expected = {
      "PCI\\VEN_10DE&DEV_0FFF&SUBSYS_00000000&REV_00|Device 0fff",
      "PCI\\VEN_ABCD&DEV_1234&SUBSYS_0001ABCD&REV_0B|Device 1234",
  };
  EXPECT_EQ(lines_of(enumerate_display_devices(kFixtures + "/sysfs-unknown", kIds)), expected);
}

TEST(EnumerateDisplayDevices, MissingIdsFileNamesEveryDeviceByItsNumber) {
  const std::vector<std::string> expected = {
      "PCI\\VEN_8086&DEV_9BC5&SUBSYS_86941043&REV_05|Device 9bc5",
      "PCI\\VEN_10DE&DEV_2484&SUBSYS_39091462&REV_A1|Device 2484",
      "PCI\\VEN_10DE&DEV_1EB8&SUBSYS_12A210DE&REV_A1|Device 1eb8",
      "PCI\\VEN_8086&DEV_9BC5&SUBSYS_22128086&REV_02|Device 9bc5",
  };
  EXPECT_EQ(lines_of(enumerate_display_devices(kFixtures + "/sysfs", kFixtures + "/no-such.ids")),
            expected);
}

// The PCI ID database is the first of the distributions' places that holds one.
TEST(FirstReadableFile, TakesTheFirstFileThatExists) {
  TempDir dir(false);
  write_file(dir.file("misc.ids"), "");
  write_file(dir.file("hwdata.ids"), "");
  const std::string misc = dir.file("misc.ids"), hwdata = dir.file("hwdata.ids"),
                    absent = dir.file("absent.ids");
  const struct {
    std::vector<std::string> files;
    std::string found;
  } cases[] = {
      {{misc, hwdata}, misc},
      {{absent, hwdata}, hwdata},
      {{absent, misc, hwdata}, misc},
      {{absent}, ""},
      {{}, ""},
      {{dir.path() + "/absent/pci.ids", hwdata}, hwdata},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_readable_file(c.files), c.found) << testing::PrintToString(c.files);
  }
}

TEST(EnumerateDisplayDevices, NoDisplayControllerGivesAnEmptyList) {
  EXPECT_TRUE(enumerate_display_devices(kFixtures + "/sysfs-none", kIds).empty());
}

// libpci's own error handler would exit the process; these must come back with nothing, and a
// later survey must still work.
TEST(EnumerateDisplayDevices, LibpciErrorsGiveAnEmptyListAndTheProcessGoesOn) {
  EXPECT_TRUE(enumerate_display_devices(kFixtures + "/no-such-sysfs", kIds).empty());
  // A device directory without its vendor file.
  EXPECT_TRUE(enumerate_display_devices(kFixtures + "/sysfs-broken", kIds).empty());
  EXPECT_EQ(enumerate_display_devices(kFixtures + "/sysfs", kIds).size(), 4u);
}

// The host's own sysfs tree, read here as plain text without libpci: the id text is the files'
// hex digits in capitals, the name (with no ids file) "Device" and the device digits as written.
struct HostPciDevice {
  std::tuple<unsigned, unsigned, unsigned, unsigned> address;  // domain, bus, device, function
  std::string directory;
  std::string class_text;
  std::string line;  // what enumerate_display_devices gives for it, as lines_of writes it
};

std::string file_digits(const std::string& path) {
  std::string text = read_file(path);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.rfind("0x", 0) == 0 ? text.substr(2) : text;
}

std::string capitals(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

const std::string kHostDevices = "/sys/bus/pci/devices";
const char* const kIdFiles[] = {"vendor", "device", "subsystem_vendor", "subsystem_device",
                                "revision"};

std::vector<HostPciDevice> host_pci_devices() {
  std::vector<HostPciDevice> devices;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(kHostDevices, error)) {
    HostPciDevice device;
    device.directory = entry.path().filename().string();
    unsigned domain, bus, dev, func;
    if (sscanf(device.directory.c_str(), "%x:%x:%x.%x", &domain, &bus, &dev, &func) != 4) continue;
    device.address = {domain, bus, dev, func};
    const std::string dir = entry.path().string() + "/";
    device.class_text = read_file(dir + "class");
    device.line = "PCI\\VEN_" + capitals(file_digits(dir + "vendor")) + "&DEV_" +
                  capitals(file_digits(dir + "device")) + "&SUBSYS_" +
                  capitals(file_digits(dir + "subsystem_device")) +
                  capitals(file_digits(dir + "subsystem_vendor")) + "&REV_" +
                  capitals(file_digits(dir + "revision")) + "|Device " +
                  file_digits(dir + "device");
    devices.push_back(device);
  }
  std::sort(devices.begin(), devices.end(),
            [](const HostPciDevice& a, const HostPciDevice& b) { return a.address < b.address; });
  return devices;
}

// Holds on every host, with or without a display controller: exactly the devices whose class
// file says 03, nothing else, in address order. The ids file is left out so that the names do not
// depend on the host's database.
TEST(EnumerateDisplayDevices, RealSysfsGivesExactlyTheHostsDisplayControllers) {
  std::vector<std::string> expected;
  for (const HostPciDevice& device : host_pci_devices()) {
    if (device.class_text.rfind("0x03", 0) == 0) expected.push_back(device.line);
  }
  EXPECT_EQ(lines_of(enumerate_display_devices("/sys", kFixtures + "/no-such.ids")), expected);
}

// Hosts without a display controller (most build machines) still have PCI devices with the
// kernel's own id files: copied into a tree where each one is a VGA controller, every one of them
// must come back with its exact id text.
TEST(EnumerateDisplayDevices, EveryHostPciDeviceCopiedAsAControllerGivesItsExactId) {
  const std::vector<HostPciDevice> host = host_pci_devices();
  ASSERT_FALSE(host.empty()) << "no PCI device under " << kHostDevices << " to read";
  TempDir tree;
  const std::string devices = tree.path() + "/bus/pci/devices/";
  std::filesystem::create_directories(devices);
  std::vector<std::string> expected;
  for (const HostPciDevice& device : host) {
    const std::string from = kHostDevices + "/" + device.directory + "/";
    const std::string to = devices + device.directory + "/";
    std::filesystem::create_directory(to);
    for (const char* name : kIdFiles) write_file(to + name, read_file(from + name));
    write_file(to + "class", "0x030000\n");
    expected.push_back(device.line);
  }
  EXPECT_EQ(lines_of(enumerate_display_devices(tree.path(), kFixtures + "/no-such.ids")), expected);
}

}  // namespace
}  // namespace collector
