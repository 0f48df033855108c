// One connection driven through its transport and a test clock, without a socket and without a
// wait: the road of a request through the handler's calls, short writes, the limits on slow
// clients, the linger after a reply, and the end of the client's input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "HttpdFixture.h"
#include "HttpdInternal.h"
#include "HttpdScript.h"

using qbtest::Handler;
using qbtest::Reply;
using qbtest::ScriptedConnection;
using std::chrono::milliseconds;
using State = qb::HttpdConnection::State;

namespace {

// Takes every body byte it is given; answers with the body's size once it is whole.
struct Upload {
  std::string body;
  int calls = 0;
  int lost = 0;
  static void Call(HttpdCallArgs* a) {
    auto* u = static_cast<Upload*>(a->HandlerData);
    if (a->StatusBits & HttpdFlagConnectionLost) {
      ++u->lost;
      return;
    }
    ++u->calls;
    u->body.append(a->InData, a->InLength);
    a->InConsumed = a->InLength;
    if (!(a->StatusBits & HttpdFlagBodyPending)) Reply(a, "got " + std::to_string(u->body.size()));
  }
};

// "/up" takes the body as Upload does; any other path streams without end.
struct UploadOrStream {
  Upload upload;
  int lost = 0;
  static void Call(HttpdCallArgs* a) {
    auto* h = static_cast<UploadOrStream*>(a->HandlerData);
    if (a->StatusBits & HttpdFlagConnectionLost) ++h->lost;
    if (std::string(HttpdRequestVariable(a, "REQUEST_URI")) == "/up") {
      a->HandlerData = &h->upload;
      Upload::Call(a);
      a->HandlerData = h;
      return;
    }
    if (a->StatusBits & HttpdFlagConnectionLost) return;
    if (!a->HandlerState) {
      a->HandlerState = h;
      HttpdPrint(a, "%s", "HTTP/1.1 200 OK\r\n\r\n");
    }
    std::memset(a->OutData + a->OutUsed, 'z', a->OutCapacity - a->OutUsed);
    a->OutUsed = a->OutCapacity;
  }
};

}  // namespace

