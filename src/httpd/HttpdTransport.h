#pragma once
// What a connection of the web-server kit stands on: the transport it reads its request from and
// writes its reply to, and the clock its limits are measured by. In the kit a socket and the
// steady clock; in the tests and the fuzzer a script of bytes and a clock the test moves.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qb {

using HttpdTime = std::chrono::steady_clock::time_point;

class HttpdClock {
 public:
  virtual ~HttpdClock() = default;
  virtual HttpdTime Now() const = 0;
};

class HttpdSteadyClock final : public HttpdClock {
 public:
  HttpdTime Now() const override { return std::chrono::steady_clock::now(); }
};

// A call failed only because nothing can move now.
inline bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Receive and Send answer as recv and send do: a count of bytes, 0 from Receive at the end of
// input, or -1 with errno set (EAGAIN or EWOULDBLOCK: nothing now, and the connection waits for its
// events; EINTR: ask again; any other: the connection is broken).
class HttpdTransport {
 public:
  virtual ~HttpdTransport() = default;
  virtual ssize_t Receive(char* into, std::size_t room) = 0;
  virtual ssize_t Send(const char* from, std::size_t size) = 0;
  // From now on the connection's readiness is reported to it (HttpdConnection::OnEvents), until
  // Close. False when that cannot be: the connection then ends. Called once, when it first waits.
  virtual bool Register() = 0;
  // The kit sends nothing more; the client still may.
  virtual void Shutdown() = 0;
  // The connection is over: no more calls, and no more of its readiness is reported.
  virtual void Close() = 0;
};

// A non-blocking socket, registered in the context's epoll set under the connection's id.
class HttpdSocketTransport final : public HttpdTransport {
 public:
  HttpdSocketTransport(int fd, int eventSet, uint64_t id) : mFd(fd), mEventSet(eventSet), mId(id) {}
  ssize_t Receive(char* into, std::size_t room) override { return ::recv(mFd, into, room, 0); }
  ssize_t Send(const char* from, std::size_t size) override { return ::send(mFd, from, size, MSG_NOSIGNAL); }
  // The socket joins the set once, edge triggered for both directions, and is never re-armed;
  // closing it leaves the set by itself.
  bool Register() override {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    e.data.u64 = mId;
    return ::epoll_ctl(mEventSet, EPOLL_CTL_ADD, mFd, &e) == 0;
  }
  void Shutdown() override { ::shutdown(mFd, SHUT_WR); }
  void Close() override { ::close(mFd); }

 private:
  int mFd;
  int mEventSet;
  uint64_t mId;
};

}  // namespace qb
