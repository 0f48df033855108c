#pragma once
// One connection of the web-server kit: its request, the calls of its handler, its reply, and the
// limits on its client. It reads, writes, joins the epoll set, shuts down and closes through a
// transport (a socket, or a test's script), reads the time from the context's clock, and runs
// inside the context's poll, like every other callback of the kit.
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

class HttpdConnection : public std::enable_shared_from_this<HttpdConnection> {
 public:
  // Reading the request head; replying (the handler's calls, the body, the reply's bytes); after a
  // reply that left request bytes unread, draining them before the close; closed.
  enum class State { Head, Reply, Linger, Closed };

  // `id` names the connection in the context's epoll set. Over the socket `fd`, or over `transport`
  // (fd -1), whose driver tells the connection through OnEvents when it may go on.
  HttpdConnection(HttpdContext& ctx, uint64_t id, int fd, uint32_t address, HttpdTransport* transport = nullptr);
  HttpdConnection(const HttpdConnection&) = delete;
  HttpdConnection& operator=(const HttpdConnection&) = delete;

  // Moves the connection on (read, call the handler, send) until it has to wait.
  void Pump();
  // The socket's readiness, as epoll reports it: the connection goes on at once when `pumpNow`,
  // otherwise after the other work that is ready.
  void OnEvents(uint32_t events, bool pumpNow);
  // The clock passed a deadline: acts on each limit or delay that is due, and waits for the next.
  // The connection's timer calls it; so does a test that moves its clock.
  void OnTime();
  // Ends the connection; a reply that the handler left open gets its connection-lost call.
  void Close();

  State GetState() const { return mState; }
  uint64_t Id() const { return mId; }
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
    HttpdTime readSince, writeSince, idleDue;
  };

  // What a step of the pump came to: bytes or the handler moved, so it goes on; nothing could
  // move now; the connection is closed.
  enum class Step { Moved, Stuck, Closed };

  // The one place where the state changes, with what entering each state takes.
  void Enter(State next);
  Step Round();
  bool WantsInput() const;
  Step ReadSome();
  Step Drain();
  Step SendSome();
  Step CallHandler();
  Step Finish();
  bool WaitRead();
  bool WaitWrite();
  bool ArmIdleCall();
  bool Register();
  void PostPump();
  void BeginReply();
  void KitReply(const char* text, std::size_t size);
  void CallLost();
  // Bytes waiting to be sent: the interim "100 Continue", then the output buffer.
  std::size_t Unsent() const { return mContinueLeft + (mOutEnd - mOutBegin); }
  HttpdTime Now() const;
  // The nearest limit or delay of what the connection is waiting for; max() when none.
  HttpdTime Deadline() const;
  void EnsureTimer(HttpdTime at);

  HttpdContext& mCtx;
  uint64_t mId;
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
  HttpdTime mTimerAt;
  HttpdTime mStarted;
  HttpdTime mLingerEnd;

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
  // Bytes of the interim "100 Continue" not sent yet: they go out ahead of the output buffer and
  // take their share of its room.
  std::size_t mContinueLeft = 0;
};

}  // namespace qb
