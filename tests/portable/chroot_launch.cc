// chroot_launch <root> <folder> <folder inside root> <working folder inside root> <program> [args]
//
// Bind-mounts folder ("-": none) onto root/<folder inside root> in a mount namespace of its own,
// changes root to root, goes to the working folder and runs program (a path inside root). The mount
// namespace ends with the program, and with it the mount: nothing outside ever sees it, and a
// removal of root afterwards cannot reach into the folder. Needs root. Exits 127 when it could
// not start the program, saying why on standard error.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int fail(const char* step, const std::string& what) {
  fprintf(stderr, "chroot_launch: %s %s: %s\n", step, what.c_str(), strerror(errno));
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr,
            "usage: chroot_launch <root> <folder> <folder inside root> <working folder> "
            "<program> [args]\n");
    return 127;
  }
  const std::string root = argv[1], folder = argv[2], mount_point = root + "/" + argv[3];
  if (unshare(CLONE_NEWNS) != 0) return fail("unshare", "CLONE_NEWNS");
  // Private from here on, so that the bind mount does not travel back to the host's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return fail("mount", "/ private");
  }
  if (folder != "-" && mount(folder.c_str(), mount_point.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    return fail("bind mount", folder + " on " + mount_point);
  }
  if (chroot(root.c_str()) != 0) return fail("chroot", root);
  if (chdir(argv[4]) != 0) return fail("chdir", argv[4]);
  execv(argv[5], argv + 5);
  return fail("exec", argv[5]);
}
