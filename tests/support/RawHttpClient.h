#pragma once
// The raw HTTP client of the tests: exact bytes both ways over a plain TCP socket, where curl and
// python's http.client would refuse to misbehave (half heads, pipelined requests, replies left
// unread, resets). Also what /proc/net/tcp tells about the sockets of this network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "QbTestSupport.h"

namespace qbtest {

// How long a read waits for the next byte before it gives up.
inline constexpr std::chrono::milliseconds kReceiveIdle = std::chrono::seconds(20);

// A client connected to 127.0.0.1:port, from 127.0.0.1 unless another loopback address is given,
// with the system's receive buffer unless a (small) size is given, so that a reply it does not read
// stays on its way.
class RawClient {
 public:
  explicit RawClient(uint16_t port, const char* from = nullptr, int receiveBuffer = 0) {
    mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receiveBuffer > 0) ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      if (::bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { Close(); }
  RawClient(RawClient&& other) noexcept
      : mFd(std::exchange(other.mFd, -1)), mConnected(std::exchange(other.mConnected, false)) {}
  RawClient& operator=(RawClient&& other) noexcept {
    if (this != &other) {
      Close();
      mFd = std::exchange(other.mFd, -1);
      mConnected = std::exchange(other.mConnected, false);
    }
    return *this;
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return mConnected; }

  // The client's own port, which names its connection on the server's side.
  uint16_t LocalPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
  }

  bool Send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(mFd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }

  // Reads up to `max` bytes, or until the server closes or `idle` passes without a byte.
  std::string Receive(std::size_t max = std::string::npos, std::chrono::milliseconds idle = kReceiveIdle) {
    std::string got;
    char buf[65536];
    while (got.size() < max) {
      pollfd p{mFd, POLLIN, 0};
      if (::poll(&p, 1, int(idle.count())) <= 0) break;
      const ssize_t n = ::recv(mFd, buf, std::min(sizeof buf, max - got.size()), 0);
      if (n <= 0) break;
      got.append(buf, std::size_t(n));
    }
    return got;
  }

  void ShutdownSend() { ::shutdown(mFd, SHUT_WR); }

  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    ::setsockopt(mFd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  // Whether a byte or the end of the connection is waiting to be read.
  bool Readable() const {
    pollfd p{mFd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
  }

  void Close() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }

 private:
  int mFd = -1;
  bool mConnected = false;
};

// Sends `request` as it is and returns every byte of the reply up to the close.
inline std::string Exchange(uint16_t port, const std::string& request, const char* from = nullptr,
                            std::chrono::milliseconds idle = kReceiveIdle) {
  RawClient c(port, from);
  if (!c.connected()) return "<connect failed>";
  c.Send(request);
  return c.Receive(std::string::npos, idle);
}

inline std::string Get(uint16_t port, const std::string& target, const char* from = nullptr,
                       std::chrono::milliseconds idle = kReceiveIdle) {
  return Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", from, idle);
}

// An IPv4 TCP socket of this network namespace, as /proc/net/tcp lists it.
struct TcpSocket {
  uint16_t localPort = 0;
  uint16_t remotePort = 0;
  int state = 0;      // 1 established, 6 TIME_WAIT, 10 listening, ...
  long unread = 0;    // bytes in its receive queue that its owner has not read
};

inline std::vector<TcpSocket> TcpSockets() {
  std::vector<TcpSocket> sockets;
  std::istringstream lines(ReadFile("/proc/net/tcp"));
  std::string line;
  std::getline(lines, line);  // the column names
  while (std::getline(lines, line)) {
    unsigned localPort = 0, remotePort = 0, state = 0;
    unsigned long sendQueue = 0, receiveQueue = 0;
    if (std::sscanf(line.c_str(), " %*u: %*x:%x %*x:%x %x %lx:%lx", &localPort, &remotePort, &state, &sendQueue,
                    &receiveQueue) == 5)
      sockets.push_back({uint16_t(localPort), uint16_t(remotePort), int(state), long(receiveQueue)});
  }
  return sockets;
}

// The server's end of a connection: local port `serverPort`, peer `clientPort`; state 0 if none.
inline TcpSocket ServerSide(uint16_t serverPort, uint16_t clientPort) {
  for (const TcpSocket& s : TcpSockets())
    if (s.localPort == serverPort && s.remotePort == clientPort) return s;
  return {};
}

}  // namespace qbtest
