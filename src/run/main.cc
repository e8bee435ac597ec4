// The collector executable: everything lives in the library; this only hands over.
#include "platform/linux_disk.h"
#include "platform/linux_platform.h"
#include "run/collector_main.h"

int main(int argc, char** argv) {
  collector::LinuxPlatform platform;
  collector::LinuxDisk disk;
  return collector::collector_main(platform, disk, argc, argv);
}
