#pragma once
// A whole connection of the web-server kit without a socket and without waiting: the client's bytes
// come from a script and the reply goes into a string, through the connection's transport, and the
// time is a clock that the driver moves. The driver wakes the connection as a socket's events and
// its timer would, and runs what the context has ready. Used by the connection tests and the fuzz
// target.
#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "HttpdLoop.h"

namespace qbtest {

class ScriptTransport : public qb::HttpdTransport {
 public:
  std::string in;          // bytes the client has sent and the kit not read yet
  bool ended = false;      // the client sends nothing more once `in` is read
  std::string out;         // what the kit sent
  std::size_t sendMax = 0;  // bytes taken per Send, 0 for all; the next Send after a short one blocks
  std::size_t receiveMax = 0;  // bytes handed out per Receive, 0 for all there are
  bool refuseRegister = false;  // the connection cannot wait for events, as when epoll refuses
  bool registered = false;      // the connection waits for events
  bool shutDown = false;        // the kit ended its output
  bool closed = false;

  ssize_t Receive(char* into, std::size_t room) override {
    if (in.empty()) {
      if (ended) return 0;
      errno = EAGAIN;
      return -1;
    }
    std::size_t n = std::min(room, in.size());
    if (receiveMax > 0) n = std::min(n, receiveMax);
    std::memcpy(into, in.data(), n);
    in.erase(0, n);
    return ssize_t(n);
  }
  ssize_t Send(const char* from, std::size_t size) override {
    if (mFull) {
      errno = EAGAIN;
      return -1;
    }
    std::size_t n = size;
    if (sendMax > 0 && n > sendMax) {
      n = sendMax;
      mFull = true;  // until the driver reports room again
    }
    out.append(from, n);
    return ssize_t(n);
  }
  bool Register() override {
    registered = !refuseRegister;
    return registered;
  }
  void Shutdown() override { shutDown = true; }
  void Close() override { closed = true; }
  void Drained() { mFull = false; }

 private:
  bool mFull = false;
};

// Time that moves only when the test says so.
class TestClock : public qb::HttpdClock {
 public:
  qb::HttpdTime Now() const override { return mNow; }
  void Advance(std::chrono::milliseconds by) { mNow += by; }

 private:
  qb::HttpdTime mNow = qb::HttpdTime() + std::chrono::hours(1);
};

// A context that does not listen, on a test clock, with one scripted connection from `address`.
class ScriptedConnection {
 public:
  explicit ScriptedConnection(HttpdHandler handler, void* data = nullptr, uint32_t address = 0x0100007f)
      : ctx(qb::HttpdNewContext()), mAddress(address) {
    if (!ctx) return;
    ctx->clock = &clock;
    HttpdAddUriHandler(ctx.get(), "/*", handler, data);
  }
  ~ScriptedConnection() {
    if (ctx) qb::HttpdShutDown(*ctx);
  }
  // Starts the connection with what the script holds so far.
  void Open() {
    connection = qb::HttpdAdopt(*ctx, -1, mAddress, &transport);
    Settle();
  }
  // The client sends `bytes` (and then ends its side when `end`); the connection hears of it.
  void Send(const std::string& bytes, bool end = false) {
    transport.in += bytes;
    transport.ended = transport.ended || end;
    Wake(EPOLLIN);
  }
  // Readiness, as a socket would report it (EPOLLOUT: room to send again), then whatever that made
  // ready.
  void Wake(uint32_t events) {
    if (events & EPOLLOUT) transport.Drained();
    if (!Closed()) connection->OnEvents(events, true);
    Settle();
  }
  // Time passes: the connection acts on what fell due, as its timer would make it.
  void Pass(std::chrono::milliseconds time) {
    clock.Advance(time);
    if (!Closed()) connection->OnTime();
    Settle();
  }
  // Runs posted work; returns when nothing more is ready. (A connection's timer that comes due in
  // real time meanwhile acts only on what the test clock says is due.)
  void Settle() {
    while (ctx->io.poll() > 0) {
    }
    ctx->io.restart();
  }
  bool Closed() const { return !connection || connection->GetState() == qb::HttpdConnection::State::Closed; }

  TestClock clock;
  std::unique_ptr<HttpdContext> ctx;
  ScriptTransport transport;
  std::shared_ptr<qb::HttpdConnection> connection;

 private:
  uint32_t mAddress;
};

}  // namespace qbtest
