// One connection driven through its transport, without a socket: the road of a request through the
// handler's calls, short writes, the limits and the end of the client's input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpdFixture.h"
#include "HttpdScript.h"

using qbtest::Handler;
using qbtest::Reply;
using qbtest::ScriptedConnection;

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

// Each limit, lowered to nothing, acts at the connection's next turn.
TEST(HttpdConnection, LimitsWithoutASocket) {
  Upload u;
  {
    ScriptedConnection s(&Upload::Call, &u);
    s.ctx->limits.headMs = 0;
    s.transport.in = "GET / HTTP/1.1\r\n";
    s.Open();
    EXPECT_EQ(s.transport.out.substr(0, 28), "HTTP/1.1 408 Request Timeout");
    EXPECT_EQ(u.calls, 0);
  }
  {
    ScriptedConnection s(&Upload::Call, &u);
    s.ctx->limits.bodyIdleMs = 0;
    s.transport.in = "POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc";
    s.Open();
    EXPECT_TRUE(s.Closed());
    EXPECT_EQ(u.lost, 1);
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
