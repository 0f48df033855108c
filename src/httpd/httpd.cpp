// The web-server kit over Boost.Asio. One thread polls; every callback runs inside HttpdPollOnce (or,
// for the last calls of unfinished replies, inside HttpdStop). Sockets are non-blocking and read and
// written directly: a connection is pumped (read what the request still needs, call the handler,
// send) until nothing moves, and only then waits for its socket. The sockets wait in an epoll set of
// the kit's own, which Asio's reactor watches as one descriptor: each socket joins it once, edge
// triggered for both directions, and is never re-armed; closing it leaves the set by itself. A
// connection that never has to wait (a small request that is there at accept, a reply that fits the
// socket) costs no epoll call and no timer at all.
#include "httpd.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <malloc.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "HttpdInternal.h"
#include "HttpdRequest.h"

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A connection pumps at most this many rounds, and for at most this long, before it lets the other
// connections and the timers run: large enough that many concurrent downloads are not woken for
// every few rounds, small enough that HttpdPollOnce keeps to its time limit.
constexpr int kRoundsPerTurn = 256;
constexpr auto kTurnTime = milliseconds(2);
// Connections accepted at one wake of the listener before the others run.
constexpr int kAcceptsPerTurn = 64;
// Socket events taken from the epoll set at a time.
constexpr int kEventsPerTurn = 256;
// A handler call that did nothing (no byte written or consumed, reply not ended) is repeated at the
// next input or after this delay: the contract keeps calling it, the delay keeps it off the CPU.
constexpr milliseconds kIdleCallDelay{10};
// After a reply to a request that left bytes unread, they are drained this long so that closing
// does not reset the connection under the client's feet (a reset can destroy the reply the client
// has not read yet).
constexpr milliseconds kLingerTime{2000};
constexpr milliseconds kAcceptRetry{100};
// Descriptors left to the rest of the process (standard streams, the toolkit, the advertisement)
// before the others are shared between connections and the files their requests open.
constexpr int kOtherDescriptors = 64;
// After connections closed, memory goes back to the system once the open ones are this much
// fewer than at their peak and this long has passed without a new reason to wait.
constexpr int kTrimFraction = 4;
constexpr milliseconds kTrimDelay{250};
const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

const char kBadRequest[] =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
    "Bad Request\n";
const char kHeadTooLarge[] =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain\r\nContent-Length: 32\r\n"
    "Connection: close\r\n\r\nRequest Header Fields Too Large\n";
const char kTimeout[] =
    "HTTP/1.1 408 Request Timeout\r\nContent-Type: text/plain\r\nContent-Length: 16\r\nConnection: close\r\n\r\n"
    "Request Timeout\n";
const char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 10\r\nConnection: close\r\n\r\n"
    "Not Found\n";

struct Route {
  std::string pattern;
  HttpdHandler handler;
  void* data;
};

struct Connection;

// Keeps the memory of a few closed connections (some 50 KiB each, mostly buffers) for the next
// ones: otherwise every short connection would take fresh pages from the system and give them back.
// Only a few, so that a burst of connections does not keep its memory for good.
class BlockPool {
 public:
  ~BlockPool() {
    for (void* b : mFree) ::operator delete(b);
  }
  void* Take(std::size_t size) {
    if (size == mSize && !mFree.empty()) {
      void* b = mFree.back();
      mFree.pop_back();
      return b;
    }
    return ::operator new(size);
  }
  void Give(void* block, std::size_t size) {
    if (mSize == 0) mSize = size;
    if (size == mSize && mFree.size() < kKept) {
      mFree.push_back(block);
      return;
    }
    ::operator delete(block);
  }

 private:
  static constexpr std::size_t kKept = 8;
  std::size_t mSize = 0;
  std::vector<void*> mFree;
};