TEST(HttpdConnection, RequestInPiecesThroughTheHandler) {
  Upload u;
  ScriptedConnection s(&Upload::Call, &u);
  ASSERT_NE(s.ctx, nullptr);
  s.transport.in = "POST /up HT";
  s.Open();
  EXPECT_EQ(u.calls, 0);
  s.Send("TP/1.1\r\nContent-Length: 40000\r\n\r\n" + std::string(10000, 'a'));
  s.Send(std::string(30000, 'b'));
  EXPECT_TRUE(s.Closed());
  EXPECT_EQ(s.transport.out, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\ngot 40000");
  EXPECT_EQ(u.body, std::string(10000, 'a') + std::string(30000, 'b'));
  EXPECT_EQ(u.lost, 0);
}

TEST(HttpdConnection, ShortWritesWaitForRoom) {
  std::string body(100000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7 + i / 251);
  Handler h{[&](HttpdCallArgs* a) {
    auto* sent = static_cast<std::size_t*>(a->HandlerState);
    if (!sent) a->HandlerState = sent = new std::size_t(0);
    const std::size_t n = std::min<std::size_t>(a->OutCapacity, body.size() - *sent);
    std::memcpy(a->OutData, body.data() + *sent, n);
    a->OutUsed = uint32_t(n);
    *sent += n;
    if (*sent == body.size()) {
      delete sent;
      a->StatusBits |= HttpdFlagReplyDone;
    }
  }};
  ScriptedConnection s(&Handler::Dispatch, &h);
  s.transport.sendMax = 1000;
  s.transport.in = "GET /long HTTP/1.1\r\n\r\n";
  s.Open();
  int wakes = 0;
  while (!s.Closed() && wakes < 1000) {
    s.Wake(EPOLLOUT);
    ++wakes;
  }
  EXPECT_TRUE(s.Closed());
  EXPECT_TRUE(s.transport.out == body);
  EXPECT_GE(wakes, 99);  // one wake per thousand bytes: it waited for room each time
}

// Each limit on a client that holds its connection acts at its time and not a millisecond before,
// with the limits the program runs with. The head limit counts from the connection, so a head that
// keeps trickling in does not put it off; the idle limits count from the client's last move.
TEST(HttpdConnection, EachLimitActsAtItsTime) {
  const HttpdLimits limits;
  struct Case {
    const char* what;
    const char* request;
    bool trickle;         // the client adds a byte to its head every second
    std::size_t sendMax;  // reply bytes the client's socket takes before it is full, 0 for all
    int limitMs;
    const char* reply;    // the start of what the client gets
    int lost;             // connection-lost calls
  };
  const Case cases[] = {
      {"head that trickles", "GET /slowly HTTP/1.1\r\nX-Padding: ", true, 0, limits.headMs,
       "HTTP/1.1 408 Request Timeout\r\n", 0},
      {"head that stops halfway", "GET /half HTTP/1.1\r\n", false, 0, limits.headMs,
       "HTTP/1.1 408 Request Timeout\r\n", 0},
      {"upload whose body stops", "POST /up HTTP/1.1\r\nContent-Length: 100000\r\n\r\nbbbb", false, 0,
       limits.bodyIdleMs, "", 1},
      {"download that is never read", "GET /stream HTTP/1.1\r\n\r\n", false, 1000, limits.sendIdleMs,
       "HTTP/1.1 200 OK\r\n", 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    UploadOrStream h;
    ScriptedConnection s(&UploadOrStream::Call, &h);
    s.transport.sendMax = k.sendMax;
    s.transport.in = k.request;
    s.Open();
    int waited = 0;
    for (; k.trickle && waited + 1000 < k.limitMs; waited += 1000) {
      s.Send("x");
      s.Pass(milliseconds(1000));
    }
    s.Pass(milliseconds(k.limitMs - waited - 1));
    EXPECT_EQ(s.connection->GetState(), k.lost == 0 ? State::Head : State::Reply);
    const std::size_t sentBefore = s.transport.out.size();
    s.Pass(milliseconds(1));
    EXPECT_EQ(s.transport.out.rfind(k.reply, 0), 0u) << s.transport.out.substr(0, 40);
    EXPECT_EQ(h.lost, k.lost);
    if (k.lost > 0) {
      EXPECT_TRUE(s.Closed());
      EXPECT_EQ(s.transport.out.size(), sentBefore);  // the lost reply sends no more
    } else {
      // The kit's own reply went out; the head's unread rest keeps the connection lingering.
      EXPECT_EQ(s.connection->GetState(), State::Linger);
      EXPECT_TRUE(s.transport.shutDown);
    }
  }
}

// Clients that move slowly but do move are never cut off: each move starts the idle limit afresh.
TEST(HttpdConnection, SlowClientsThatMoveAreServed) {
  const HttpdLimits limits;
  UploadOrStream h;
  {
    ScriptedConnection s(&UploadOrStream::Call, &h);
    s.transport.in = "POST /up HTTP/1.1\r\nContent-Length: 3\r\n\r\n";
    s.Open();
    for (int i = 0; i < 3; ++i) {
      s.Pass(milliseconds(limits.bodyIdleMs - 1));
      s.Send("x");
    }
    EXPECT_TRUE(s.Closed());
    EXPECT_EQ(s.transport.out, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\ngot 3");
  }
  {
    ScriptedConnection s(&UploadOrStream::Call, &h);
    s.transport.sendMax = 1000;
    s.transport.in = "GET /stream HTTP/1.1\r\n\r\n";
    s.Open();
    for (int i = 0; i < 3; ++i) {
      s.Pass(milliseconds(limits.sendIdleMs - 1));
      s.Wake(EPOLLOUT);  // the client read some
    }
    EXPECT_FALSE(s.Closed());
    EXPECT_EQ(s.transport.out.size(), 4000u);
  }
  EXPECT_EQ(h.lost, 1);  // the endless download, at the end of the test
}

// A reply that left request bytes unread lingers: the kit drains them for kHttpdLingerTime after
// the reply (a client that keeps sending does not put that off), or until the client ends.
TEST(HttpdConnection, LingerAfterBytesThatWereNotRead) {
  Handler h{[](HttpdCallArgs* a) { Reply(a, "hi"); }};
  for (const bool clientEnds : {false, true}) {
    SCOPED_TRACE(clientEnds ? "the client ends" : "the client keeps sending");
    ScriptedConnection s(&Handler::Dispatch, &h);
    s.transport.in = "GET / HTTP/1.1\r\n\r\nGET /next HTTP/1.1\r\n";
    s.Open();
    EXPECT_EQ(s.transport.out, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(s.connection->GetState(), State::Linger);
    EXPECT_TRUE(s.transport.shutDown);
    const auto step = qb::kHttpdLingerTime / 4;
    for (int i = 0; i < 3 && !s.Closed(); ++i) {
      s.Pass(step);
      s.Send(std::string(5000, 'j'), clientEnds && i == 1);
      EXPECT_TRUE(s.transport.in.empty());  // drained
    }
    if (clientEnds) {
      EXPECT_TRUE(s.Closed());  // at its end, before the linger time
      continue;
    }
    s.Pass(step - milliseconds(1));
    EXPECT_EQ(s.connection->GetState(), State::Linger);
    s.Pass(milliseconds(1));
    EXPECT_TRUE(s.Closed());
  }
  EXPECT_EQ(h.lost, 0);
}

// A handler that consumes nothing gets the same bytes again, flagged full once the input buffer is,
// at the next input or one kHttpdIdleCallDelay later, and never more often: no busy loop.
TEST(HttpdConnection, UnconsumedBytesComeBackAfterTheIdleDelay) {
  const std::string body = qbtest::Pattern(40000, 5);
  bool consume = false;
  std::vector<std::string> views;
  std::vector<bool> fullFlags;
  Handler h{[&](HttpdCallArgs* a) {
    if (a->StatusBits & HttpdFlagConnectionLost) return;
    views.emplace_back(a->InData, a->InLength);
    fullFlags.push_back((a->StatusBits & HttpdFlagInputFull) != 0);
    if (!consume) return;
    a->InConsumed = a->InLength;
    if (!(a->StatusBits & HttpdFlagBodyPending)) Reply(a, "ok");
  }};
  ScriptedConnection s(&Handler::Dispatch, &h);
  s.transport.in = "POST /u HTTP/1.1\r\nContent-Length: 40000\r\n\r\n" + body;
  s.Open();
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views.back(), body.substr(0, HttpdBufferSize));
  EXPECT_TRUE(fullFlags.back());
  for (std::size_t i = 0; i < views.size(); ++i) EXPECT_EQ(fullFlags[i], views[i].size() == HttpdBufferSize) << i;
  std::size_t calls = views.size();
  s.Settle();
  EXPECT_EQ(views.size(), calls);
  for (int i = 0; i < 3; ++i) {
    s.Pass(qb::kHttpdIdleCallDelay - milliseconds(1));
    EXPECT_EQ(views.size(), calls);
    s.Pass(milliseconds(1));
    ASSERT_EQ(views.size(), calls + 1);
    EXPECT_EQ(views.back(), body.substr(0, HttpdBufferSize));
    EXPECT_TRUE(fullFlags.back());
    calls = views.size();
  }
  consume = true;
  s.Pass(qb::kHttpdIdleCallDelay);
  EXPECT_TRUE(s.Closed());
  EXPECT_EQ(s.transport.out, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  std::string received;
  for (std::size_t i = calls; i < views.size(); ++i) received += views[i];
  EXPECT_TRUE(received == body);
}

// The interim "100 Continue" goes out ahead of the handler's first bytes, whole, even when the
// client's socket takes only a few bytes at a time; not when the first call ends the reply.
TEST(HttpdConnection, ContinueGoesOutAheadOfTheReply) {
  for (const bool endsAtOnce : {false, true}) {
    SCOPED_TRACE(endsAtOnce ? "ends at once" : "reads the body");
    int calls = 0;
    Handler h{[&](HttpdCallArgs* a) {
      if (++calls == 1) {
        if (endsAtOnce)
          Reply(a, "no");
        else
          HttpdPrint(a, "%s", "HTTP/1.0 200 OK\r\n\r\n");
        return;
      }
      a->InConsumed = a->InLength;
      if (!(a->StatusBits & HttpdFlagBodyPending)) {
        HttpdPrint(a, "got %u", a->InLength);
        a->StatusBits |= HttpdFlagReplyDone;
      }
    }};
    ScriptedConnection s(&Handler::Dispatch, &h);
    s.transport.sendMax = 7;
    s.transport.in = "POST /up HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n";
    s.Open();
    for (int i = 0; i < 100 && !s.Closed() && s.transport.out.size() < 44; ++i) s.Wake(EPOLLOUT);
    if (endsAtOnce) {
      EXPECT_EQ(s.transport.out, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nno");
      continue;
    }
    EXPECT_EQ(s.transport.out, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\n");
    s.Send("hello");
    for (int i = 0; i < 100 && !s.Closed(); ++i) s.Wake(EPOLLOUT);
    EXPECT_EQ(s.transport.out, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.0 200 OK\r\n\r\ngot 5");
  }
}

// The client's end of input: before the head the connection just closes; inside the body the
// handler hears of the loss once; after a whole request the reply still goes out.
TEST(HttpdConnection, EndOfInput) {
  struct Case {
    const char* script;
    const char* reply;
    int lost;
  };
  const Case cases[] = {
      {"GET / HT", "", 0},
      {"POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "", 1},
      {"POST /up HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\ngot 3", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    Upload u;
    ScriptedConnection s(&Upload::Call, &u);
    s.transport.in = k.script;
    s.transport.ended = true;
    s.Open();
    EXPECT_TRUE(s.Closed());
    EXPECT_EQ(s.transport.out, k.reply);
    EXPECT_EQ(u.lost, k.lost);
  }
}

// A handler that waits without a byte in or out makes the connection join the epoll set; when that
// fails the connection ends once, with one lost call, and stays closed even though bytes after the
// request would otherwise keep it lingering.
TEST(HttpdConnection, FailingToWaitForTheHandlerEndsTheConnectionOnce) {
  Handler h{[](HttpdCallArgs*) {}};
  ScriptedConnection s(&Handler::Dispatch, &h);
  ASSERT_NE(s.ctx, nullptr);
  s.transport.refuseRegister = true;
  s.transport.in = "GET / HTTP/1.1\r\n\r\nextra";
  s.Open();
  EXPECT_TRUE(s.Closed());
  EXPECT_TRUE(s.transport.closed);
  EXPECT_FALSE(s.transport.shutDown);
  EXPECT_EQ(h.lost, 1);
  EXPECT_TRUE(s.ctx->connections.empty());
  EXPECT_TRUE(s.ctx->perAddress.empty());
}

// Socket events name their connection by id: once the connection has closed, its id names nobody,
// also after its place in the table went to a new connection, so an event still in hand is dropped.
TEST(HttpdConnection, AClosedConnectionsIdNamesNobody) {
  qbtest::ScriptTransport nextTransport;  // outlives the context's last connection
  Handler h{[](HttpdCallArgs* a) { Reply(a, "x"); }};
  ScriptedConnection s(&Handler::Dispatch, &h);
  s.transport.in = "GET / HT";
  s.Open();
  const uint64_t first = s.connection->Id();
  EXPECT_EQ(qb::HttpdFind(*s.ctx, first), s.connection.get());
  s.connection->Close();
  EXPECT_EQ(qb::HttpdFind(*s.ctx, first), nullptr);
  nextTransport.in = "GET / HT";
  const auto next = qb::HttpdAdopt(*s.ctx, -1, 0x0100007f, &nextTransport);
  ASSERT_EQ(uint32_t(next->Id()), uint32_t(first));  // the same place, under another id
  EXPECT_NE(next->Id(), first);
  EXPECT_EQ(qb::HttpdFind(*s.ctx, first), nullptr);
  EXPECT_EQ(qb::HttpdFind(*s.ctx, next->Id()), next.get());
  EXPECT_EQ(qb::HttpdFind(*s.ctx, 0), nullptr);  // the listener's id is no connection's
}
