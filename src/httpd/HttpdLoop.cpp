// The server loop. One thread polls; every callback runs inside HttpdPoll (or, for the last calls of
// unfinished replies, inside HttpdShutDown). The sockets wait in an epoll set of the kit's own,
// which Asio's reactor watches as one descriptor: each socket joins it once, edge triggered for
// both directions (HttpdSocketTransport::Register), under its connection's id, and the loop hands
// its events to the connection that the id still names.
#include "HttpdLoop.h"

#include <boost/asio/post.hpp>

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

namespace qb {
namespace {

namespace asio = boost::asio;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kListenerId = 0;

// Each connection holds a descriptor: the soft limit goes up to the hard one, once per process.
// Returns how many connections the limit allows beside a descriptor for each one's file.
int ConnectionBudget() {
  static std::once_flag once;
  std::call_once(once, [] {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
  });
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  const rlim_t descriptors = std::min<rlim_t>(limit.rlim_cur, 1 << 24);
  return std::max(1, (int(descriptors) - kHttpdOtherDescriptors) / 2);
}

// The allocator keeps freed pages of its arenas resident; after a burst (many connections, or one
// large reply such as a long listing) they go back to the system, once things are quieter.
void ArmTrim(HttpdContext& ctx) {
  if (ctx.trimArmed || ctx.stopping) return;
  ctx.trimArmed = true;
  ctx.trim.expires_after(kHttpdTrimDelay);
  ctx.trim.async_wait([&ctx](const boost::system::error_code& ec) {
    ctx.trimArmed = false;
    if (ec || ctx.stopping) return;
    const std::size_t open = ctx.connections.size();
    if (open * kHttpdTrimFraction > ctx.peakSinceTrim) return;  // the next close looks again
    if (Clock::now() - ctx.lastAccept < kHttpdTrimDelay) {
      ArmTrim(ctx);  // still busy: later
      return;
    }
    ctx.pool.Shrink(kHttpdPoolKeptQuiet);
    ::malloc_trim(0);
    ctx.peakSinceTrim = open;
  });
}

// Makes room for one more connection: the one that has waited longest for its request head goes
// (no handler has seen it, so nothing is lost). False when every connection is past its head.
bool EvictOldestHead(HttpdContext& ctx) {
  for (auto it = ctx.connections.rbegin(); it != ctx.connections.rend(); ++it) {
    if ((*it)->GetState() == HttpdConnection::State::Head) {
      (*it)->Close();
      return true;
    }
  }
  return false;
}

void AcceptReady(HttpdContext& ctx) {
  for (int i = 0; i < kHttpdAcceptsPerTurn; ++i) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(ctx.listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (WouldBlock(errno)) return;  // the next connection comes as an event
      // Out of descriptors or the like: try again shortly rather than spin or give up.
      ctx.acceptRetry.expires_after(kHttpdAcceptRetry);
      ctx.acceptRetry.async_wait([&ctx](const boost::system::error_code& e) {
        if (!e && !ctx.stopping) AcceptReady(ctx);
      });
      return;
    }
    // One client address may hold only so many connections: the others are still served.
    const uint32_t address = peer.sin_addr.s_addr;
    const auto count = ctx.perAddress.find(address);
    if (count != ctx.perAddress.end() && count->second >= ctx.limits.connectionsPerAddress) {
      ::close(fd);
      continue;
    }
    // Every connection is a descriptor: beyond the budget, the files of requests would go without.
    const int budget = ctx.limits.connections > 0 ? ctx.limits.connections : ctx.descriptorBudget;
    if (int(ctx.connections.size()) >= budget && !EvictOldestHead(ctx)) {
      ::close(fd);
      continue;
    }
    // The kernel queues no more unsent reply than one output buffer: beyond it the socket reports
    // full, so a client that does not read holds its reply (and a listing its folder's reading) at
    // once, rather than after the megabyte or more that the send buffer grows to on fast links.
    const int lowWater = int(HttpdBufferSize);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater, sizeof lowWater);
    // The request is often there already: it is read now, and waited for only when it is not.
    HttpdAdopt(ctx, fd, address);
  }
  asio::post(ctx.io, [&ctx] {
    if (!ctx.stopping) AcceptReady(ctx);
  });
}

void WaitEvents(HttpdContext& ctx);

// Serves what the epoll set reports, then waits for it again. A connection that was waiting goes
// on at once, or, once this turn is used up, after the other work that is ready.
void TakeEvents(HttpdContext& ctx) {
  epoll_event events[kHttpdEventsPerTurn];
  const int n = ::epoll_wait(ctx.events.native_handle(), events, kHttpdEventsPerTurn, 0);
  const auto turnEnd = Clock::now() + kHttpdTurnTime;
  for (int i = 0; i < n && !ctx.stopping; ++i) {
    if (events[i].data.u64 == kListenerId) {
      AcceptReady(ctx);
      continue;
    }
    // A connection closed earlier in this turn has given up its id: its event is dropped.
    if (HttpdConnection* c = HttpdFind(ctx, events[i].data.u64)) c->OnEvents(events[i].events, Clock::now() < turnEnd);
  }
  ctx.closed.clear();
  if (ctx.stopping) return;
  if (n == kHttpdEventsPerTurn) {
    asio::post(ctx.io, [&ctx] {
      if (!ctx.stopping) TakeEvents(ctx);
    });
  } else {
    WaitEvents(ctx);
  }
}