// The allocator through which std::allocate_shared places a connection in the pool.
template <typename T>
struct PoolAllocator {
  using value_type = T;
  explicit PoolAllocator(BlockPool& p) : pool(&p) {}
  template <typename U>
  PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(pool->Take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { pool->Give(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PoolAllocator<U>& other) const { return pool == other.pool; }
  template <typename U>
  bool operator!=(const PoolAllocator<U>& other) const { return pool != other.pool; }
  BlockPool* pool;
};

}  // namespace

struct HttpdContext {
  BlockPool pool;  // first: it outlives everything placed in it
  ~HttpdContext() {
    if (listener >= 0) ::close(listener);
  }
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  int listener = -1;
  asio::posix::stream_descriptor events{io};  // the kit's epoll set of sockets
  asio::steady_timer acceptRetry{io};
  asio::steady_timer trim{io};  // gives freed memory back after a burst
  bool trimArmed = false;
  std::size_t peakSinceTrim = 0;  // most connections open at once since the last trim
  int descriptorBudget = 1;       // connections the open-file limit allows
  std::vector<Route> routes;
  std::vector<Route> includes;
  HttpdHandler notFound = nullptr;
  void* notFoundData = nullptr;
  std::list<std::shared_ptr<Connection>> connections;
  // Closed connections, released when no call of theirs can be running: events already taken
  // from the epoll set may still name them.
  std::vector<std::shared_ptr<Connection>> closed;
  // Open connections per client address (IPv4, network order).
  std::unordered_map<uint32_t, int> perAddress;
  HttpdLimits limits;
  bool stopping = false;
  char discard[HttpdBufferSize];
};

namespace {

struct Connection : std::enable_shared_from_this<Connection> {
  enum class State { Head, Reply, Linger, Closed };

  Connection(HttpdContext& c, int descriptor, uint32_t peer)
      : ctx(c), fd(descriptor), address(peer), timer(c.io), idleCall(c.io) {}

  HttpdContext& ctx;
  int fd;
  uint32_t address;
  asio::steady_timer timer;     // the head limit, the idle limits of body and reply, the linger time
  asio::steady_timer idleCall;  // the repeat of a call that did nothing
  std::list<std::shared_ptr<Connection>>::iterator self;
  State state = State::Head;
  qb::HttpdRequestReader request;
  std::string path;
  std::string query;
  bool hasQuery = false;
  HttpdHandler handler = nullptr;
  HttpdCallArgs args{};
  char out[HttpdBufferSize];
  std::size_t outBegin = 0;
  std::size_t outEnd = 0;
  bool registered = false;    // in the epoll set
  bool replyStarted = false;  // the handler has been called
  bool replyDone = false;     // no more handler calls: done, or the kit's own reply
  bool readWait = false;
  bool writeWait = false;
  bool peerDone = false;  // the client sent its end of input
  // Bytes may wait in the socket that the kit will not read: the client sent more than its request.
  bool mayHaveUnread = false;
  bool pumpPosted = false;
  bool continueAhead = false;  // "100 Continue" stands before the handler's first bytes
  // A call that did nothing waits for input or the delay. The timer is left running when input
  // comes first (its expiry is then ignored), so that a busy upload does not set it every round.
  bool idleWaiting = false;
  bool idleTimerRunning = false;
  Clock::time_point idleDue;
  bool timerArmed = false;
  unsigned timerGeneration = 0;
  Clock::time_point timerAt;
  Clock::time_point started = Clock::now();
  Clock::time_point readWaitSince;
  Clock::time_point writeWaitSince;
  Clock::time_point lingerEnd;

