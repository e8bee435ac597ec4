// The getaddrinfo of the static programs: numeric addresses come back as they are written, any
// name is unknown, and no name service is ever asked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <string>

namespace {

// The expected text in found is either a decimal status or the full line built by lookup, so
// failures and successes go through one comparison.
struct LookupCase {
  const char* node;
  const char* service;
  int family;  // hints' ai_family
  std::string found;
};

// "<status>" or "<family> <address> <port> <socket type> <protocol>" of the one result.
std::string lookup(const LookupCase& c) {
  addrinfo hints{};
  hints.ai_family = c.family;
  // Fixing the socket type matters: with it left at 0, getaddrinfo may give one entry per type,
  // and the text would then end in " more".
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* result = nullptr;
  int status = getaddrinfo(c.node, c.service, &hints, &result);
  if (status != 0) return std::to_string(status);
  char address[INET6_ADDRSTRLEN] = "";
  int port = 0;
  if (result->ai_family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(result->ai_addr);
    inet_ntop(AF_INET, &v4->sin_addr, address, sizeof address);
    // The port is stored in network byte order; without ntohs a little-endian host would read
    // 31416 (0x7AB8) as 47226 (0xB87A).
    port = ntohs(v4->sin_port);
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(result->ai_addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, address, sizeof address);
    port = ntohs(v6->sin6_port);
  }
  // The address length follows the protocol, 16 for IPv4 and 28 for IPv6, and a second entry adds
  // " more", which no expected text contains.
  std::string text = std::string(result->ai_family == AF_INET ? "inet" : "inet6") + " " + address +
                     " " + std::to_string(port) + " " + std::to_string(result->ai_socktype) + " " +
                     std::to_string(result->ai_protocol) + " " +
                     std::to_string(result->ai_addrlen) + (result->ai_next ? " more" : "");
  freeaddrinfo(result);
  return text;
}

TEST(NumericGetaddrinfo, NumericAddressesOnly) {
  // A null service leaves port 0, while an empty one is an error. 65536 is one past the largest
  // port, and a numeric address of the other family counts as an unknown name.
  const LookupCase cases[] = {
      {"127.0.0.1", nullptr, AF_INET, "inet 127.0.0.1 0 1 6 16"},
      {"127.0.0.1", "31416", AF_UNSPEC, "inet 127.0.0.1 31416 1 6 16"},
      {"::1", "31416", AF_UNSPEC, "inet6 ::1 31416 1 6 28"},
      {"::1", nullptr, AF_INET6, "inet6 ::1 0 1 6 28"},
      {"::1", nullptr, AF_INET, std::to_string(EAI_NONAME)},
      {"127.0.0.1", nullptr, AF_INET6, std::to_string(EAI_NONAME)},
      {"localhost", nullptr, AF_INET, std::to_string(EAI_NONAME)},
      {"127.0.0.1", "http", AF_INET, std::to_string(EAI_SERVICE)},
      {"127.0.0.1", "65536", AF_INET, std::to_string(EAI_SERVICE)},
      {"127.0.0.1", "", AF_INET, std::to_string(EAI_SERVICE)},
      {nullptr, "31416", AF_INET, std::to_string(EAI_NONAME)},
  };
  for (const LookupCase& c : cases) {
    EXPECT_EQ(lookup(c), c.found) << (c.node ? c.node : "(null)") << " "
                                  << (c.service ? c.service : "(null)") << " " << c.family;
  }
}

}  // namespace
