#pragma once
// The web-server kit's server loop: the context (its Asio loop, its clock, the listener, the epoll
// set of sockets, the open connections by id and their limits), accepting, taking socket events,
// polling and stopping. The C entry points (httpd.h) stand on these.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "HttpdConnection.h"
#include "HttpdInternal.h"
#include "HttpdPool.h"
#include "HttpdTransport.h"
#include "httpd.h"

namespace qb {

struct HttpdRoute {
  std::string pattern;
  HttpdHandler handler;
  void* data;
};

// An open connection's place in the table that the ids in the epoll set name. The generation
// changes whenever the place is given up, so an event taken for a connection that has closed since
// names nobody.
struct HttpdSlot {
  HttpdConnection* connection = nullptr;
  uint32_t generation = 0;
};

}  // namespace qb

struct HttpdContext {
  qb::HttpdBlockPool pool;  // first: it outlives everything placed in it
  HttpdContext() = default;
  HttpdContext(const HttpdContext&) = delete;
  HttpdContext& operator=(const HttpdContext&) = delete;
  ~HttpdContext();
  boost::asio::io_context io{1};
  // What the connections' limits are measured by; a test may put a clock of its own in.
  const qb::HttpdClock* clock = &steadyClock;
  qb::HttpdSteadyClock steadyClock;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  int listener = -1;
  boost::asio::posix::stream_descriptor events{io};  // the kit's epoll set of sockets; the listener is id 0
  boost::asio::steady_timer acceptRetry{io};
  boost::asio::steady_timer trim{io};  // gives freed memory back after a burst
  bool trimArmed = false;
  std::size_t peakSinceTrim = 0;  // most connections open at once since the last trim
  std::chrono::steady_clock::time_point lastAccept;
  int descriptorBudget = 1;       // connections the open-file limit allows
  std::vector<qb::HttpdRoute> routes;
  HttpdHandler notFound = nullptr;
  void* notFoundData = nullptr;
  std::list<std::shared_ptr<qb::HttpdConnection>> connections;  // the oldest at the back
  // The open connections by id (the slot's index in the low half, its generation in the high).
  std::vector<qb::HttpdSlot> slots;
  std::vector<uint32_t> freeSlots;
  // Closed connections, released after the piece of work in which they closed (HttpdPoll), when no
  // call of theirs can be running.
  std::vector<std::shared_ptr<qb::HttpdConnection>> closed;
  // Open connections per client address (IPv4, network order).
  std::unordered_map<uint32_t, int> perAddress;
  HttpdLimits limits;
  bool stopping = false;
  // Set by a wake from any thread: the poll under way (or the next) ends after the work in hand.
  std::atomic<bool> woken{false};
  char discard[HttpdBufferSize];
};

namespace qb {

// A context with its epoll set that does not listen yet; null when the set cannot be made.
std::unique_ptr<HttpdContext> HttpdNewContext();
// Listens on `port` of every IPv4 interface. False when it cannot (the port is taken).
bool HttpdListen(HttpdContext& ctx, unsigned short port);
// Takes a connection from `address` (IPv4, network order) over the socket `fd`, or over
// `transport` with fd -1 (its driver then wakes it through OnEvents), and pumps it once.
std::shared_ptr<HttpdConnection> HttpdAdopt(HttpdContext& ctx, int fd, uint32_t address,
                                            HttpdTransport* transport = nullptr);
// A connection that closed leaves the context's books.
void HttpdForget(HttpdContext& ctx, HttpdConnection& connection);
// The open connection that an id from the epoll set names; null when it has closed.
HttpdConnection* HttpdFind(HttpdContext& ctx, uint64_t id);
// Waits at most `timeoutMs` for work, then serves what is ready (HttpdPollOnce).
void HttpdPoll(HttpdContext& ctx, int timeoutMs);
// Ends the poll under way, or the next one (HttpdWake); any thread.
void HttpdWakePoll(HttpdContext& ctx);
// Closes the listener and every connection, with the last calls of unfinished replies (HttpdStop).
void HttpdShutDown(HttpdContext& ctx);

}  // namespace qb