  void Pump();
  bool WantsInput() const;
  bool ReadSome();
  void Drain();
  bool SendSome();
  bool Register();
  void WaitRead();
  void WaitWrite();
  void PostPump();
  void OnEvents(uint32_t events, bool pumpNow);
  void EnsureTimer(Clock::time_point at);
  void OnTimer();
  void BeginReply();
  void KitReply(const char* text, std::size_t size);
  bool CallHandler();
  void ArmIdleCall();
  void OnIdleTimer();
  void Finish();
  void Lost();
  void CallLost();
  void Close();
};

bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

void Connection::Pump() {
  const auto turnEnd = Clock::now() + kTurnTime;
  for (int round = 0; round < kRoundsPerTurn; ++round) {
    if (state == State::Closed) return;
    if (state == State::Linger) {
      Drain();
      return;
    }
    bool moved = false;
    if (WantsInput() && !readWait && ReadSome()) moved = true;
    if (state == State::Closed) return;
    if (state == State::Head) {
      if (!moved) return;
      continue;
    }
    if (!replyDone && !idleWaiting && outEnd - outBegin < sizeof out) {
      const bool progressed = CallHandler();
      if (state != State::Reply) return;
      if (progressed)
        moved = true;
      else
        ArmIdleCall();
    }
    if (outEnd > outBegin && !writeWait) {
      if (SendSome()) moved = true;
      if (state != State::Reply) return;
    }
    if (replyDone && outEnd == outBegin) {
      Finish();
      return;
    }
    if (!moved) return;
    if ((round & 31) == 31 && Clock::now() >= turnEnd) break;
  }
  PostPump();
}

void Connection::PostPump() {
  if (pumpPosted) return;
  pumpPosted = true;
  asio::post(ctx.io, [self = shared_from_this()] {
    self->pumpPosted = false;
    if (!self->ctx.stopping) self->Pump();
  });
}

// The head, then the body while the handler takes it; nothing after the request.
bool Connection::WantsInput() const {
  return !peerDone && (state == State::Head || (state == State::Reply && !replyDone && !request.MessageDone()));
}

// True when request bytes came.
bool Connection::ReadSome() {
  const std::size_t room = request.RawRoom();
  if (room == 0) return false;  // the body waits for the handler to consume
  const ssize_t n = ::recv(fd, request.RawSpace(), room, 0);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (WouldBlock(errno))
      WaitRead();
    else
      Lost();
    return false;
  }
  if (n == 0) {
    peerDone = true;
    if (state == State::Head)
      Close();
    else
      Lost();  // the rest of the body can never come
    return false;
  }
  // New body bytes: a handler waiting for input may move on now.
  idleWaiting = false;
  request.RawAppended(std::size_t(n));
  // A read that filled the room and ended the request may have left more behind it.
  if (request.MessageDone() && std::size_t(n) == room) mayHaveUnread = true;
  using Failure = qb::HttpdRequestReader::Failure;
  if (request.GetFailure() != Failure::None) {
    if (state == State::Head)
      KitReply(request.GetFailure() == Failure::HeadTooLarge ? kHeadTooLarge : kBadRequest,
               request.GetFailure() == Failure::HeadTooLarge ? sizeof kHeadTooLarge - 1 : sizeof kBadRequest - 1);
    else
      Lost();  // a body that breaks the framing: the kit gives the connection up
    return false;
  }
  if (state == State::Head && request.HeadDone()) BeginReply();
  return true;
}

// After a reply that left request bytes unread: read and drop them until the client closes.
void Connection::Drain() {
  for (int round = 0; round < kRoundsPerTurn; ++round) {
    const ssize_t n = ::recv(fd, ctx.discard, sizeof ctx.discard, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && WouldBlock(errno)) {
      WaitRead();
      return;
    }
    if (n <= 0) {
      Close();
      return;
    }
  }
  PostPump();
}

// True when bytes went out.
bool Connection::SendSome() {
  const std::size_t want = outEnd - outBegin;
  const ssize_t n = ::send(fd, out + outBegin, want, MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (!WouldBlock(errno)) {
      Lost();
      return false;
    }
  }
  const std::size_t sent = n > 0 ? std::size_t(n) : 0;
  outBegin += sent;
  if (outBegin == outEnd) outBegin = outEnd = 0;
  // A short write means the socket is full: wait for room instead of asking again at once.
  if (sent < want) WaitWrite();
  return sent > 0;
}

bool Connection::Register() {
  if (registered) return true;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  e.data.ptr = this;
  if (::epoll_ctl(ctx.events.native_handle(), EPOLL_CTL_ADD, fd, &e) != 0) {
    Lost();
    return false;
  }
  registered = true;
  return true;
}

void Connection::WaitRead() {
  if (readWait || !Register()) return;
  readWait = true;
  readWaitSince = Clock::now();
  if (state == State::Head)
    EnsureTimer(started + milliseconds(ctx.limits.headMs));
  else if (state == State::Reply)
    EnsureTimer(readWaitSince + milliseconds(ctx.limits.bodyIdleMs));
}

void Connection::WaitWrite() {
  if (writeWait || !Register()) return;
  writeWait = true;
  writeWaitSince = Clock::now();
  EnsureTimer(writeWaitSince + milliseconds(ctx.limits.sendIdleMs));
}

// A connection that was waiting goes on at once, or, once the caller's turn is used up, after the
// other work that is ready.
void Connection::OnEvents(uint32_t events, bool pumpNow) {
  // Reset, or closed both ways: nothing can be sent or received any more. Noticed here also while
  // the handler takes its time and neither reads nor writes.
  if (events & (EPOLLHUP | EPOLLERR)) {
    Lost();
    return;
  }
  bool wake = false;
  if (events & (EPOLLIN | EPOLLRDHUP)) {
    if (!WantsInput()) mayHaveUnread = true;
    wake = wake || readWait;
    readWait = false;
  }
  if (events & EPOLLOUT) {
    wake = wake || writeWait;
    writeWait = false;
  }
  if (!wake) return;
  if (pumpNow)
    Pump();
  else
    PostPump();
}

// Makes the timer fire no later than `at`. A timer already due earlier stays as it is: when it
// fires, OnTimer sets it again for whatever limit is then nearest.
void Connection::EnsureTimer(Clock::time_point at) {
  if (timerArmed && timerAt <= at) return;
  timerArmed = true;
  timerAt = at;
  const unsigned generation = ++timerGeneration;
  timer.expires_at(at);
  timer.async_wait([self = shared_from_this(), generation](const boost::system::error_code& ec) {
    if (ec || self->ctx.stopping || generation != self->timerGeneration) return;
    self->timerArmed = false;
    self->OnTimer();
  });
}

void Connection::OnTimer() {
  const auto now = Clock::now();
  const HttpdLimits& limits = ctx.limits;
  switch (state) {
    case State::Head: {
      const auto limit = started + milliseconds(limits.headMs);
      if (now >= limit) {
        KitReply(kTimeout, sizeof kTimeout - 1);
        Pump();
      } else {
        EnsureTimer(limit);
      }
      return;
    }
    case State::Reply: {
      // Only waits on the client count: a handler that takes its time is not the client's fault.
      const auto bodyLimit = readWaitSince + milliseconds(limits.bodyIdleMs);
      const auto sendLimit = writeWaitSince + milliseconds(limits.sendIdleMs);
      if ((readWait && now >= bodyLimit) || (writeWait && now >= sendLimit)) {
        Lost();
        return;
      }
      if (readWait && writeWait)
        EnsureTimer(std::min(bodyLimit, sendLimit));
      else if (readWait)
        EnsureTimer(bodyLimit);
      else if (writeWait)
        EnsureTimer(sendLimit);
      return;
    }
    case State::Linger:
      if (now >= lingerEnd)
        Close();
      else
        EnsureTimer(lingerEnd);
      return;
    case State::Closed:
      return;
  }
}

void Connection::BeginReply() {
  state = State::Reply;
  qb::HttpdCleanTarget(request.Target(), path, query, hasQuery);
  void* data = nullptr;
  if (qb::HttpdIsServablePath(path)) {
    for (const Route& r : ctx.routes) {
      const std::string& p = r.pattern;
      const bool match = (!p.empty() && p.back() == '*') ? path.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0
                                                           : path == p;
      if (match) {
        handler = r.handler;
        data = r.data;
        break;
      }
    }
  }
  if (!handler) {
    handler = ctx.notFound;
    data = ctx.notFoundData;
  }
  if (!handler) {
    KitReply(kNotFound, sizeof kNotFound - 1);
    return;
  }
  args.Connection = this;
  args.HandlerState = nullptr;
  args.HandlerData = data;
}

// The kit's own reply; the caller pumps it out.
void Connection::KitReply(const char* text, std::size_t size) {
  state = State::Reply;
  replyDone = true;
  outBegin = 0;
  outEnd = std::min(size, sizeof out);
  std::memcpy(out, text, outEnd);
}

bool Connection::CallHandler() {
  if (outBegin > 0) {
    std::memmove(out, out + outBegin, outEnd - outBegin);
    outEnd -= outBegin;
    outBegin = 0;
  }
  const bool first = !replyStarted;
  // A client that waits for leave to send its body gets it ahead of the reply; taken back below
  // when this call ends the reply, and the body is not read.
  if (first && !request.MessageDone() && request.ExpectsContinue()) {
    std::memcpy(out + outEnd, kContinue, sizeof kContinue - 1);
    outEnd += sizeof kContinue - 1;
    continueAhead = true;
  }
  const uint32_t inLength = request.InLength();
  const uint32_t room = static_cast<uint32_t>(sizeof out - outEnd);
  args.InData = request.InData();
  args.InLength = inLength;
  args.InConsumed = 0;
  args.OutData = out + outEnd;
  args.OutCapacity = room;
  args.OutUsed = 0;
  args.StatusBits = (request.MessageDone() ? 0u : uint32_t(HttpdFlagBodyPending)) |
                    (request.InputFull() ? uint32_t(HttpdFlagInputFull) : 0u);
  replyStarted = true;
  handler(&args);
  const uint32_t used = std::min(args.OutUsed, room);
  const uint32_t consumed = std::min(args.InConsumed, inLength);
  outEnd += used;
  if (args.StatusBits & HttpdFlagReplyDone) replyDone = true;
  if (first && continueAhead && replyDone) {
    const std::size_t at = outEnd - used - (sizeof kContinue - 1);
    std::memmove(out + at, out + at + sizeof kContinue - 1, used);
    outEnd -= sizeof kContinue - 1;
    continueAhead = false;
  }
  if (consumed > 0) {
    request.Consume(consumed);
    if (request.GetFailure() != qb::HttpdRequestReader::Failure::None && !replyDone) {
      Lost();
      return false;
    }
  }
  const bool paused = (args.StatusBits & HttpdFlagPause) != 0;
  return first || replyDone || ((used > 0 || consumed > 0) && !paused);
}

void Connection::ArmIdleCall() {
  // A handler that takes its time neither reads nor writes: the epoll set watches for a reset.
  if (!Register()) return;
  idleWaiting = true;
  idleDue = Clock::now() + kIdleCallDelay;
  if (idleTimerRunning) return;  // it fires before the new due time and is set again then
  idleTimerRunning = true;
  idleCall.expires_at(idleDue);
  idleCall.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    self->idleTimerRunning = false;
    if (ec || self->ctx.stopping) return;
    self->OnIdleTimer();
  });
}

