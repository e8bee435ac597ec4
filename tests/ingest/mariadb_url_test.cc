// The mysql:// URLs of --db: the forms the tools take, and each wrong form refused with a
// message that names its fault.
#include "tools/common/mariadb_url.h"

#include <gtest/gtest.h>

#include "support/status_printer.h"

namespace collector::mariadb {
namespace {

// Runs parse_url over a table of URLs it must take and a table it must refuse. A taken URL gives
// an OK Status, the expected parts and a true is_mariadb_url; a refused one gives EINVAL with the
// exact message and leaves the caller's Url as it was. Messages are compared whole, so a change of
// wording in the parser has to be made here too. A last test covers the length limit of a database
// name.
struct GoodUrl {
  const char* url;
  // Filled by position: user, host, port, database, socket path. A URL without a port gives
  // nullopt, not a default number, and one without a socket gives an empty path.
  Url parsed;
};

TEST(MariadbUrl, ParsesEachForm) {
  const GoodUrl cases[] = {
      {"mysql://collector@db.example.org/boinc_stats",
       {"collector", "db.example.org", std::nullopt, "boinc_stats", ""}},
      {"mysql://collector@127.0.0.1:3307/stats", {"collector", "127.0.0.1", 3307u, "stats", ""}},
      {"mysql://root@localhost/stats?socket=/run/mysqld/mysqld.sock",
       {"root", "localhost", std::nullopt, "stats", "/run/mysqld/mysqld.sock"}},
      {"mysql://a.b-c_d@h/x$1", {"a.b-c_d", "h", std::nullopt, "x$1", ""}},
      {"mysql://u@h:65535/d", {"u", "h", 65535u, "d", ""}},
  };
  for (const GoodUrl& c : cases) {
    Url parsed;
    EXPECT_EQ(parse_url(c.url, &parsed), Status()) << c.url;
    EXPECT_EQ(parsed, c.parsed) << c.url;
    EXPECT_TRUE(is_mariadb_url(c.url));
  }
}

struct BadUrl {
  const char* url;
  // Just the part between the URL and the closing hint on the two forms. It quotes the faulty
  // piece as given, so an empty port leaves two spaces in "the port  is not".
  const char* why;
  // The URL as the message shows it, when not as given: a password is never said back.
  const char* shown = nullptr;
};

TEST(MariadbUrl, RefusesEachWrongFormSayingWhy) {
  // Some rows hold more than one trap. "u:secret@h" is reported for its lack of a database, not
  // for its password, yet the password is still masked. In "u:p@ss@h" the host starts after the
  // last @, so all of "p@ss" is masked.
  const BadUrl cases[] = {
      {"stats.sqlite", "it does not start with mysql://"},
      {"mariadb://u@h/d", "it does not start with mysql://"},
      {"mysql://u:secret@h/d",
       "a password in the URL is refused: put it in an option file (~/.my.cnf or "
       "--defaults-file FILE, group [client])",
       "mysql://u:*****@h/d"},
      {"mysql://u:@h/d",
       "a password in the URL is refused: put it in an option file (~/.my.cnf or "
       "--defaults-file FILE, group [client])",
       "mysql://u:*****@h/d"},
      {"mysql://u:p@ss@h/d?socket=/s",
       "a password in the URL is refused: put it in an option file (~/.my.cnf or "
       "--defaults-file FILE, group [client])",
       "mysql://u:*****@h/d?socket=/s"},
      {"mysql://u:secret@h", "no /DATABASE", "mysql://u:*****@h"},
      {"mysql://u@h", "no /DATABASE"},
      {"mysql://h/d", "no USER@ before the host"},
      {"mysql://@h/d", "the user is empty"},
      {"mysql://u%40x@h/d", "the user u%40x has a character other than letters, digits and _.-$"},
      {"mysql://u@/d", "the host is empty"},
      {"mysql://u@h:0/d", "the port 0 is not 1 to 65535"},
      {"mysql://u@h:65536/d", "the port 65536 is not 1 to 65535"},
      {"mysql://u@h:/d", "the port  is not 1 to 65535"},
      {"mysql://u@h:33o6/d", "the port 33o6 is not 1 to 65535"},
      {"mysql://u@[::1]:3306/d", "an IPv6 address is not taken: name the host, or 127.0.0.1"},
      {"mysql://u@h~/d", "the host h~ has a character other than letters, digits and .-_"},
      {"mysql://u@h/", "the database is empty"},
      {"mysql://u@h/a-b", "the database a-b is not 1 to 64 letters, digits, _ and $"},
      {"mysql://u@h/d/e", "the database d/e is not 1 to 64 letters, digits, _ and $"},
      {"mysql://u@h/d?charset=latin1", "the only parameter is socket=PATH, not charset=latin1"},
      {"mysql://u@localhost/d?socket=run/s.sock", "the socket run/s.sock is not one absolute path"},
      {"mysql://u@localhost/d?socket=", "the socket  is not one absolute path"},
      {"mysql://u@localhost/d?socket=/s&x=1", "the socket /s&x=1 is not one absolute path"},
      {"mysql://u@127.0.0.1/d?socket=/s", "a socket needs the host localhost"},
      {"mysql://u@localhost:3306/d?socket=/s", "a socket takes no port"},
  };
  for (const BadUrl& c : cases) {
    // Each part is preset, so that a refused parse which had already stored, say, the user would
    // show in the comparison below.
    Url parsed{"kept", "kept", 1u, "kept", "kept"};
    EXPECT_EQ(parse_url(c.url, &parsed),
              Status(EINVAL, std::string("bad MariaDB URL ") + (c.shown ? c.shown : c.url) + ": " +
                                 c.why +
                                 " (mysql://USER@HOST[:PORT]/DATABASE or "
                                 "mysql://USER@localhost/DATABASE?socket=PATH)"))
        << c.url;
    EXPECT_EQ(parsed, (Url{"kept", "kept", 1u, "kept", "kept"})) << c.url;
  }
}

TEST(MariadbUrl, RefusesADatabaseNameLongerThanMariadbTakes) {
  const std::string name(65, 'd');
  Url parsed;
  EXPECT_EQ(parse_url("mysql://u@h/" + name, &parsed).message(),
            "bad MariaDB URL mysql://u@h/" + name + ": the database " + name +
                " is not 1 to 64 letters, digits, _ and $ (mysql://USER@HOST[:PORT]/DATABASE or "
                "mysql://USER@localhost/DATABASE?socket=PATH)");
  // Dropping one of the 65 characters leaves 64, the longest name taken, so both sides of the
  // limit are checked.
  EXPECT_EQ(parse_url("mysql://u@h/" + name.substr(1), &parsed), Status());
}

}  // namespace
}  // namespace collector::mariadb
