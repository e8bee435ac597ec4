// The real Linux platform: its clock, a sleep that survives the BOINC runtime's timer signals,
// the message prefix, the host facts, and the launch of gpu_detect from the working directory.
#include "platform/linux_platform.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>

#include "support/temp_dir.h"

namespace collector {
namespace {

double monotonic_seconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Compared in 64 bits: a time cut to 32 bits fails here as soon as the system time is past
// January 2038, instead of being cut the same way on both sides.
TEST(LinuxPlatform, NowIsTheSystemTime) {
  LinuxPlatform platform;
  const int64_t before = time(nullptr);
  const int64_t now{platform.now()};
  const int64_t after = time(nullptr);
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

// boinc_init sends standard error to stderr.txt and leaves its lock file in the working
// directory, hence the temporary folder; this test runs in a process of its own under CTest.
TEST(LinuxPlatform, SleepLastsTheWholeTimeUnderTheBoincRuntime) {
  TempDir dir;
  LinuxPlatform platform;
  ASSERT_EQ(platform.boinc_init(), 0);

  // The runtime's timer signal really does cut an ordinary sleep short here.
  const timespec one_and_a_half = {1, 500000000};
  const double plain_start = monotonic_seconds();
  const int plain = nanosleep(&one_and_a_half, nullptr);
  const int plain_errno = errno;
  EXPECT_EQ(plain, -1);
  EXPECT_EQ(plain_errno, EINTR);
  EXPECT_LT(monotonic_seconds() - plain_start, 1.5);

  const double start = monotonic_seconds();
  platform.sleep_ms(1500);
  EXPECT_GE(monotonic_seconds() - start, 1.5);
}

TEST(LinuxPlatform, NonPositiveSleepsReturnAtOnce) {
  LinuxPlatform platform;
  const double start = monotonic_seconds();
  platform.sleep_ms(0);
  platform.sleep_ms(-5000);
  EXPECT_LT(monotonic_seconds() - start, 1.0);
}

TEST(LinuxPlatform, MessagePrefixIsTimeAndProcessId) {
  LinuxPlatform platform;
  const std::regex form("[0-2][0-9]:[0-5][0-9]:[0-6][0-9] \\(" + std::to_string(getpid()) + "\\):");
  const std::string prefix = platform.msg_prefix();
  EXPECT_TRUE(std::regex_match(prefix, form)) << prefix;
}

TEST(LinuxPlatform, DiagnosticsGoToStandardError) {
  LinuxPlatform platform;
  EXPECT_EQ(platform.diagnostics(), stderr);
}

TEST(LinuxPlatform, HostFacts) {
  LinuxPlatform platform;
  EXPECT_EQ(platform.os_cpu_count(), get_nprocs());
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_GT(platform.measure_cpu_mhz(), 100);
#else
  EXPECT_EQ(platform.measure_cpu_mhz(), 0);
#endif
}

void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

TEST(LinuxPlatform, RunGpuDetectStartsTheProgramInTheWorkingDirectory) {
  TempDir dir;
  LinuxPlatform platform;
  platform.run_gpu_detect();  // no program: nothing happens
  EXPECT_FALSE(file_exists("coproc.txt"));

  write_script("gpu_detect", "printf 'GPU;here\\n' > coproc.txt; exit 7\n");
  platform.run_gpu_detect();
  EXPECT_EQ(read_file("coproc.txt"), "GPU;here\n");
}

TEST(LinuxPlatform, RunGpuDetectFollowsTheClientSoftLink) {
  TempDir dir;
  mkdir("project", 0755);
  write_script("project/gpu_detect_2.1", "printf 'GPU;linked\\n' > coproc.txt\n");
  write_file("gpu_detect", "<soft_link>project/gpu_detect_2.1</soft_link>\n");
  LinuxPlatform platform;
  platform.run_gpu_detect();
  EXPECT_EQ(read_file("coproc.txt"), "GPU;linked\n");
}

}  // namespace
}  // namespace collector
