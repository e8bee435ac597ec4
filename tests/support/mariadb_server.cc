#include "support/mariadb_server.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace collector {

namespace {

bool mariadbd_installed() {
  for (const char* path : {"/usr/sbin/mariadbd", "/usr/bin/mariadbd"}) {
    if (access(path, X_OK) == 0) return true;
  }
  return false;
}

std::string user_name() {
  const passwd* entry = getpwuid(geteuid());
  return entry ? entry->pw_name : "root";
}

// A test program that crashes runs no destructor: a watcher outside it waits for its end (tail
// --pid), then stops the server and removes its folder. After a clean exit it finds both gone.
void watch_for_end(const std::string& dir) {
  const std::string program = std::to_string(getpid());
  const std::string stop = source_dir() + "/sandbox/mariadb/stop.sh";
  const pid_t watcher = fork();
  if (watcher != 0) return;
  setsid();
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  const char* keep = getenv("COLLECTOR_KEEP_TEST_DIRS") ? "1" : "";
  execl("/bin/bash", "bash", "-c",
        "tail --pid=\"$1\" -f /dev/null; bash \"$2\" \"$3\"; [ -n \"$4\" ] || rm -rf \"$3\"",
        "mariadb-watcher", program.c_str(), stop.c_str(), dir.c_str(), keep, nullptr);
  _exit(127);
}

// Holds the server from its start to the program's end, when static objects are destroyed:
// stop.sh first (it waits until mariadbd has ended), then the folder goes.
class ServerHolder {
 public:
  ServerHolder() : folder_(/*enter=*/false) {
    server_.installed = mariadbd_installed();
    if (!server_.installed) return;
    server_.dir = folder_.path();
    server_.socket = folder_.file("mariadbd.sock");
    server_.user = user_name();
    const std::string errors = folder_.file("start.err");
    ChildProcess start("/bin/bash", {source_dir() + "/sandbox/mariadb/start.sh", folder_.path()},
                       folder_.path(), {}, {"", errors});
    // start.sh gives up after 60 s of its own; this limit only catches a script that hangs.
    const int status = start.wait(120000);
    running_ = true;
    watch_for_end(folder_.path());
    if (status != 0) {
      server_.started =
          Status(status, "sandbox/mariadb/start.sh " + folder_.path() + " failed with status " +
                             std::to_string(status) + ": " + read_file(errors));
    }
  }
  ~ServerHolder() {
    if (!running_) return;
    ChildProcess stop("/bin/bash", {source_dir() + "/sandbox/mariadb/stop.sh", folder_.path()},
                      folder_.path());
    stop.wait(90000);
  }
  const TestMariadb& server() const { return server_; }

 private:
  TempDir folder_;
  TestMariadb server_;
  bool running_ = false;
};

}  // namespace

std::string TestMariadb::url(const std::string& database) const {
  return "mysql://" + user + "@localhost/" + database + "?socket=" + socket;
}

const TestMariadb& test_mariadb() {
  static ServerHolder holder;
  return holder.server();
}

}  // namespace collector
