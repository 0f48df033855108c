// A connection is pumped (read what the request still needs, call the handler, send) until nothing
// moves, and only then waits: for its socket's events, or for the one timer that keeps its limits.
// A connection that never has to wait (a small request that is there at accept, a reply that fits
// the socket) costs no epoll call and no timer at all. The steps of a round say what they came to;
// the state changes in Enter alone.
#include "HttpdConnection.h"

#include <boost/asio/post.hpp>

#include <sys/epoll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HttpdInternal.h"
#include "HttpdLoop.h"

namespace qb {
namespace {

using std::chrono::milliseconds;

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
const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace

HttpdConnection::HttpdConnection(HttpdContext& ctx, uint64_t id, int fd, uint32_t address, HttpdTransport* transport)
    : mCtx(ctx), mId(id), mAddress(address), mSocket(fd, ctx.events.native_handle(), id),
      mTransport(transport ? transport : &mSocket), mTimer(ctx.io), mStarted(Now()) {}

HttpdTime HttpdConnection::Now() const { return mCtx.clock->Now(); }

void HttpdConnection::Enter(State next) {
  const State was = mState;
  if (was == next || was == State::Closed) return;
  mState = next;
  switch (next) {
    case State::Head:
      break;
    case State::Reply:
      mWait.read = false;  // the head limit is over; a wait for the body starts afresh
      break;
    case State::Linger:
      mTransport->Shutdown();
      mWait = Waits{};
      mLingerEnd = Now() + kHttpdLingerTime;
      EnsureTimer(mLingerEnd);
      break;
    case State::Closed: {
      const bool notify = mCalls == Calls::Open;
      StopTimer();
      mWait = Waits{};
      mTransport->Close();
      HttpdForget(mCtx, *this);
      if (notify) CallLost();
      break;
    }
  }
}

void HttpdConnection::Close() { Enter(State::Closed); }

void HttpdConnection::Pump() {
  const HttpdTime turnEnd = Now() + kHttpdTurnTime;
  for (int round = 0; round < kHttpdRoundsPerTurn; ++round) {
    if (Round() != Step::Moved) return;
    if (Now() >= turnEnd) break;
  }
  PostPump();
}

// One round: read what the request still needs, call the handler, send; after the reply, drain.
HttpdConnection::Step HttpdConnection::Round() {
  switch (mState) {
    case State::Closed:
      return Step::Closed;
    case State::Linger:
      return Drain();
    case State::Head:
    case State::Reply:
      break;
  }
  bool moved = false;
  if (WantsInput() && !mWait.read) {
    const Step read = ReadSome();
    if (read == Step::Closed) return read;
    moved = read == Step::Moved;
  }
  // While the head is not whole there is only reading; once it is, the same round goes on to the
  // reply (the handler's, or the kit's own).
  if (mState == State::Head) return moved ? Step::Moved : Step::Stuck;
  if (mCalls != Calls::Ended && !mWait.idleCall && Unsent() < sizeof mOut) {
    const Step call = CallHandler();
    if (call == Step::Closed) return call;
    moved = moved || call == Step::Moved;
  }
  if (Unsent() > 0 && !mWait.write) {
    const Step send = SendSome();
    if (send == Step::Closed) return send;
    moved = moved || send == Step::Moved;
  }
  if (mCalls == Calls::Ended && Unsent() == 0) return Finish();
  return moved ? Step::Moved : Step::Stuck;
}

void HttpdConnection::PostPump() {
  if (mPumpPosted) return;
  mPumpPosted = true;
  boost::asio::post(mCtx.io, [self = shared_from_this()] {
    self->mPumpPosted = false;
    if (!self->mCtx.stopping) self->Pump();
  });
}

// The head, then the body while the handler takes it; nothing after the request.
bool HttpdConnection::WantsInput() const {
  return !mPeerDone &&
         (mState == State::Head || (mState == State::Reply && mCalls != Calls::Ended && !mRequest.MessageDone()));
}

// Moved when request bytes came.
HttpdConnection::Step HttpdConnection::ReadSome() {
  const std::size_t room = mRequest.ReceiveRoom();
  if (room == 0) return Step::Stuck;  // the body waits for the handler to consume
  const ssize_t n = mTransport->Receive(mRequest.ReceiveSpace(), room);
  if (n < 0) {
    if (errno == EINTR) return Step::Moved;
    if (WouldBlock(errno) && WaitRead()) return Step::Stuck;
    Close();
    return Step::Closed;
  }
  if (n == 0) {
    // Before the head nothing is lost; inside the body, the rest can never come.
    mPeerDone = true;
    Close();
    return Step::Closed;
  }
  // New body bytes: a handler waiting for input may move on now.
  mWait.idleCall = false;
  mRequest.Received(std::size_t(n));
  // A read that filled the room and ended the request may have left more behind it.
  if (mRequest.MessageDone() && std::size_t(n) == room) mMayHaveUnread = true;
  using Failure = HttpdRequestReader::Failure;
  if (mRequest.GetFailure() != Failure::None) {
    if (mState != State::Head) {
      Close();  // a body that breaks the framing: the kit gives the connection up
      return Step::Closed;
    }
    if (mRequest.GetFailure() == Failure::HeadTooLarge)
      KitReply(kHeadTooLarge, sizeof kHeadTooLarge - 1);
    else
      KitReply(kBadRequest, sizeof kBadRequest - 1);
    return Step::Stuck;
  }
  if (mState == State::Head && mRequest.HeadDone()) BeginReply();
  return Step::Moved;
}

// After a reply that left request bytes unread: read and drop them until the client closes.
HttpdConnection::Step HttpdConnection::Drain() {
  const ssize_t n = mTransport->Receive(mCtx.discard, sizeof mCtx.discard);
  if (n > 0 || (n < 0 && errno == EINTR)) return Step::Moved;
  if (n < 0 && WouldBlock(errno) && WaitRead()) return Step::Stuck;
  Close();
  return Step::Closed;
}

// Sends what waits: the interim "100 Continue" first, then the output buffer. Moved when bytes
// went out.
HttpdConnection::Step HttpdConnection::SendSome() {
  bool moved = false;
  for (;;) {
    const bool interim = mContinueLeft > 0;
    const char* from = interim ? kContinue + (sizeof kContinue - 1 - mContinueLeft) : mOut + mOutBegin;
    const std::size_t want = interim ? mContinueLeft : mOutEnd - mOutBegin;
    const ssize_t n = mTransport->Send(from, want);
    if (n < 0) {
      if (errno == EINTR) return Step::Moved;
      if (!WouldBlock(errno)) {
        Close();
        return Step::Closed;
      }
    }
    const std::size_t sent = n > 0 ? std::size_t(n) : 0;
    if (interim) {
      mContinueLeft -= sent;
    } else {
      mOutBegin += sent;
      if (mOutBegin == mOutEnd) mOutBegin = mOutEnd = 0;
    }
    moved = moved || sent > 0;
    // A short write means the socket is full: wait for room instead of asking again at once.
    if (sent < want && !WaitWrite()) {
      Close();
      return Step::Closed;
    }
    if (sent < want || Unsent() == 0) return moved ? Step::Moved : Step::Stuck;
  }
}

bool HttpdConnection::Register() {
  if (mRegistered) return true;
  mRegistered = mTransport->Register();
  return mRegistered;
}

// False when the connection cannot wait: it must end.
bool HttpdConnection::WaitRead() {
  if (mWait.read) return true;
  if (!Register()) return false;
  mWait.read = true;
  mWait.readSince = Now();
  EnsureTimer(Deadline());
  return true;
}

bool HttpdConnection::WaitWrite() {
  if (mWait.write) return true;
  if (!Register()) return false;
  mWait.write = true;
  mWait.writeSince = Now();
  EnsureTimer(Deadline());
  return true;
}

void HttpdConnection::OnEvents(uint32_t events, bool pumpNow) {
  // Reset, or closed both ways: nothing can be sent or received any more. Noticed here also while
  // the handler takes its time and neither reads nor writes.
  if (events & (EPOLLHUP | EPOLLERR)) {
    Close();
    return;
  }
  bool wake = false;
  if (events & (EPOLLIN | EPOLLRDHUP)) {
    if (!WantsInput()) mMayHaveUnread = true;
    wake = wake || mWait.read;
    mWait.read = false;
  }
  if (events & EPOLLOUT) {
    wake = wake || mWait.write;
    mWait.write = false;
  }
  if (!wake) return;
  if (pumpNow)
    Pump();
  else
    PostPump();
}

HttpdTime HttpdConnection::Deadline() const {
  const HttpdLimits& limits = mCtx.limits;
  auto at = HttpdTime::max();
  switch (mState) {
    case State::Head:
      at = mStarted + milliseconds(limits.headMs);
      break;
    case State::Reply:
      // Only waits on the client count: a handler that takes its time is not the client's fault.
      if (mWait.read) at = std::min(at, mWait.readSince + milliseconds(limits.bodyIdleMs));
      if (mWait.write) at = std::min(at, mWait.writeSince + milliseconds(limits.sendIdleMs));
      if (mWait.idleCall) at = std::min(at, mWait.idleDue);
      break;
    case State::Linger:
      at = mLingerEnd;
      break;
    case State::Closed:
      break;
  }
  return at;
}

// The timer waits as long as the clock says is left, so a clock that a test moves is obeyed too.
void HttpdConnection::EnsureTimer(HttpdTime at) {
  if (at == HttpdTime::max() || (mTimerArmed && mTimerAt <= at)) return;
  mTimerArmed = true;
  mTimerAt = at;
  const unsigned generation = ++mTimerGeneration;
  mTimer.expires_after(at - Now());
  mTimer.async_wait([self = shared_from_this(), generation](const boost::system::error_code& ec) {
    if (!ec && !self->mCtx.stopping && generation == self->mTimerGeneration) self->OnTime();
  });
}

// The timer waits no more: a wait still under way (at a close, or when a test's clock ran ahead of
// it) ends without acting.
void HttpdConnection::StopTimer() {
  if (!mTimerArmed) return;
  mTimerArmed = false;
  ++mTimerGeneration;
  mTimer.cancel();
}

void HttpdConnection::OnTime() {
  StopTimer();  // its time has come: set again below, for whatever is nearest then
  const HttpdTime now = Now();
  const HttpdLimits& limits = mCtx.limits;
  switch (mState) {
    case State::Head:
      if (now >= mStarted + milliseconds(limits.headMs)) {
        KitReply(kTimeout, sizeof kTimeout - 1);
        Pump();
        return;
      }
      break;
    case State::Reply:
      if ((mWait.read && now >= mWait.readSince + milliseconds(limits.bodyIdleMs)) ||
          (mWait.write && now >= mWait.writeSince + milliseconds(limits.sendIdleMs))) {
        Close();
        return;
      }
      if (mWait.idleCall && now >= mWait.idleDue) {
        mWait.idleCall = false;
        Pump();
      }
      break;
    case State::Linger:
      if (now >= mLingerEnd) {
        Close();
        return;
      }
      break;
    case State::Closed:
      return;
  }
  EnsureTimer(Deadline());
}

void HttpdConnection::BeginReply() {
  Enter(State::Reply);
  HttpdCleanTarget(mRequest.Target(), mPath, mQuery, mHasQuery);
  void* data = nullptr;
  if (HttpdIsServablePath(mPath)) {
    for (const HttpdRoute& r : mCtx.routes) {
      const std::string& p = r.pattern;
      const bool match = (!p.empty() && p.back() == '*') ? mPath.compare(0, p.size() - 1, p, 0, p.size() - 1) == 0
                                                           : mPath == p;
      if (match) {
        mHandler = r.handler;
        data = r.data;
        break;
      }
    }
  }
  if (!mHandler) {
    mHandler = mCtx.notFound;
    data = mCtx.notFoundData;
  }
  if (!mHandler) {
    KitReply(kNotFound, sizeof kNotFound - 1);
    return;
  }
  mArgs.Connection = this;
  mArgs.HandlerState = nullptr;
  mArgs.HandlerData = data;
}

// The kit's own reply; the caller pumps it out.
void HttpdConnection::KitReply(const char* text, std::size_t size) {
  Enter(State::Reply);
  mCalls = Calls::Ended;
  mOutBegin = 0;
  mOutEnd = std::min(size, sizeof mOut);
  std::memcpy(mOut, text, mOutEnd);
}

HttpdConnection::Step HttpdConnection::CallHandler() {
  if (mOutBegin > 0) {
    std::memmove(mOut, mOut + mOutBegin, mOutEnd - mOutBegin);
    mOutEnd -= mOutBegin;
    mOutBegin = 0;
  }
  const bool first = mCalls == Calls::NotYet;
  // A client that waits for leave to send its body gets it ahead of the reply, unless this call
  // ends the reply: then the body is not read. It takes its share of the room either way.
  const bool mayContinue = first && !mRequest.MessageDone() && mRequest.ExpectsContinue();
  const std::size_t continueSize = mayContinue ? sizeof kContinue - 1 : 0;
  const uint32_t inLength = mRequest.InLength();
  const uint32_t room = static_cast<uint32_t>(sizeof mOut - mOutEnd - mContinueLeft - continueSize);
  mArgs.InData = mRequest.InData();
  mArgs.InLength = inLength;
  mArgs.InConsumed = 0;
  mArgs.OutData = mOut + mOutEnd;
  mArgs.OutCapacity = room;
  mArgs.OutUsed = 0;
  mArgs.StatusBits = (mRequest.MessageDone() ? 0u : uint32_t(HttpdFlagBodyPending)) |
                     (mRequest.InputFull() ? uint32_t(HttpdFlagInputFull) : 0u);
  mCalls = Calls::Open;
  mHandler(&mArgs);
  const uint32_t used = std::min(mArgs.OutUsed, room);
  const uint32_t consumed = std::min(mArgs.InConsumed, inLength);
  mOutEnd += used;
  const bool done = (mArgs.StatusBits & HttpdFlagReplyDone) != 0;
  if (done)
    mCalls = Calls::Ended;
  else
    mContinueLeft += continueSize;
  if (consumed > 0) {
    mRequest.Consume(consumed);
    if (mRequest.GetFailure() != HttpdRequestReader::Failure::None && !done) {
      Close();
      return Step::Closed;
    }
  }
  const bool paused = (mArgs.StatusBits & HttpdFlagPause) != 0;
  if (first || done || ((used > 0 || consumed > 0) && !paused)) return Step::Moved;
  if (!ArmIdleCall()) {
    Close();
    return Step::Closed;
  }
  return Step::Stuck;
}

bool HttpdConnection::ArmIdleCall() {
  // A handler that takes its time neither reads nor writes: the epoll set watches for a reset.
  if (!Register()) return false;
  mWait.idleCall = true;
  mWait.idleDue = Now() + kHttpdIdleCallDelay;
  EnsureTimer(mWait.idleDue);
  return true;
}

HttpdConnection::Step HttpdConnection::Finish() {
  // The request was read whole and nothing came after it (as far as the socket's events tell, the
  // way nginx judges it): nothing is unread, so closing sends the reply and a plain end.
  if (mRequest.MessageDone() && !mRequest.ExtraAfterMessage() && !mMayHaveUnread) {
    Close();
    return Step::Closed;
  }
  Enter(State::Linger);
  if (mPeerDone) {
    Close();
    return Step::Closed;
  }
  return Step::Moved;  // the next round drains
}

void HttpdConnection::CallLost() {
  mCalls = Calls::Ended;
  mArgs.InData = mRequest.InData();
  mArgs.InLength = 0;
  mArgs.InConsumed = 0;
  mArgs.OutData = mOut + mOutEnd;
  mArgs.OutCapacity = 0;
  mArgs.OutUsed = 0;
  mArgs.StatusBits = HttpdFlagConnectionLost;
  mHandler(&mArgs);
}

}  // namespace qb
