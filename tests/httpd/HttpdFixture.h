#pragma once
// A live kit on a free port, polled by its own thread, with handlers given as lambdas.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "QbTestSupport.h"
#include "RawHttpClient.h"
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

// The kit on a free port, polled by nobody: the test polls it itself. `uri`, when given, serves
// every path. Null when it cannot listen.
inline HttpdContext* StartUnpolled(Handler* uri = nullptr, uint16_t* portOut = nullptr) {
  const uint16_t port = FreeTcpPort();
  const std::string text = std::to_string(port);
  const char* argv[] = {"Quillbox", "-ports", text.c_str(), nullptr};
  HttpdContext* ctx = HttpdStart(3, argv);
  if (ctx && uri) HttpdAddUriHandler(ctx, "/*", &Handler::Dispatch, uri);
  if (portOut) *portOut = port;
  return ctx;
}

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

// A handler body that answers 200 with `text` in one call.
inline void Reply(HttpdCallArgs* a, const std::string& text) {
  HttpdPrint(a, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n%s", text.size(), text.c_str());
  a->StatusBits |= HttpdFlagReplyDone;
}

}  // namespace qbtest
