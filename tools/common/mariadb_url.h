// The address of a MariaDB database as the tools take it on their command line (--db):
// mysql://USER@HOST[:PORT]/DATABASE over TCP, or mysql://USER@localhost/DATABASE?socket=PATH on a
// unix socket. The URL never holds a password: that comes from an option file, as MariaDB's own
// clients read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/status.h"

namespace collector::mariadb {

struct Url {
  std::string user;
  std::string host;
  // Absent: the connector's default (3306 over TCP).
  std::optional<unsigned> port;
  std::string database;
  // Empty: TCP to host, or the connector's default socket when host is "localhost".
  std::string socket;

  bool operator==(const Url&) const = default;
};

// Whether text names a MariaDB database rather than a SQLite file: it starts with "mysql://".
bool is_mariadb_url(std::string_view text);

// Parses url into *parsed, or says what is wrong with it (code EINVAL, a message that names the
// URL's faulty part); *parsed is left as it was on failure. No part is percent-decoded: a
// user, host, database or socket path that needs it is refused.
Status parse_url(std::string_view url, Url* parsed);

}  // namespace collector::mariadb
