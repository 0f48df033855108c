#pragma once
// What a connection of the web-server kit reads its request from and writes its reply to: a
// socket in the kit, a script of bytes in the tests and the fuzzer. Both calls answer as recv and
// send do: a count of bytes, 0 from Receive at the end of input, or -1 with errno set (EAGAIN or
// EWOULDBLOCK: nothing now, and the connection waits for its events; EINTR: ask again; any other:
// the connection is broken).
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace qb {

// A call failed only because nothing can move now.
inline bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

class HttpdTransport {
 public:
  virtual ~HttpdTransport() = default;
  virtual ssize_t Receive(char* into, std::size_t room) = 0;
  virtual ssize_t Send(const char* from, std::size_t size) = 0;
};

// A non-blocking socket.
class HttpdSocketTransport final : public HttpdTransport {
 public:
  explicit HttpdSocketTransport(int fd) : mFd(fd) {}
  ssize_t Receive(char* into, std::size_t room) override { return ::recv(mFd, into, room, 0); }
  ssize_t Send(const char* from, std::size_t size) override { return ::send(mFd, from, size, MSG_NOSIGNAL); }

 private:
  int mFd;
};

}  // namespace qb
