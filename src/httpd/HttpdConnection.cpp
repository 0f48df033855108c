// A connection is pumped (read what the request still needs, call the handler, send) until nothing
// moves, and only then waits: for its socket's events, or for the one timer that keeps its limits.
// A connection that never has to wait (a small request that is there at accept, a reply that fits
// the socket) costs no epoll call and no timer at all.
#include "HttpdConnection.h"

#include <boost/asio/post.hpp>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "HttpdInternal.h"
#include "HttpdLoop.h"

namespace qb {
namespace {

using std::chrono::milliseconds;

// A connection pumps at most this many rounds (and for at most kHttpdTurnTime, looked at after every
// round: a round that lists a folder takes far longer than one that copies a file) before it lets
// the other connections and the timers run: large enough that many concurrent downloads are not woken
// for every few rounds, small enough that HttpdPollOnce keeps to its time limit.
constexpr int kRoundsPerTurn = 256;
// A handler call that did nothing (no byte written or consumed, reply not ended) is repeated at the
// next input or after this delay: the contract keeps calling it, the delay keeps it off the CPU.
constexpr milliseconds kIdleCallDelay{10};
// After a reply to a request that left bytes unread, they are drained this long so that closing
// does not reset the connection under the client's feet (a reset can destroy the reply the client
// has not read yet).
constexpr milliseconds kLingerTime{2000};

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

HttpdConnection::HttpdConnection(HttpdContext& ctx, int fd, uint32_t address, HttpdTransport* transport)
    : mCtx(ctx), mFd(fd), mAddress(address), mSocket(fd), mTransport(transport ? transport : &mSocket),
      mTimer(ctx.io) {}

void HttpdConnection::Pump() {
  const auto turnEnd = HttpdClock::now() + kHttpdTurnTime;
  for (int round = 0; round < kRoundsPerTurn; ++round) {
    if (mState == State::Closed) return;
    if (mState == State::Linger) {
      Drain();
      return;
    }
    bool moved = false;
    if (WantsInput() && !mWait.read && ReadSome()) moved = true;
    if (mState == State::Closed) return;
    if (mState == State::Head) {
      if (!moved) return;
      continue;
    }
    if (mCalls != Calls::Ended && !mWait.idleCall && mOutEnd - mOutBegin < sizeof mOut) {
      const bool progressed = CallHandler();
      if (mState != State::Reply) return;
      if (progressed) {
        moved = true;
      } else {
        ArmIdleCall();
        if (mState != State::Reply) return;  // it could not wait: lost and closed already
      }
    }
    if (mOutEnd > mOutBegin && !mWait.write) {
      if (SendSome()) moved = true;
      if (mState != State::Reply) return;
    }
    if (mCalls == Calls::Ended && mOutEnd == mOutBegin) {
      Finish();
      return;
    }
    if (!moved) return;
    if (HttpdClock::now() >= turnEnd) break;
  }
  PostPump();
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

// True when request bytes came.
bool HttpdConnection::ReadSome() {
  const std::size_t room = mRequest.ReceiveRoom();
  if (room == 0) return false;  // the body waits for the handler to consume
  const ssize_t n = mTransport->Receive(mRequest.ReceiveSpace(), room);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (WouldBlock(errno))
      WaitRead();
    else
      Lost();
    return false;
  }
  if (n == 0) {
    mPeerDone = true;
    if (mState == State::Head)
      Close();
    else
      Lost();  // the rest of the body can never come
    return false;
  }
  // New body bytes: a handler waiting for input may move on now.
  mWait.idleCall = false;
  mRequest.Received(std::size_t(n));
  // A read that filled the room and ended the request may have left more behind it.
  if (mRequest.MessageDone() && std::size_t(n) == room) mMayHaveUnread = true;
  using Failure = HttpdRequestReader::Failure;
  if (mRequest.GetFailure() != Failure::None) {
    if (mState == State::Head) {
      if (mRequest.GetFailure() == Failure::HeadTooLarge)
        KitReply(kHeadTooLarge, sizeof kHeadTooLarge - 1);
      else
        KitReply(kBadRequest, sizeof kBadRequest - 1);
    } else {
      Lost();  // a body that breaks the framing: the kit gives the connection up
    }
    return false;
  }
  if (mState == State::Head && mRequest.HeadDone()) BeginReply();
  return true;
}

// After a reply that left request bytes unread: read and drop them until the client closes.
void HttpdConnection::Drain() {
  for (int round = 0; round < kRoundsPerTurn; ++round) {
    const ssize_t n = mTransport->Receive(mCtx.discard, sizeof mCtx.discard);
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
bool HttpdConnection::SendSome() {
  const std::size_t want = mOutEnd - mOutBegin;
  const ssize_t n = mTransport->Send(mOut + mOutBegin, want);
  if (n < 0) {
    if (errno == EINTR) return true;
    if (!WouldBlock(errno)) {
      Lost();
      return false;
    }
  }
  const std::size_t sent = n > 0 ? std::size_t(n) : 0;
  mOutBegin += sent;
  if (mOutBegin == mOutEnd) mOutBegin = mOutEnd = 0;
  // A short write means the socket is full: wait for room instead of asking again at once.
  if (sent < want) WaitWrite();
  return sent > 0;
}

// Each socket joins the epoll set once, edge triggered for both directions, and is never re-armed;
// closing it leaves the set by itself. A connection without a socket is woken by its driver.
bool HttpdConnection::Register() {
  if (mRegistered || mFd < 0) return true;
  epoll_event e{};
  e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
  e.data.ptr = this;
  if (::epoll_ctl(mCtx.events.native_handle(), EPOLL_CTL_ADD, mFd, &e) != 0) {
    Lost();
    return false;
  }
  mRegistered = true;
  return true;
}

void HttpdConnection::WaitRead() {
  if (mWait.read || !Register()) return;
  mWait.read = true;
  mWait.readSince = HttpdClock::now();
  EnsureTimer(Deadline());
}

void HttpdConnection::WaitWrite() {
  if (mWait.write || !Register()) return;
  mWait.write = true;
  mWait.writeSince = HttpdClock::now();
  EnsureTimer(Deadline());
}

void HttpdConnection::OnEvents(uint32_t events, bool pumpNow) {
  // Reset, or closed both ways: nothing can be sent or received any more. Noticed here also while
  // the handler takes its time and neither reads nor writes.
  if (events & (EPOLLHUP | EPOLLERR)) {
    Lost();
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

HttpdClock::time_point HttpdConnection::Deadline() const {
  const HttpdLimits& limits = mCtx.limits;
  auto at = HttpdClock::time_point::max();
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

void HttpdConnection::EnsureTimer(HttpdClock::time_point at) {
  if (at == HttpdClock::time_point::max() || (mTimerArmed && mTimerAt <= at)) return;
  mTimerArmed = true;
  mTimerAt = at;
  const unsigned generation = ++mTimerGeneration;
  mTimer.expires_at(at);
  mTimer.async_wait([self = shared_from_this(), generation](const boost::system::error_code& ec) {
    if (ec || self->mCtx.stopping || generation != self->mTimerGeneration) return;
    self->mTimerArmed = false;
    self->OnTimer();
  });
}

void HttpdConnection::OnTimer() {
  const auto now = HttpdClock::now();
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
        Lost();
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
  mState = State::Reply;
  mWait.read = false;  // the head limit is over; a wait for the body starts afresh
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
  mState = State::Reply;
  mWait.read = false;
  mCalls = Calls::Ended;
  mOutBegin = 0;
  mOutEnd = std::min(size, sizeof mOut);
  std::memcpy(mOut, text, mOutEnd);
}

bool HttpdConnection::CallHandler() {
  if (mOutBegin > 0) {
    std::memmove(mOut, mOut + mOutBegin, mOutEnd - mOutBegin);
    mOutEnd -= mOutBegin;
    mOutBegin = 0;
  }
  const bool first = mCalls == Calls::NotYet;
  // A client that waits for leave to send its body gets it ahead of the reply; taken back below
  // when this call ends the reply, and the body is not read.
  if (first && !mRequest.MessageDone() && mRequest.ExpectsContinue()) {
    std::memcpy(mOut + mOutEnd, kContinue, sizeof kContinue - 1);
    mOutEnd += sizeof kContinue - 1;
    mContinueAhead = true;
  }
  const uint32_t inLength = mRequest.InLength();
  const uint32_t room = static_cast<uint32_t>(sizeof mOut - mOutEnd);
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
  if (done) mCalls = Calls::Ended;
  if (first && mContinueAhead && done) {
    const std::size_t at = mOutEnd - used - (sizeof kContinue - 1);
    std::memmove(mOut + at, mOut + at + sizeof kContinue - 1, used);
    mOutEnd -= sizeof kContinue - 1;
    mContinueAhead = false;
  }
  if (consumed > 0) {
    mRequest.Consume(consumed);
    if (mRequest.GetFailure() != HttpdRequestReader::Failure::None && !done) {
      Lost();
      return false;
    }
  }
  const bool paused = (mArgs.StatusBits & HttpdFlagPause) != 0;
  return first || done || ((used > 0 || consumed > 0) && !paused);
}

void HttpdConnection::ArmIdleCall() {
  // A handler that takes its time neither reads nor writes: the epoll set watches for a reset.
  if (!Register()) return;
  mWait.idleCall = true;
  mWait.idleDue = HttpdClock::now() + kIdleCallDelay;
  EnsureTimer(mWait.idleDue);
}

void HttpdConnection::Finish() {
  if (mState == State::Closed) return;  // a closed connection must not linger and close again
  // The request was read whole and nothing came after it (as far as the socket's events tell, the
  // way nginx judges it): nothing is unread, so closing sends the reply and a plain end.
  if (mRequest.MessageDone() && !mRequest.ExtraAfterMessage() && !mMayHaveUnread) {
    Close();
    return;
  }
  if (mFd >= 0) ::shutdown(mFd, SHUT_WR);
  mState = State::Linger;
  mWait = Waits{};
  if (mPeerDone) {
    Close();
    return;
  }
  mLingerEnd = HttpdClock::now() + kLingerTime;
  EnsureTimer(mLingerEnd);
  Drain();
}

void HttpdConnection::Lost() {
  if (mState == State::Closed) return;
  const bool notify = mCalls == Calls::Open;
  Close();
  if (notify) CallLost();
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

void HttpdConnection::Close() {
  if (mState == State::Closed) return;
  mState = State::Closed;
  if (mTimerArmed) {
    mTimerArmed = false;
    ++mTimerGeneration;
    mTimer.cancel();
  }
  mWait = Waits{};
  if (mFd >= 0) ::close(mFd);  // which also takes it out of the epoll set
  mFd = -1;
  HttpdForget(mCtx, *this);
}

}  // namespace qb
