// A small tmpfs mounted over a test's folder, for the end-to-end tests that need a file system of
// their own (full, or read-only); unmounted when the test is done with it, after the collector is
// gone. Mounting needs root: a test that cannot mount skips, saying why.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <string>

namespace collector {

struct TmpfsMount {
  // flags are mount's (MS_RDONLY), options tmpfs's ("size=2m").
  TmpfsMount(const std::string& where, unsigned long flags, const std::string& options)
      : path(where) {
    mounted = mount("tmpfs", where.c_str(), "tmpfs", flags, options.c_str()) == 0;
    error = mounted ? 0 : errno;
  }
  ~TmpfsMount() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  std::string path;
  bool mounted = false;
  int error = 0;  // mount's errno when it failed
};

}  // namespace collector
