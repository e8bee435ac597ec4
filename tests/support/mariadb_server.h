// The MariaDB server of a test program: one throw-away server (sandbox/mariadb/start.sh) in a
// temporary folder, started by the first test that asks for it and stopped when the program
// exits (by a watcher process when the program crashed). Tests reach it on its unix socket as the
// user who runs them, whom the server lets in by the socket's peer credentials, without a password.
#pragma once

#include <string>

#include "text/status.h"

namespace collector {

struct TestMariadb {
  // False when Debian's mariadb-server is not installed: the tests then skip, saying so.
  bool installed = false;
  // Ok once the server answers; otherwise why it did not start (with its error log's path).
  Status started;
  std::string dir;
  std::string socket;
  // The user the tests run as, which the server knows without a password.
  std::string user;

  // mysql://USER@localhost/DATABASE?socket=SOCKET
  std::string url(const std::string& database) const;
};

// The program's server, started on the first call.
const TestMariadb& test_mariadb();

}  // namespace collector

// In a test or SetUp: skips when mariadbd is not installed, fails when the server did not start.
#define REQUIRE_TEST_MARIADB()                                                               \
  do {                                                                                       \
    if (!::collector::test_mariadb().installed) {                                            \
      GTEST_SKIP() << "mariadbd is not installed (scripts/install-deps.sh --tests installs " \
                      "mariadb-server): this MariaDB test does not run";                     \
    }                                                                                        \
    ASSERT_TRUE(::collector::test_mariadb().started.ok())                                    \
        << ::collector::test_mariadb().started.message();                                    \
  } while (0)