void Connection::OnIdleTimer() {
  if (state != State::Reply || !idleWaiting) return;  // input came first: the call was made then
  if (Clock::now() < idleDue) {
    idleWaiting = false;
    ArmIdleCall();
    return;
  }
  idleWaiting = false;
  Pump();
}

void Connection::Finish() {
  // The request was read whole and nothing came after it (as far as the socket's events tell, the
  // way nginx judges it): nothing is unread, so closing sends the reply and a plain end.
  if (request.MessageDone() && !request.ExtraAfterMessage() && !mayHaveUnread) {
    Close();
    return;
  }
  ::shutdown(fd, SHUT_WR);
  state = State::Linger;
  if (peerDone) {
    Close();
    return;
  }
  lingerEnd = Clock::now() + kLingerTime;
  EnsureTimer(lingerEnd);
  Drain();
}

void Connection::Lost() {
  if (state == State::Closed) return;
  const bool notify = replyStarted && !replyDone;
  Close();
  if (notify) CallLost();
}

void Connection::CallLost() {
  replyDone = true;
  args.InData = request.InData();
  args.InLength = 0;
  args.InConsumed = 0;
  args.OutData = out + outEnd;
  args.OutCapacity = 0;
  args.OutUsed = 0;
  args.StatusBits = HttpdFlagConnectionLost;
  handler(&args);
}

