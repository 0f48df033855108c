#pragma once
// A live kit on a free port, polled by its own thread, with handlers given as lambdas, and the small
// raw-socket client the tests use where curl and python's http.client would refuse to misbehave.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "QbTestSupport.h"
#include "httpd.h"

namespace qbtest {

// A handler made of a lambda; counts its calls and its connection-lost calls.
struct Handler {
  std::function<void(HttpdCallArgs*)> fn;
  std::atomic<int> calls{0};
  std::atomic<int> lost{0};

  static void Dispatch(HttpdCallArgs* a) {
    auto* h = static_cast<Handler*>(a->HandlerData);
    h->calls++;
    if (a->StatusBits & HttpdFlagConnectionLost) h->lost++;
    if (h->fn) h->fn(a);
  }
};

class LiveServer {
 public:
  explicit LiveServer(Handler* uri, Handler* notFound = nullptr) : mPort(FreeTcpPort()) {
    const std::string port = std::to_string(mPort);
    const char* argv[] = {"Quillbox", "-ports", port.c_str(), nullptr};
    mCtx = HttpdStart(4, argv);  // the count includes the closing null, as the server passes it
    if (!mCtx) return;
    if (uri) HttpdAddUriHandler(mCtx, "/*", &Handler::Dispatch, uri);
    if (notFound) HttpdAddErrorHandler(mCtx, 404, &Handler::Dispatch, notFound);
    mThread = std::thread([this] {
      while (mRunning) HttpdPollOnce(mCtx, 200);
    });
  }
  ~LiveServer() {
    StopThread();
    HttpdStop(mCtx);
  }
  void StopThread() {
    mRunning = false;
    if (mThread.joinable()) mThread.join();
  }
  // Stops the kit on the calling thread; the destructor then has nothing left to do.
  void Stop() {
    StopThread();
    HttpdStop(mCtx);
    mCtx = nullptr;
  }
  HttpdContext* ctx() const { return mCtx; }
  uint16_t port() const { return mPort; }
  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(mPort) + path;
  }

 private:
  uint16_t mPort;
  HttpdContext* mCtx = nullptr;
  std::atomic<bool> mRunning{true};
  std::thread mThread;
};

// A plain TCP client to 127.0.0.1, from 127.0.0.1 unless another loopback address is given, with
// the system's receive buffer unless a (small) size is given, so that a reply it does not read
// stays on its way.
class RawClient {
 public:
  explicit RawClient(uint16_t port, const char* from = nullptr, int receiveBuffer = 0) {
    mFd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0};
    ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (receiveBuffer > 0) ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      ::bind(mFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    mConnected = ::connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawClient() { Close(); }
  bool connected() const { return mConnected; }
  bool Send(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(mFd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += std::size_t(n);
    }
    return true;
  }
  // Reads up to `max` bytes, or until the server closes or 10 s pass without a byte.
  std::string Receive(std::size_t max = std::string::npos) {
    std::string got;
    char buf[65536];
    while (got.size() < max) {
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

inline std::string Exchange(uint16_t port, const std::string& request) {
  RawClient c(port);
  c.Send(request);
  return c.Receive();
}

// Waits up to `seconds` for `done` to hold.
inline bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

// A handler body that answers 200 with `text` in one call.
inline void Reply(HttpdCallArgs* a, const std::string& text) {
  HttpdPrint(a, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n%s", text.size(), text.c_str());
  a->StatusBits |= HttpdFlagReplyDone;
}

}  // namespace qbtest
