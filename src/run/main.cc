// The collector executable: everything lives in the library; this only hands over the system's
// platform and disk.
#include "platform/system_disk.h"
#include "run/collector_main.h"

#ifdef _WIN32
#include "platform/windows_platform.h"
using SystemPlatform = collector::WindowsPlatform;
#else
#include "platform/linux_platform.h"
using SystemPlatform = collector::LinuxPlatform;
#endif

int main(int argc, char** argv) {
  SystemPlatform platform;
  collector::SystemDisk disk;
  return collector::collector_main(platform, disk, argc, argv);
}
