#include "GetLocalIPAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace qb {

namespace {

// 127.0.0.0/8: no phone can reach it. A stock Debian host maps its own name to 127.0.1.1.
bool IsLoopback(const in_addr& address) {
  return (ntohl(address.s_addr) >> 24) == 127;
}

// The host name's IPv4 addresses in the resolver's own order. getaddrinfo would sort them by its
// own rules; gethostbyname2_r hands them over as the name service lists them.
std::vector<in_addr> ResolveInOrder(const char* pName) {
  std::vector<in_addr> addresses;
  std::vector<char> buffer(1024);
  hostent entry{};
  hostent* result = nullptr;
  int error = 0;
  for (;;) {
    const int rc = ::gethostbyname2_r(pName, AF_INET, &entry, buffer.data(), buffer.size(), &result, &error);
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (rc != 0 || !result) return addresses;
    break;
  }
  if (result->h_addrtype != AF_INET || result->h_length != int(sizeof(in_addr)) || !result->h_addr_list)
    return addresses;
  for (char** item = result->h_addr_list; *item; ++item) {
    in_addr address;
    std::memcpy(&address, *item, sizeof address);
    addresses.push_back(address);
  }
  return addresses;
}

// The first IPv4 address of an interface that is up and is no loopback, in the kernel's order; one
// that also has a link (a cable, a Wi-Fi network) comes before one that has none, such as an idle
// bridge for virtual machines.
bool FirstInterfaceAddress(in_addr* pAddress) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const unsigned wanted : {unsigned(IFF_UP | IFF_RUNNING), unsigned(IFF_UP)}) {
    for (const ifaddrs* item = list; item && !found; item = item->ifa_next) {
      if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET) continue;
      if ((item->ifa_flags & wanted) != wanted || (item->ifa_flags & IFF_LOOPBACK)) continue;
      const in_addr address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr)->sin_addr;
      if (IsLoopback(address)) continue;
      *pAddress = address;
      found = true;
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

nglString GetLocalIPAddress() {
  const nglString failed = QStringLiteral("Could not retrieve IP address");
  bool found = false;
  in_addr address{};

  char name[256];
  if (::gethostname(name, sizeof name) == 0) {
    name[sizeof name - 1] = '\0';
    for (const in_addr& candidate : ResolveInOrder(name)) {
      if (IsLoopback(candidate)) continue;
      address = candidate;
      found = true;
      break;
    }
  }
  if (!found) found = FirstInterfaceAddress(&address);
  if (!found) return failed;

  char text[INET_ADDRSTRLEN] = "";
  if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return failed;
  return QString::fromUtf8(text);
}

}  // namespace qb
