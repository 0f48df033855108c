#pragma once
// One connection of the web-server kit: its request, the calls of its handler, its reply, and the
// limits on its client. It reads and writes through a transport (a socket, or a test's script) and
// runs inside the context's poll, like every other callback of the kit.
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "HttpdRequest.h"
#include "HttpdTransport.h"
#include "httpd.h"

namespace qb {

using HttpdClock = std::chrono::steady_clock;

// A connection pumps for at most this long before it lets the other connections and the timers
// run; the loop takes socket events for as long at a time.
constexpr auto kHttpdTurnTime = std::chrono::milliseconds(2);

class HttpdConnection : public std::enable_shared_from_this<HttpdConnection> {
 public:
  // Reading the request head; replying (the handler's calls, the body, the reply's bytes); after a
  // reply that left request bytes unread, draining them before the close; closed.
  enum class State { Head, Reply, Linger, Closed };

  // `fd` is the connection's socket, in the context's epoll set once it has to wait, or -1 when the
  // caller drives `transport` itself and tells the connection through OnEvents when it may go on.
  // Without a transport, the connection reads and writes the socket.
  HttpdConnection(HttpdContext& ctx, int fd, uint32_t address, HttpdTransport* transport = nullptr);
  HttpdConnection(const HttpdConnection&) = delete;
  HttpdConnection& operator=(const HttpdConnection&) = delete;

  // Moves the connection on (read, call the handler, send) until it has to wait.
  void Pump();
  // The socket's readiness, as epoll reports it: the connection goes on at once when `pumpNow`,
  // otherwise after the other work that is ready.
  void OnEvents(uint32_t events, bool pumpNow);
  // Ends the connection; a reply that was not done gets the handler's connection-lost call.
  void Lost();
  // Ends the connection without another handler call.
  void Close();

  State GetState() const { return mState; }
  uint32_t Address() const { return mAddress; }
  const HttpdRequestReader& Request() const { return mRequest; }
  const std::string& Path() const { return mPath; }
  const char* Query() const { return mHasQuery ? mQuery.c_str() : nullptr; }

  // The connection's place in the context's list of open ones.
  std::list<std::shared_ptr<HttpdConnection>>::iterator self;

 private:
  // The handler's side of the reply: not called yet, called until the reply is done, no more calls
  // (the reply is done or lost, or it is the kit's own).
  enum class Calls { NotYet, Open, Ended };

  // What the connection waits for; several may hold at once, each with its own limit.
  struct Waits {
    bool read = false;      // request bytes: the head, or body for the handler
    bool write = false;     // room in the socket for the reply
    bool idleCall = false;  // a handler call that did nothing: again at the next input or at idleDue
    HttpdClock::time_point readSince, writeSince, idleDue;
  };

  bool WantsInput() const;
  bool ReadSome();
  void Drain();
  bool SendSome();
  bool Register();
  void WaitRead();
  void WaitWrite();
  void PostPump();
  void BeginReply();
  void KitReply(const char* text, std::size_t size);
  bool CallHandler();
  void ArmIdleCall();
  void Finish();
  void CallLost();
  // The nearest limit or delay of what the connection is waiting for; max() when none.
  HttpdClock::time_point Deadline() const;
  void EnsureTimer(HttpdClock::time_point at);
  void OnTimer();

  HttpdContext& mCtx;
  int mFd;
  uint32_t mAddress;
  HttpdSocketTransport mSocket;
  HttpdTransport* mTransport;
  State mState = State::Head;
  Calls mCalls = Calls::NotYet;
  Waits mWait;
  // One timer for every limit and delay: set for the nearest deadline, and set again for whatever
  // is then nearest when it fires. A deadline that moves later leaves it as it is.
  boost::asio::steady_timer mTimer;
  bool mTimerArmed = false;
  unsigned mTimerGeneration = 0;
  HttpdClock::time_point mTimerAt;
  HttpdClock::time_point mStarted = HttpdClock::now();
  HttpdClock::time_point mLingerEnd;

  HttpdRequestReader mRequest;
  std::string mPath;
  std::string mQuery;
  bool mHasQuery = false;
  HttpdHandler mHandler = nullptr;
  HttpdCallArgs mArgs{};
  char mOut[HttpdBufferSize];
  std::size_t mOutBegin = 0;
  std::size_t mOutEnd = 0;

  bool mRegistered = false;  // in the epoll set
  bool mPeerDone = false;    // the client sent its end of input
  // Bytes may wait in the socket that the kit will not read: the client sent more than its request.
  bool mMayHaveUnread = false;
  bool mPumpPosted = false;
  bool mContinueAhead = false;  // "100 Continue" stands before the handler's first bytes
};

}  // namespace qb
