#include "tools/common/mariadb_url.h"

#include <cerrno>

namespace collector::mariadb {

namespace {

constexpr std::string_view kScheme = "mysql://";
constexpr std::string_view kForm =
    "mysql://USER@HOST[:PORT]/DATABASE or mysql://USER@localhost/DATABASE?socket=PATH";

// The URL as a message may show it: a password typed into it (refused, but said back on a
// terminal and in logs) is replaced by "*****".
std::string without_password(std::string_view url) {
  if (!is_mariadb_url(url)) return std::string(url);
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
  const size_t at = authority.rfind('@');
  // Only the part before the "@" is searched, so the colon of a port, as in u@db:3306, is not
  // taken for the start of a password.
  const size_t colon = authority.substr(0, at == std::string_view::npos ? 0 : at).find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, kScheme.size() + colon + 1)) + "*****" +
         std::string(url.substr(kScheme.size() + at));
}

Status bad(std::string_view url, const std::string& why) {
  return Status(EINVAL, "bad MariaDB URL " + without_password(url) + ": " + why + " (" +
                            std::string(kForm) + ")");
}

// Plain ASCII ranges do not depend on the locale, and a negative char is simply refused, whereas
// std::isalnum is undefined for one.
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Characters a part may hold undecoded: a MariaDB user name, a host name or IPv4 address, and a
// database name as it is written without quotes in SQL.
bool all_of(std::string_view text, std::string_view also) {
  // Empty text passes, so callers test for an empty part themselves.
  for (char c : text) {
    if (!is_alnum(c) && also.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// A TCP port, 1 to 65535, in decimal.
std::optional<unsigned> port_of(std::string_view text) {
  // Five digits make at most 99999, so the sum cannot overflow before the range is checked.
  // Leading zeros count as digits: "00080" is port 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port == 0 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

// substr() stops at the end of a shorter text, which then compares unequal.
bool is_mariadb_url(std::string_view text) { return text.substr(0, kScheme.size()) == kScheme; }

Status parse_url(std::string_view url, Url* parsed) {
  if (!is_mariadb_url(url)) return bad(url, "it does not start with mysql://");
  std::string_view rest = url.substr(kScheme.size());
  Url result;

  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return bad(url, "no /DATABASE");
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);

  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return bad(url, "no USER@ before the host");
  std::string_view user = authority.substr(0, at);
  // Tested before the allowed characters, so that the message points to the option file instead of
  // complaining about a colon.
  if (user.find(':') != std::string_view::npos) {
    return bad(url,
               "a password in the URL is refused: put it in an option file (~/.my.cnf or "
               "--defaults-file FILE, group [client])");
  }
  if (user.empty()) return bad(url, "the user is empty");
  if (!all_of(user, "_.-$"))
    return bad(url, "the user " + std::string(user) +
                        " has a character "
                        "other than letters, digits and _.-$");
  result.user = user;

  std::string_view host = authority.substr(at + 1);
  // Has to come before the search for a port, which would cut such an address at its first colon.
  if (!host.empty() && host[0] == '[') {
    return bad(url, "an IPv6 address is not taken: name the host, or 127.0.0.1");
  }
  const size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    // A colon with nothing after it is refused as well, rather than read as the default port.
    result.port = port_of(port);
    if (!result.port) return bad(url, "the port " + std::string(port) + " is not 1 to 65535");
    host = host.substr(0, colon);
  }
  if (host.empty()) return bad(url, "the host is empty");
  if (!all_of(host, ".-_")) {
    return bad(url, "the host " + std::string(host) +
                        " has a character other than letters, digits and .-_");
  }
  result.host = host;

  std::string_view query;
  const size_t question = path.find('?');
  if (question != std::string_view::npos) {
    query = path.substr(question + 1);
    path = path.substr(0, question);
  }
  if (path.empty()) return bad(url, "the database is empty");
  // MariaDB's names hold at most 64 characters.
  if (path.size() > 64 || !all_of(path, "_$")) {
    return bad(url,
               "the database " + std::string(path) + " is not 1 to 64 letters, digits, _ and $");
  }
  result.database = path;

  // Asks whether there was a "?", not whether the query has text, so a URL that ends in a bare "?"
  // is refused.
  if (question != std::string_view::npos) {
    constexpr std::string_view kSocket = "socket=";
    if (query.substr(0, kSocket.size()) != kSocket) {
      return bad(url, "the only parameter is socket=PATH, not " + std::string(query));
    }
    std::string_view socket = query.substr(kSocket.size());
    // An "&" would begin a second parameter, which would otherwise become part of the path.
    if (socket.empty() || socket[0] != '/' || socket.find('&') != std::string_view::npos) {
      return bad(url, "the socket " + std::string(socket) + " is not one absolute path");
    }
    // The connector takes the socket only for the host "localhost", and a port never.
    if (result.host != "localhost") return bad(url, "a socket needs the host localhost");
    if (result.port) return bad(url, "a socket takes no port");
    result.socket = socket;
  }
  *parsed = std::move(result);
  return Status();
}

}  // namespace collector::mariadb
