#include "GetLocalIPAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qb {

nglString GetLocalIPAddress() {
  const nglString failed = QStringLiteral("Could not retrieve IP address");
  char name[256];
  if (::gethostname(name, sizeof name) != 0) return failed;
  name[sizeof name - 1] = '\0';

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return failed;
  char text[256] = "";
  const bool ok = list->ai_family == AF_INET &&
                  ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr, text,
                              sizeof text) != nullptr;
  ::freeaddrinfo(list);
  return ok ? QString::fromUtf8(text) : failed;
}

}  // namespace qb
