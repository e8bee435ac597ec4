// getaddrinfo for the static programs: numeric addresses only, never a name service.
//
// glibc's own getaddrinfo loads the NSS modules of the glibc it was built with, which a static
// program cannot count on finding on another host. The collector only ever talks to the client
// at "127.0.0.1", which libboinc's resolve_hostname_or_ip_addr takes with inet_pton before it
// would call getaddrinfo; this one stands in so that the static link holds no name lookup at all:
// a name that is not a numeric address is unknown here.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// One result, the address record and its socket address in one allocation, which
// freeaddrinfo releases whole.
struct NumericResult {
  addrinfo info;
  sockaddr_storage address;
};

int service_port(const char* service, uint16_t* port) {
  *port = 0;
  if (service == nullptr) return 0;
  char* end = nullptr;
  long number = std::strtol(service, &end, 10);
  if (*service == '\0' || *end != '\0' || number < 0 || number > 65535) return EAI_SERVICE;
  *port = htons(static_cast<uint16_t>(number));
  return 0;
}

}  // namespace

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** result) noexcept {
  *result = nullptr;
  if (node == nullptr) return EAI_NONAME;
  int family = hints != nullptr ? hints->ai_family : AF_UNSPEC;
  uint16_t port;
  if (int status = service_port(service, &port); status != 0) return status;

  auto* found = static_cast<NumericResult*>(std::calloc(1, sizeof(NumericResult)));
  if (found == nullptr) return EAI_MEMORY;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&found->address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&found->address);
  if (family != AF_INET6 && inet_pton(AF_INET, node, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = port;
    found->info.ai_addrlen = sizeof(sockaddr_in);
  } else if (family != AF_INET && inet_pton(AF_INET6, node, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = port;
    found->info.ai_addrlen = sizeof(sockaddr_in6);
  } else {
    std::free(found);
    return EAI_NONAME;
  }
  found->info.ai_family = found->address.ss_family;
  found->info.ai_socktype = hints != nullptr ? hints->ai_socktype : 0;
  found->info.ai_protocol = hints != nullptr ? hints->ai_protocol : 0;
  found->info.ai_addr = reinterpret_cast<sockaddr*>(&found->address);
  *result = &found->info;
  return 0;
}

extern "C" void freeaddrinfo(addrinfo* result) noexcept {
  // Only ever one record, the first member of its NumericResult.
  std::free(result);
}