void ArmTrim(HttpdContext* ctx);

void Connection::Close() {
  if (state == State::Closed) return;
  state = State::Closed;
  if (timerArmed) {
    timerArmed = false;
    ++timerGeneration;
    timer.cancel();
  }
  if (idleTimerRunning) idleCall.cancel();
  idleWaiting = false;
  ::close(fd);  // which also takes it out of the epoll set
  fd = -1;
  readWait = writeWait = false;
  const auto count = ctx.perAddress.find(address);
  if (count != ctx.perAddress.end() && --count->second <= 0) ctx.perAddress.erase(count);
  ctx.closed.push_back(std::move(*self));
  ctx.connections.erase(self);
  ArmTrim(&ctx);
}

// The allocator keeps freed pages of its arenas resident; after a burst (many connections, or one
// large reply such as a long listing) they go back to the system, once things are quieter.
void ArmTrim(HttpdContext* ctx) {
  if (ctx->trimArmed || ctx->stopping) return;
  ctx->trimArmed = true;
  ctx->trim.expires_after(kTrimDelay);
  ctx->trim.async_wait([ctx](const boost::system::error_code& ec) {
    ctx->trimArmed = false;
    if (ec || ctx->stopping) return;
    const std::size_t open = ctx->connections.size();
    if (open * kTrimFraction > ctx->peakSinceTrim) return;  // the next close looks again
    ::malloc_trim(0);
    ctx->peakSinceTrim = open;
  });
}

// Makes room for one more connection: the one that has waited longest for its request head goes
// (no handler has seen it, so nothing is lost). False when every connection is past its head.
bool EvictOldestHead(HttpdContext* ctx) {
  for (auto it = ctx->connections.rbegin(); it != ctx->connections.rend(); ++it) {
    if ((*it)->state == Connection::State::Head) {
      (*it)->Close();
      return true;
    }
  }
  return false;
}

