// The web-server kit over Boost.Asio. One thread polls; every callback runs inside HttpdPollOnce (or,
// for the last calls of unfinished replies, inside HttpdStop). Sockets are non-blocking: a reply is
// pumped by sending what the output buffer holds and calling the handler again as soon as there is
// room, and the reactor is only asked to wait when the socket takes no more.
#include "httpd.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "HttpdInternal.h"
#include "HttpdRequest.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A reply pumps at most this many rounds before it lets the other connections and timers run.
constexpr int kRoundsPerTurn = 16;
// A handler call that did nothing (no byte written or consumed, reply not ended) is repeated at the
// next input or after this delay: the contract keeps calling it, the delay keeps it off the CPU.
constexpr milliseconds kIdleCallDelay{10};
// After a reply, unread request bytes are drained this long so that closing does not reset the
// connection under the client's feet (a reset can destroy the reply the client has not read yet).
constexpr milliseconds kLingerTime{2000};
constexpr milliseconds kAcceptRetry{100};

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

}  // namespace

struct HttpdContext {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  std::vector<Route> routes;
  std::vector<Route> includes;
  HttpdHandler notFound = nullptr;
  void* notFoundData = nullptr;
  std::list<std::shared_ptr<Connection>> connections;
  milliseconds headTimeout{30000};
  bool stopping = false;
  char discard[HttpdBufferSize];
};

namespace {

struct Connection : std::enable_shared_from_this<Connection> {
  enum class State { Head, Reply, Linger, Closed };

  Connection(HttpdContext& c, tcp::socket s) : ctx(c), socket(std::move(s)), timer(c.io), idleCall(c.io) {}

  HttpdContext& ctx;
  tcp::socket socket;
  asio::steady_timer timer;     // head idle time-out, then the linger time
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
  bool replyStarted = false;  // the handler has been called
  bool replyDone = false;     // no more handler calls: done, or the kit's own reply
  bool reading = false;
  bool writeWait = false;
  bool peerDone = false;  // the client sent its end of input
  bool runPosted = false;
  bool idleCallArmed = false;
  unsigned idleCallGeneration = 0;
  Clock::time_point lastInput;

  void Start();
  void StartRead();
  void ReadNow();
  void ArmHeadTimer();
  bool AfterInput();
  void BeginReply();
  void KitReply(const char* text, std::size_t size);
  void Run();
  bool CallHandler();
  void ArmIdleCall();
  void CancelIdleCall();
  void Finish();
  void Lost();
  void CallLost();
  void Close();
};

void Connection::Start() {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  if (ec) {
    Close();
    return;
  }
  lastInput = Clock::now();
  ArmHeadTimer();
  StartRead();
}

void Connection::StartRead() {
  if (reading || state == State::Closed || peerDone) return;
  reading = true;
  // Wait for readiness and read then, into wherever the bytes belong at that moment: the raw
  // buffer moves its contents while the handler consumes, so no read may hold a pointer into it.
  socket.async_wait(tcp::socket::wait_read, [self = shared_from_this()](const boost::system::error_code& ec) {
    self->reading = false;
    if (ec || self->ctx.stopping || self->state == State::Closed) return;
    self->ReadNow();
  });
}

void Connection::ReadNow() {
  for (int round = 0; round < kRoundsPerTurn; ++round) {
    if (state == State::Closed || peerDone) return;
    const bool toRequest = (state == State::Head || state == State::Reply) && !request.MessageDone();
    // Anything after the request is read only to notice the end of the connection.
    char* data = toRequest ? request.RawSpace() : ctx.discard;
    const std::size_t size = toRequest ? request.RawRoom() : sizeof ctx.discard;
    if (size == 0) return;  // the body waits for the handler to consume
    boost::system::error_code ec;
    const std::size_t n = socket.read_some(asio::buffer(data, size), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      StartRead();
      return;
    }
    if (ec == asio::error::eof) {
      peerDone = true;
      if (state == State::Reply && !request.MessageDone()) {
        Lost();  // the rest of the body can never come
      } else if (state != State::Reply) {
        Close();
      }
      return;  // a client that only shut its sending side still gets its reply
    }
    if (ec) {
      Lost();
      return;
    }
    if (!toRequest) continue;
    lastInput = Clock::now();
    request.RawAppended(n);
    if (!AfterInput()) return;
  }
  StartRead();
}

bool Connection::AfterInput() {
  using Failure = qb::HttpdRequestReader::Failure;
  if (request.GetFailure() != Failure::None) {
    if (state == State::Head) {
      if (request.GetFailure() == Failure::HeadTooLarge)
        KitReply(kHeadTooLarge, sizeof kHeadTooLarge - 1);
      else
        KitReply(kBadRequest, sizeof kBadRequest - 1);
    } else {
      Lost();  // a body that breaks the framing: the kit gives the connection up
    }
    return false;
  }
  if (state == State::Head) {
    if (request.HeadDone()) BeginReply();
    return state != State::Closed;
  }
  if (state == State::Reply && !replyDone) {
    // New body bytes: the handler may move on now.
    CancelIdleCall();
    Run();
  }
  return state != State::Closed;
}

void Connection::ArmHeadTimer() {
  timer.expires_at(lastInput + ctx.headTimeout);
  timer.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (ec || self->ctx.stopping || self->state != State::Head) return;
    if (Clock::now() - self->lastInput >= self->ctx.headTimeout)
      self->KitReply(kTimeout, sizeof kTimeout - 1);
    else
      self->ArmHeadTimer();
  });
}

void Connection::BeginReply() {
  timer.cancel();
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
  Run();
}

