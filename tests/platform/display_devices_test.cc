// Display controllers read through libpci from small sysfs trees under tests/fixtures/platform,
// named from a tiny PCI ID database.
#include "platform/display_devices.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace collector {
namespace {

const std::string kFixtures = COLLECTOR_FIXTURES "/platform";
const std::string kIds = kFixtures + "/pci.ids";

std::vector<std::string> lines_of(const std::vector<DisplayDevice>& devices) {
  std::vector<std::string> lines;
  for (const DisplayDevice& device : devices) {
    lines.push_back(device.device_id + "|" + device.device_string);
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

TEST(EnumerateDisplayDevices, RealHostDevicesHaveWellFormedIds) {
  const std::regex id_form(
      "PCI\\\\VEN_[0-9A-F]{4}&DEV_[0-9A-F]{4}&SUBSYS_[0-9A-F]{8}&REV_[0-9A-F]{2}");
  for (const DisplayDevice& device : enumerate_display_devices("/sys", "")) {
    EXPECT_TRUE(std::regex_match(device.device_id, id_form)) << device.device_id;
    EXPECT_FALSE(device.device_string.empty()) << device.device_id;
  }
}

}  // namespace
}  // namespace collector