void WaitEvents(HttpdContext* ctx);

void AcceptReady(HttpdContext* ctx) {
  for (int i = 0; i < kAcceptsPerTurn; ++i) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ::accept4(ctx->listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (WouldBlock(errno)) return;  // the next connection comes as an event
      // Out of descriptors or the like: try again shortly rather than spin or give up.
      ctx->acceptRetry.expires_after(kAcceptRetry);
      ctx->acceptRetry.async_wait([ctx](const boost::system::error_code& e) {
        if (!e && !ctx->stopping) AcceptReady(ctx);
      });
      return;
    }
    // One client address may hold only so many connections: the others are still served.
    const uint32_t address = peer.sin_addr.s_addr;
    int& open = ctx->perAddress[address];
    if (open >= ctx->limits.connectionsPerAddress) {
      ::close(fd);
      continue;
    }
    // Every connection is a descriptor: beyond the budget, the files of requests would go without.
    const int budget = ctx->limits.connections > 0 ? ctx->limits.connections : ctx->descriptorBudget;
    if (int(ctx->connections.size()) >= budget && !EvictOldestHead(ctx)) {
      ::close(fd);
      continue;
    }
    ++open;
    auto c = std::allocate_shared<Connection>(PoolAllocator<Connection>(ctx->pool), *ctx, fd, address);
    ctx->connections.push_front(c);  // the oldest stay at the back
    c->self = ctx->connections.begin();
    ctx->peakSinceTrim = std::max(ctx->peakSinceTrim, ctx->connections.size());
    // The request is often there already: read it now, and wait only when it is not.
    c->Pump();
  }
  asio::post(ctx->io, [ctx] {
    if (!ctx->stopping) AcceptReady(ctx);
  });
}

// Serves what the epoll set reports, then waits for it again.
void TakeEvents(HttpdContext* ctx) {
  epoll_event events[kEventsPerTurn];
  const int n = ::epoll_wait(ctx->events.native_handle(), events, kEventsPerTurn, 0);
  const auto turnEnd = Clock::now() + kTurnTime;
  for (int i = 0; i < n && !ctx->stopping; ++i) {
    if (!events[i].data.ptr) {
      AcceptReady(ctx);
      continue;
    }
    auto* c = static_cast<Connection*>(events[i].data.ptr);
    if (c->state != Connection::State::Closed) c->OnEvents(events[i].events, Clock::now() < turnEnd);
  }
  ctx->closed.clear();
  if (ctx->stopping) return;
  if (n == kEventsPerTurn) {
    asio::post(ctx->io, [ctx] {
      if (!ctx->stopping) TakeEvents(ctx);
    });
  } else {
    WaitEvents(ctx);
  }
}

void WaitEvents(HttpdContext* ctx) {
  ctx->events.async_wait(asio::posix::stream_descriptor::wait_read, [ctx](const boost::system::error_code& ec) {
    if (ec || ctx->stopping) return;
    TakeEvents(ctx);
  });
}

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

bool ParsePort(const char* text, unsigned short& port) {
  if (!text || !*text) return false;
  unsigned long value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + unsigned(*p - '0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  port = static_cast<unsigned short>(value);
  return true;
}

Connection* ConnectionOf(HttpdCallArgs* args) {
  return args ? static_cast<Connection*>(args->Connection) : nullptr;
}

}  // namespace