void Connection::KitReply(const char* text, std::size_t size) {
  timer.cancel();
  state = State::Reply;
  replyDone = true;
  outBegin = 0;
  outEnd = std::min(size, sizeof out);
  std::memcpy(out, text, outEnd);
  Run();
}

void Connection::Run() {
  for (int round = 0; round < kRoundsPerTurn; ++round) {
    if (state != State::Reply) return;
    bool moved = false;
    if (outEnd > outBegin && !writeWait) {
      boost::system::error_code ec;
      const std::size_t want = outEnd - outBegin;
      const std::size_t n = socket.write_some(asio::buffer(out + outBegin, want), ec);
      if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
        Lost();
        return;
      }
      if (n > 0) {
        moved = true;
        outBegin += n;
        if (outBegin == outEnd) outBegin = outEnd = 0;
      }
      // A short write means the socket is full: wait for room instead of asking again at once.
      if (n < want) {
        writeWait = true;
        socket.async_wait(tcp::socket::wait_write, [self = shared_from_this()](const boost::system::error_code& e) {
          self->writeWait = false;
          if (e || self->ctx.stopping) return;
          self->Run();
        });
      }
    }
    if (!replyDone && !idleCallArmed && outEnd - outBegin < sizeof out) {
      const bool progressed = CallHandler();
      if (state != State::Reply) return;
      if (progressed)
        moved = true;
      else
        ArmIdleCall();
    }
    if (replyDone && outEnd == outBegin) {
      Finish();
      return;
    }
    if (!moved) return;
  }
  if (!runPosted) {
    runPosted = true;
    asio::post(ctx.io, [self = shared_from_this()] {
      self->runPosted = false;
      if (!self->ctx.stopping) self->Run();
    });
  }
}

bool Connection::CallHandler() {
  if (outBegin > 0) {
    std::memmove(out, out + outBegin, outEnd - outBegin);
    outEnd -= outBegin;
    outBegin = 0;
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
  const bool first = !replyStarted;
  replyStarted = true;
  handler(&args);
  const uint32_t used = std::min(args.OutUsed, room);
  const uint32_t consumed = std::min(args.InConsumed, inLength);
  outEnd += used;
  if (args.StatusBits & HttpdFlagReplyDone) replyDone = true;
  if (consumed > 0) {
    request.Consume(consumed);
    if (request.GetFailure() != qb::HttpdRequestReader::Failure::None && !replyDone) {
      Lost();
      return false;
    }
    StartRead();
  }
  const bool paused = (args.StatusBits & HttpdFlagPause) != 0;
  return first || replyDone || ((used > 0 || consumed > 0) && !paused);
}

void Connection::ArmIdleCall() {
  idleCallArmed = true;
  const unsigned generation = ++idleCallGeneration;
  idleCall.expires_after(kIdleCallDelay);
  idleCall.async_wait([self = shared_from_this(), generation](const boost::system::error_code& ec) {
    if (ec || self->ctx.stopping || generation != self->idleCallGeneration) return;
    self->idleCallArmed = false;
    self->Run();
  });
}

void Connection::CancelIdleCall() {
  if (!idleCallArmed) return;
  idleCallArmed = false;
  ++idleCallGeneration;
  idleCall.cancel();
}

void Connection::Finish() {
  boost::system::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  CancelIdleCall();
  state = State::Linger;
  if (peerDone) {
    Close();
    return;
  }
  timer.expires_after(kLingerTime);
  timer.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
    if (!e && !self->ctx.stopping) self->Close();
  });
  StartRead();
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

void Connection::Close() {
  if (state == State::Closed) return;
  state = State::Closed;
  boost::system::error_code ec;
  timer.cancel();
  CancelIdleCall();
  socket.close(ec);
  // Last: this may release the object once the pending operations have finished.
  ctx.connections.erase(self);
}

void StartAccept(HttpdContext* ctx) {
  ctx->acceptor.async_accept([ctx](const boost::system::error_code& ec, tcp::socket socket) {
    if (ctx->stopping || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors or the like: try again shortly rather than spin or give up.
      ctx->acceptRetry.expires_after(kAcceptRetry);
      ctx->acceptRetry.async_wait([ctx](const boost::system::error_code& e) {
        if (!e && !ctx->stopping) StartAccept(ctx);
      });
      return;
    }
    auto c = std::make_shared<Connection>(*ctx, std::move(socket));
    ctx->connections.push_front(c);
    c->self = ctx->connections.begin();
    c->Start();
    StartAccept(ctx);
  });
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
  boost::system::error_code ec;
  ctx->acceptor.open(tcp::v4(), ec);
  // Address reuse lets a restart bind past connections in TIME_WAIT; a live listener still refuses.
  if (!ec) ctx->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) ctx->acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), port), ec);
  if (!ec) ctx->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return nullptr;
  StartAccept(ctx.get());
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
}

void HttpdStop(HttpdContext* ctx) {
  if (!ctx) return;
  boost::system::error_code ec;
  ctx->acceptor.close(ec);
  ctx->acceptRetry.cancel();
  {
    std::vector<std::shared_ptr<Connection>> open(ctx->connections.begin(), ctx->connections.end());
    for (auto& c : open) c->Lost();
  }
  ctx->stopping = true;
  // Let the cancelled operations finish (they see `stopping` and call nothing) so that every
  // connection is released while the context still stands.
  ctx->work.reset();
  ctx->io.restart();
  ctx->io.poll();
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

void HttpdSetHeadTimeout(HttpdContext* ctx, int ms) {
  if (ctx) ctx->headTimeout = milliseconds(ms);
}