void WaitEvents(HttpdContext& ctx) {
  ctx.events.async_wait(asio::posix::stream_descriptor::wait_read, [&ctx](const boost::system::error_code& ec) {
    if (ec || ctx.stopping) return;
    TakeEvents(ctx);
  });
}

}  // namespace

std::unique_ptr<HttpdContext> HttpdNewContext() {
  auto ctx = std::make_unique<HttpdContext>();
  const int set = ::epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) return nullptr;
  boost::system::error_code ec;
  ctx->events.assign(set, ec);
  if (ec) {
    ::close(set);
    return nullptr;
  }
  ctx->descriptorBudget = ConnectionBudget();
  WaitEvents(*ctx);
  return ctx;
}

bool HttpdListen(HttpdContext& ctx, unsigned short port) {
  ctx.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (ctx.listener < 0) return false;
  // Address reuse lets a restart bind past connections in TIME_WAIT; a live listener still refuses.
  const int on = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  epoll_event e{};
  e.events = EPOLLIN | EPOLLET;
  e.data.u64 = kListenerId;
  return ::setsockopt(ctx.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
         ::bind(ctx.listener, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
         ::listen(ctx.listener, SOMAXCONN) == 0 &&
         ::epoll_ctl(ctx.events.native_handle(), EPOLL_CTL_ADD, ctx.listener, &e) == 0;
}

std::shared_ptr<HttpdConnection> HttpdAdopt(HttpdContext& ctx, int fd, uint32_t address, HttpdTransport* transport) {
  ++ctx.perAddress[address];
  uint32_t index;
  if (ctx.freeSlots.empty()) {
    index = uint32_t(ctx.slots.size());
    ctx.slots.emplace_back();
  } else {
    index = ctx.freeSlots.back();
    ctx.freeSlots.pop_back();
  }
  HttpdSlot& slot = ctx.slots[index];
  // Generations start at 1, so that no connection's id is the listener's 0.
  if (++slot.generation == 0) slot.generation = 1;
  const uint64_t id = (uint64_t(slot.generation) << 32) | index;
  auto c = std::allocate_shared<HttpdConnection>(HttpdPoolAllocator<HttpdConnection>(ctx.pool), ctx, id, fd,
                                                 address, transport);
  slot.connection = c.get();
  ctx.connections.push_front(c);
  c->self = ctx.connections.begin();
  ctx.peakSinceTrim = std::max(ctx.peakSinceTrim, ctx.connections.size());
  ctx.lastAccept = Clock::now();
  c->Pump();
  return c;
}

void HttpdForget(HttpdContext& ctx, HttpdConnection& connection) {
  const uint32_t index = uint32_t(connection.Id());
  ++ctx.slots[index].generation;
  ctx.slots[index].connection = nullptr;
  ctx.freeSlots.push_back(index);
  const auto count = ctx.perAddress.find(connection.Address());
  if (count != ctx.perAddress.end() && --count->second <= 0) ctx.perAddress.erase(count);
  ctx.closed.push_back(std::move(*connection.self));
  ctx.connections.erase(connection.self);
  ArmTrim(ctx);
}

HttpdConnection* HttpdFind(HttpdContext& ctx, uint64_t id) {
  const uint32_t index = uint32_t(id);
  if (index >= ctx.slots.size() || ctx.slots[index].generation != uint32_t(id >> 32)) return nullptr;
  return ctx.slots[index].connection;
}

void HttpdPoll(HttpdContext& ctx, int timeoutMs) {
  const auto deadline = Clock::now() + milliseconds(std::max(timeoutMs, 0));
  // Wait for the first piece of work, then serve what is ready, but never past the time-out. The
  // connections that closed during a piece of work go as soon as it has ended, when none of their
  // calls can be running any more: kept until the poll's end, a busy second of short requests would
  // hold thousands of them (and their buffers) at once.
  if (ctx.io.run_one_until(deadline) == 0) return;
  ctx.closed.clear();
  while (Clock::now() < deadline && !ctx.woken.exchange(false) && ctx.io.poll_one() > 0) ctx.closed.clear();
}

// The flag stops a poll that always finds other work ready; the posted call wakes one that waits.
void HttpdWakePoll(HttpdContext& ctx) {
  ctx.woken = true;
  asio::post(ctx.io, [] {});
}

void HttpdShutDown(HttpdContext& ctx) {
  if (ctx.listener >= 0) ::close(ctx.listener);
  ctx.listener = -1;
  ctx.acceptRetry.cancel();
  {
    std::vector<std::shared_ptr<HttpdConnection>> open(ctx.connections.begin(), ctx.connections.end());
    for (auto& c : open) c->Close();
  }
  ctx.stopping = true;
  ctx.trim.cancel();
  boost::system::error_code ec;
  ctx.events.close(ec);
  // Let the cancelled operations finish (they see `stopping` and call nothing) so that every
  // connection is released while the context still stands.
  ctx.work.reset();
  ctx.io.restart();
  ctx.io.poll();
  ctx.closed.clear();
}

}  // namespace qb

HttpdContext::~HttpdContext() {
  if (listener >= 0) ::close(listener);
}