HttpdContext* HttpdStart(int argc, const char* const* argv) {
  bool havePort = false;
  unsigned short port = 0;
  for (int i = 1; i < argc; ++i) {
    if (!argv || !argv[i]) break;
    if (std::strcmp(argv[i], "-ports") == 0 && i + 1 < argc) {
      if (!ParsePort(argv[++i], port)) return nullptr;
      havePort = true;
    } else {
      return nullptr;
    }
  }
  if (!havePort) return nullptr;

  auto ctx = std::make_unique<HttpdContext>();
  const int set = ::epoll_create1(EPOLL_CLOEXEC);
  if (set < 0) return nullptr;
  boost::system::error_code ec;
  ctx->events.assign(set, ec);
  if (ec) {
    ::close(set);
    return nullptr;
  }
  ctx->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (ctx->listener < 0) return nullptr;
  // Address reuse lets a restart bind past connections in TIME_WAIT; a live listener still refuses.
  const int on = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  epoll_event e{};
  e.events = EPOLLIN | EPOLLET;
  e.data.ptr = nullptr;  // the listener
  if (::setsockopt(ctx->listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(ctx->listener, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      ::listen(ctx->listener, SOMAXCONN) != 0 || ::epoll_ctl(set, EPOLL_CTL_ADD, ctx->listener, &e) != 0)
    return nullptr;
  ctx->descriptorBudget = ConnectionBudget();
  WaitEvents(ctx.get());
  return ctx.release();
}

bool HttpdAddUriHandler(HttpdContext* ctx, const char* pattern, HttpdHandler handler, void* userData) {
  if (!ctx || !pattern || !handler) return false;
  ctx->routes.push_back({pattern, handler, userData});
  return true;
}

bool HttpdAddIncludeFunction(HttpdContext* ctx, const char* name, HttpdHandler fn, void* userData) {
  if (!ctx || !name || !fn) return false;
  ctx->includes.push_back({name, fn, userData});
  return true;
}

bool HttpdAddErrorHandler(HttpdContext* ctx, int status, HttpdHandler handler, void* userData) {
  if (!ctx || !handler) return false;
  if (status == 404) {
    ctx->notFound = handler;
    ctx->notFoundData = userData;
  }
  return true;
}

void HttpdPollOnce(HttpdContext* ctx, int timeoutMs) {
  if (!ctx) return;
  const auto deadline = Clock::now() + milliseconds(std::max(timeoutMs, 0));
  // Wait for the first piece of work, then serve what is ready, but never past the time-out.
  if (ctx->io.run_one_until(deadline) == 0) return;
  while (Clock::now() < deadline && ctx->io.poll_one() > 0) {
  }
  ctx->closed.clear();
}

void HttpdWake(HttpdContext* ctx) {
  if (ctx) asio::post(ctx->io, [] {});
}

void HttpdStop(HttpdContext* ctx) {
  if (!ctx) return;
  ::close(ctx->listener);
  ctx->listener = -1;
  ctx->acceptRetry.cancel();
  {
    std::vector<std::shared_ptr<Connection>> open(ctx->connections.begin(), ctx->connections.end());
    for (auto& c : open) c->Lost();
  }
  ctx->stopping = true;
  ctx->trim.cancel();
  boost::system::error_code ec;
  ctx->events.close(ec);
  // Let the cancelled operations finish (they see `stopping` and call nothing) so that every
  // connection is released while the context still stands.
  ctx->work.reset();
  ctx->io.restart();
  ctx->io.poll();
  ctx->closed.clear();
  delete ctx;
}

const char* HttpdRequestVariable(HttpdCallArgs* args, const char* name) {
  Connection* c = ConnectionOf(args);
  if (!c || !name) return nullptr;
  if (std::strcmp(name, "REQUEST_METHOD") == 0) return c->request.Method().c_str();
  if (std::strcmp(name, "REQUEST_URI") == 0) return c->path.c_str();
  if (std::strcmp(name, "QUERY_STRING") == 0) return c->hasQuery ? c->query.c_str() : nullptr;
  return nullptr;
}

const char* HttpdRequestHeader(HttpdCallArgs* args, const char* name) {
  Connection* c = ConnectionOf(args);
  if (!c || !name) return nullptr;
  return c->request.Header(name);
}

int HttpdPrint(HttpdCallArgs* args, const char* format, ...) {
  if (!args || !format || !args->OutData || args->OutUsed >= args->OutCapacity) return 0;
  const std::size_t room = args->OutCapacity - args->OutUsed;
  char* at = args->OutData + args->OutUsed;
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  // vsnprintf keeps one byte for its terminator; when the text fills the room exactly or more,
  // format it apart and copy what fits, so that no byte past the room is touched.
  const int n = std::vsnprintf(at, room, format, ap);
  va_end(ap);
  std::size_t written = 0;
  if (n >= 0 && std::size_t(n) < room) {
    written = std::size_t(n);
  } else if (n >= 0) {
    std::vector<char> whole(std::size_t(n) + 1);
    std::vsnprintf(whole.data(), whole.size(), format, again);
    written = room;
    std::memcpy(at, whole.data(), written);
  }
  va_end(again);
  args->OutUsed += static_cast<uint32_t>(written);
  return static_cast<int>(written);
}

void HttpdSetLimits(HttpdContext* ctx, const HttpdLimits& limits) {
  if (ctx) ctx->limits = limits;
}
