// The server loop. One thread polls; every callback runs inside HttpdPoll (or, for the last calls of
// unfinished replies, inside HttpdShutDown). The sockets wait in an epoll set of the kit's own,
// which Asio's reactor watches as one descriptor: each socket joins it once, edge triggered for
// both directions (HttpdConnection::Register), and the loop hands its events to the connections.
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

// Connections accepted at one wake of the listener before the others run.
constexpr int kAcceptsPerTurn = 64;
// Socket events taken from the epoll set at a time.
constexpr int kEventsPerTurn = 256;
constexpr milliseconds kAcceptRetry{100};
// Descriptors left to the rest of the process (standard streams, the toolkit, the advertisement)
// before the others are shared between connections and the files their requests open.
constexpr int kOtherDescriptors = 64;
// After connections closed, memory goes back to the system once the open ones are this much
// fewer than at their peak and no connection came for this long: under a steady load, freed pages
// would only be taken again at once.
constexpr int kTrimFraction = 4;
constexpr milliseconds kTrimDelay{250};
// Blocks the pool keeps when the kit is quiet.
constexpr std::size_t kPoolKeptQuiet = 8;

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
  return std::max(1, (int(descriptors) - kOtherDescriptors) / 2);
}

// The allocator keeps freed pages of its arenas resident; after a burst (many connections, or one
// large reply such as a long listing) they go back to the system, once things are quieter.
void ArmTrim(HttpdContext& ctx) {
  if (ctx.trimArmed || ctx.stopping) return;
  ctx.trimArmed = true;
  ctx.trim.expires_after(kTrimDelay);
  ctx.trim.async_wait([&ctx](const boost::system::error_code& ec) {
    ctx.trimArmed = false;
    if (ec || ctx.stopping) return;
    const std::size_t open = ctx.connections.size();
    if (open * kTrimFraction > ctx.peakSinceTrim) return;  // the next close looks again
    if (HttpdClock::now() - ctx.lastAccept < kTrimDelay) {
      ArmTrim(ctx);  // still busy: later
      return;
    }
    ctx.pool.Shrink(kPoolKeptQuiet);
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
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(ctx.listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (WouldBlock(errno)) return;  // the next connection comes as an event
      // Out of descriptors or the like: try again shortly rather than spin or give up.
      ctx.acceptRetry.expires_after(kAcceptRetry);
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
  epoll_event events[kEventsPerTurn];
  const int n = ::epoll_wait(ctx.events.native_handle(), events, kEventsPerTurn, 0);
  const auto turnEnd = HttpdClock::now() + kHttpdTurnTime;
  for (int i = 0; i < n && !ctx.stopping; ++i) {
    if (!events[i].data.ptr) {
      AcceptReady(ctx);
      continue;
    }
    auto* c = static_cast<HttpdConnection*>(events[i].data.ptr);
    if (c->GetState() != HttpdConnection::State::Closed) c->OnEvents(events[i].events, HttpdClock::now() < turnEnd);
  }
  ctx.closed.clear();
  if (ctx.stopping) return;
  if (n == kEventsPerTurn) {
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
  e.data.ptr = nullptr;  // the listener
  return ::setsockopt(ctx.listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
         ::bind(ctx.listener, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
         ::listen(ctx.listener, SOMAXCONN) == 0 &&
         ::epoll_ctl(ctx.events.native_handle(), EPOLL_CTL_ADD, ctx.listener, &e) == 0;
}

std::shared_ptr<HttpdConnection> HttpdAdopt(HttpdContext& ctx, int fd, uint32_t address, HttpdTransport* transport) {
  ++ctx.perAddress[address];
  auto c = std::allocate_shared<HttpdConnection>(HttpdPoolAllocator<HttpdConnection>(ctx.pool), ctx, fd, address,
                                                 transport);
  ctx.connections.push_front(c);
  c->self = ctx.connections.begin();
  ctx.peakSinceTrim = std::max(ctx.peakSinceTrim, ctx.connections.size());
  ctx.lastAccept = HttpdClock::now();
  c->Pump();
  return c;
}

void HttpdForget(HttpdContext& ctx, HttpdConnection& connection) {
  const auto count = ctx.perAddress.find(connection.Address());
  if (count != ctx.perAddress.end() && --count->second <= 0) ctx.perAddress.erase(count);
  ctx.closed.push_back(std::move(*connection.self));
  ctx.connections.erase(connection.self);
  ArmTrim(ctx);
}

void HttpdPoll(HttpdContext& ctx, int timeoutMs) {
  const auto deadline = HttpdClock::now() + milliseconds(std::max(timeoutMs, 0));
  // Wait for the first piece of work, then serve what is ready, but never past the time-out. The
  // connections that closed during a piece of work go as soon as it has ended, when none of their
  // calls can be running any more: kept until the poll's end, a busy second of short requests would
  // hold thousands of them (and their buffers) at once.
  if (ctx.io.run_one_until(deadline) == 0) return;
  ctx.closed.clear();
  while (HttpdClock::now() < deadline && !ctx.woken.exchange(false) && ctx.io.poll_one() > 0) ctx.closed.clear();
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
    for (auto& c : open) c->Lost();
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
