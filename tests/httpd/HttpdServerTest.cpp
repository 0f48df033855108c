// The kit on real sockets: curl, python's http.client and a raw TCP client on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpdFixture.h"
#include "HttpdInternal.h"
#include "httpd.h"

namespace {

using qbtest::Exchange;
using qbtest::Handler;
using qbtest::LiveServer;
using qbtest::Pattern;
using qbtest::RawClient;
using qbtest::StartUnpolled;
using qbtest::Reply;
using qbtest::WaitFor;
using namespace std::chrono_literals;

std::string Unhex(const std::string& h) {
  std::string s;
  if (h == "-") return s;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) s.push_back(char(std::stoi(h.substr(i, 2), nullptr, 16)));
  return s;
}

struct PyReply {
  int status = 0;
  std::string body;
};

// Requests through python's http.client: {method, path, body file or "-"} each.
std::vector<PyReply> Python(uint16_t port, const std::vector<std::vector<std::string>>& requests) {
  std::string cmd = "python3 " + qbtest::Quote(std::string(QB_HTTPD_TEST_DIR) + "/http_client.py") +
                    " " + std::to_string(port);
  for (const auto& r : requests)
    for (const auto& part : r) cmd += " " + qbtest::Quote(part);
  std::istringstream lines(qbtest::Run(cmd));
  std::vector<PyReply> out;
  std::string status, body;
  while (lines >> status >> body) out.push_back({std::stoi(status), Unhex(body)});
  return out;
}

// Whether the listener on this port has accepted every connection that reached it.
bool AcceptedAll(uint16_t port) {
  const auto sockets = qbtest::TcpSockets();
  return std::any_of(sockets.begin(), sockets.end(), [&](const qbtest::TcpSocket& t) {
    return t.localPort == port && t.state == 10 && t.unread == 0;
  });
}

// Whether a TCP socket with this local port is in TIME_WAIT.
bool InTimeWait(uint16_t port) {
  const auto sockets = qbtest::TcpSockets();
  return std::any_of(sockets.begin(), sockets.end(),
                     [&](const qbtest::TcpSocket& t) { return t.localPort == port && t.state == 6; });
}

// Echoes the cleaned path and the query back: "uri|query" (query "(none)" when null).
// A handler that sends `body` behind a 200 head over as many calls as it takes, noting the largest
// room it was given, and never consumes a request body.
std::function<void(HttpdCallArgs*)> StreamReply(const std::string& body,
                                                std::atomic<uint32_t>* largestRoom = nullptr) {
  return [&body, largestRoom](HttpdCallArgs* a) {
    std::size_t* sent = static_cast<std::size_t*>(a->HandlerState);
    if (a->StatusBits & HttpdFlagConnectionLost) {
      delete sent;
      return;
    }
    if (largestRoom) *largestRoom = std::max(largestRoom->load(), a->OutCapacity);
    if (!sent) {
      a->HandlerState = sent = new std::size_t(0);
      HttpdPrint(a, "HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n", body.size());
    }
    const std::size_t n = std::min<std::size_t>(a->OutCapacity - a->OutUsed, body.size() - *sent);
    std::memcpy(a->OutData + a->OutUsed, body.data() + *sent, n);
    a->OutUsed += uint32_t(n);
    *sent += n;
    if (*sent == body.size()) {
      delete sent;
      a->HandlerState = nullptr;
      a->StatusBits |= HttpdFlagReplyDone;
    }
  };
}

void EchoPath(HttpdCallArgs* a) {
  const char* q = HttpdRequestVariable(a, "QUERY_STRING");
  Reply(a, std::string(HttpdRequestVariable(a, "REQUEST_URI")) + "|" + (q ? q : "(none)"));
}

TEST(HttpdServer, HandlerSeesTheCleanedPath) {
  Handler uri{EchoPath};
  Handler notFound{[](HttpdCallArgs* a) {
    HttpdPrint(a, "HTTP/1.1 404 OK\r\n\r\nmissing %s", HttpdRequestVariable(a, "REQUEST_URI"));
    a->StatusBits |= HttpdFlagReplyDone;
  }};
  LiveServer s(&uri, &notFound);
  ASSERT_NE(s.ctx(), nullptr);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Kits/.x.wav", "/Kits/x.wav|(none)"},
      {"/%2e%2e/secret", "/secret|(none)"},
      {"/a\\..\\..\\b", "/a\\b|(none)"},
      {"/a/../b/./c//d", "/a/b/c/d|(none)"},
      {"/list?sort=name&x=/../", "/list|sort=name&x=/../"},
      {"/empty?", "/empty|"},
      {"/%zz%2", "/%zz%2|(none)"},
      {"/caf%C3%A9.wav", "/caf\xc3\xa9.wav|(none)"},
  };
  std::vector<std::vector<std::string>> requests;
  for (const auto& c : cases) requests.push_back({"GET", c.first, "-"});
  const auto replies = Python(s.port(), requests);
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(replies[i].status, 200) << cases[i].first;
    EXPECT_EQ(replies[i].body, cases[i].second) << cases[i].first;
  }
  EXPECT_EQ(notFound.calls, 0);
}

TEST(HttpdServer, PathsThatCannotBeServedGetThe404Handler) {
  Handler uri{EchoPath};
  Handler notFound{[](HttpdCallArgs* a) {
    HttpdPrint(a, "%s", "HTTP/1.1 404 OK\r\n\r\ngone");
    a->StatusBits |= HttpdFlagReplyDone;
  }};
  LiveServer s(&uri, &notFound);
  ASSERT_NE(s.ctx(), nullptr);
  // NUL, bytes that are not UTF-8, and targets that do not begin with "/".
  for (const char* target : {"/a%00b", "/%ff.wav", "/%C3", "x/y", "*", "http://host/a", "%2Fa%00"}) {
    const std::string got = Exchange(s.port(), std::string("GET ") + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(got, "HTTP/1.1 404 OK\r\n\r\ngone") << target;
  }
  EXPECT_EQ(uri.calls, 0);
  EXPECT_EQ(notFound.calls, 7);
}

TEST(HttpdServer, WithoutA404HandlerTheKitAnswers404Itself) {
  Handler uri{EchoPath};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  EXPECT_EQ(Exchange(s.port(), "GET x HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_EQ(uri.calls, 0);
}

TEST(HttpdServer, VariablesHeadersAndBareReplies) {
  std::mutex m;
  std::string seen;
  Handler uri{[&](HttpdCallArgs* a) {
    std::lock_guard<std::mutex> lock(m);
    const char* missing = HttpdRequestHeader(a, "X-Missing");
    seen = std::string(HttpdRequestVariable(a, "REQUEST_METHOD")) + " " + HttpdRequestHeader(a, "x-quillbox-TEST") +
           " " + (missing ? "?" : "null") + " " + (HttpdRequestVariable(a, "QUERY_STRING") ? "?" : "null") + " " +
           (HttpdRequestVariable(a, "NO_SUCH_VARIABLE") ? "?" : "null");
    HttpdPrint(a, "%s", "NO");  // a reply without a status line is still a reply
    a->StatusBits |= HttpdFlagReplyDone;
  }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  EXPECT_EQ(Exchange(s.port(), "delete /x HTTP/1.1\r\nX-Quillbox-Test: v 1\r\n\r\n"), "NO");
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(seen, "delete v 1 null null null");
}

TEST(HttpdServer, LongReplyArrivesWholeAcrossRounds) {
  const std::string body = Pattern(3 * 1024 * 1024 + 12345, 7);
  std::atomic<uint32_t> largestRoom{0};
  Handler uri{StreamReply(body, &largestRoom)};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  qbtest::TempDir dir;
  // Several clients at once: the rounds of the replies interleave.
  std::vector<std::thread> clients;
  for (int i = 0; i < 6; ++i)
    clients.emplace_back([&, i] {
      qbtest::Run("curl -s -o " + qbtest::Quote(dir / std::to_string(i)) + " " + s.url("/big"));
    });
  for (auto& t : clients) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(qbtest::ReadFile(dir / std::to_string(i)) == body) << i;
  EXPECT_EQ(largestRoom.load(), HttpdBufferSize);
  EXPECT_EQ(uri.lost, 0);
}

// A reply must not be destroyed by a reset when the client sent more than the kit read: such a
// connection is drained before it closes, while one whose request was read whole closes at once.
// The handler checks, as it ends its reply, that the case really happened: request bytes are
// waiting unread in the server's socket, which closing it now would answer with a reset.
TEST(HttpdServer, BytesTheKitDidNotReadNeverCutTheReplyShort) {
  const std::string body = Pattern(8 * 1024 * 1024, 11);
  std::atomic<uint16_t> clientPort{0};
  std::atomic<long> unreadAtEnd{-1};
  const auto stream = StreamReply(body);
  std::atomic<uint16_t> serverPort{0};
  Handler uri{[&](HttpdCallArgs* a) {
    stream(a);
    if (a->StatusBits & HttpdFlagReplyDone) unreadAtEnd = qbtest::ServerSide(serverPort, clientPort).unread;
  }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  serverPort = s.port();
  struct Case {
    const char* what;
    std::string first;  // sent at once
    std::string later;  // sent while the reply is still on its way
    bool unread;        // request bytes wait unread when the reply ends
  };
  const Case cases[] = {
      {"request alone", "GET /a HTTP/1.1\r\n\r\n", "", false},
      {"pipelined request in the same packet, longer than the kit reads at once",
       "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\nX-Pad: " + std::string(40000, 'x') + "\r\n\r\n", "", true},
      {"pipelined request during the reply", "GET /a HTTP/1.1\r\n\r\n", "GET /b HTTP/1.1\r\n\r\n", true},
      {"body the handler leaves", "POST /a HTTP/1.1\r\nContent-Length: 300000\r\n\r\n" + std::string(100000, 'p'),
       std::string(200000, 'q'), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unreadAtEnd = -1;
    RawClient client(s.port(), nullptr, 16384);  // the reply stays on its way until the client reads
    clientPort = client.LocalPort();
    const int callsBefore = uri.calls;
    client.Send(c.first);
    // The reply is on its way (it cannot end before the client reads) when the rest comes.
    ASSERT_TRUE(WaitFor([&] { return uri.calls > callsBefore; }));
    if (!c.later.empty()) client.Send(c.later);
    const std::string got = client.Receive();
    EXPECT_TRUE(got.size() >= body.size() && got.compare(got.size() - body.size(), body.size(), body) == 0)
        << got.size() << " bytes received";
    ASSERT_GE(unreadAtEnd.load(), 0) << "the reply never ended";
    EXPECT_EQ(unreadAtEnd > 0, c.unread) << unreadAtEnd << " bytes unread";
  }
  EXPECT_EQ(uri.lost, 0);
}

// An upload-like handler: consumes `take` bytes of the body per call, keeps all of it, answers its
// size. Counts the calls whose input-full flag does not tell the truth about the input.
struct Collector {
  std::mutex m;
  std::string body;
  int wrongFullFlags = 0;
  int calls = 0;
  uint32_t take = 16384;

  void Call(HttpdCallArgs* a) {
    if (a->StatusBits & HttpdFlagConnectionLost) return;
    std::lock_guard<std::mutex> lock(m);
    ++calls;
    if (((a->StatusBits & HttpdFlagInputFull) != 0) != (a->InLength == HttpdBufferSize)) ++wrongFullFlags;
    const uint32_t n = std::min(take, a->InLength);
    body.append(a->InData, n);
    a->InConsumed = n;
    if (!(a->StatusBits & HttpdFlagBodyPending) && n == a->InLength) {
      Reply(a, "got " + std::to_string(body.size()));
    }
  }
};

TEST(HttpdServer, LongBodyArrivesWholeAcrossCalls) {
  const std::string body = Pattern(300000, 3);
  qbtest::TempDir dir;
  qbtest::WriteFile(dir / "body", body);
  for (const bool chunked : {false, true}) {
    for (const uint32_t take : {16384u, 5000u}) {
      Collector c;
      c.take = take;
      Handler uri{[&](HttpdCallArgs* a) { c.Call(a); }};
      LiveServer s(&uri);
      ASSERT_NE(s.ctx(), nullptr);
      std::string reply;
      if (chunked) {
        reply = qbtest::Run("curl -s -H 'Transfer-Encoding: chunked' --data-binary @" + qbtest::Quote(dir / "body") + " " +
                    s.url("/up"));
      } else {
        const auto r = Python(s.port(), {{"POST", "/up", dir / "body"}});
        ASSERT_EQ(r.size(), 1u);
        reply = r[0].body;
      }
      EXPECT_EQ(reply, "got 300000") << chunked << " " << take;
      std::lock_guard<std::mutex> lock(c.m);
      EXPECT_TRUE(c.body == body) << chunked << " " << take;
      EXPECT_EQ(c.wrongFullFlags, 0) << chunked << " " << take;
    }
  }
}

TEST(HttpdServer, EmptyBodyStillGetsItsSecondCall) {
  // The upload pattern: the first call answers the status line and consumes nothing; the second
  // sees the (empty) body complete and ends the reply.
  std::atomic<int> calls{0};
  Handler uri{[&](HttpdCallArgs* a) {
    if (++calls == 1) {
      HttpdPrint(a, "%s", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
      return;
    }
    if (!(a->StatusBits & HttpdFlagBodyPending)) {
      HttpdPrint(a, "YES%u", a->InLength);
      a->StatusBits |= HttpdFlagReplyDone;
    }
  }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  EXPECT_EQ(qbtest::Run("curl -s -X POST -H 'Content-Length: 0' " + s.url("/empty")), "YES0");
  EXPECT_EQ(calls, 2);
}

TEST(HttpdServer, CurlUploadOverOneMebibyteWithAnEarlyStatusLine) {
  // curl sends "Expect: 100-continue" for large bodies; the early status line must not stop it.
  const std::string body = Pattern(3 * 1024 * 1024, 11);
  qbtest::TempDir dir;
  qbtest::WriteFile(dir / "body", body);
  Collector c;
  bool first = true;
  Handler uri{[&](HttpdCallArgs* a) {
    if (first) {
      first = false;
      HttpdPrint(a, "%s", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n");
      return;
    }
    c.Call(a);
  }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  const std::string got = qbtest::Run("curl -s --data-binary @" + qbtest::Quote(dir / "body") + " " + s.url("/up"));
  EXPECT_NE(got.find("got 3145728"), std::string::npos) << got;
  std::lock_guard<std::mutex> lock(c.m);
  EXPECT_TRUE(c.body == body);
}

// "Expect: 100-continue" is answered ahead of the reply of a handler whose first call leaves the
// reply open (it will read the body); not when that call ends the reply, nor for HTTP/1.0.
TEST(HttpdServer, ExpectContinueIsAnsweredWhenTheBodyWillBeRead) {
  const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
  const std::string refusal = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nno";
  struct Case {
    const char* version;
    bool endsAtOnce;
    const char* early;  // what the client gets before it sends its body
  };
  const std::string continued = "HTTP/1.1 100 Continue\r\n\r\n" + head;
  const Case cases[] = {{"HTTP/1.1", false, continued.c_str()},
                        {"HTTP/1.1", true, refusal.c_str()},
                        {"HTTP/1.0", false, head.c_str()}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.version) + (k.endsAtOnce ? " ends at once" : " reads"));
    Collector c;
    bool first = true;
    Handler uri{[&](HttpdCallArgs* a) {
      if (first) {
        first = false;
        if (k.endsAtOnce)
          Reply(a, "no");
        else
          HttpdPrint(a, "%s", head.c_str());
        return;
      }
      c.Call(a);
    }};
    LiveServer s(&uri);
    ASSERT_NE(s.ctx(), nullptr);
    RawClient client(s.port());
    client.Send(std::string("POST /up ") + k.version + "\r\nExpect: 100-Continue\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(client.Receive(std::strlen(k.early)), k.early);
    if (k.endsAtOnce) continue;
    client.Send("hello");
    EXPECT_EQ(client.Receive(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\ngot 5");
  }
}

// Streams without end; records the calls and the thread of the connection-lost call.
struct Endless {
  std::atomic<int> callsAfterLost{0};
  std::atomic<bool> lostSeen{false};
  std::atomic<uint32_t> lostBits{0};
  std::thread::id lostThread;
  void Call(HttpdCallArgs* a) {
    if (lostSeen) callsAfterLost++;
    if (a->StatusBits & HttpdFlagConnectionLost) {
      lostBits = a->StatusBits;
      lostThread = std::this_thread::get_id();
      lostSeen = true;
      return;
    }
    if (!a->HandlerState) {
      a->HandlerState = this;
      HttpdPrint(a, "%s", "HTTP/1.1 200 OK\r\n\r\n");
    }
    std::memset(a->OutData + a->OutUsed, 'z', a->OutCapacity - a->OutUsed);
    a->OutUsed = a->OutCapacity;
  }
};

TEST(HttpdServer, ClientThatLeavesMidReplyCausesOneLostCall) {
  Endless e;
  Handler uri{[&](HttpdCallArgs* a) { e.Call(a); }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  {
    RawClient c(s.port());
    c.Send("GET /stream HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c.Receive(200000).size(), 200000u);
  }
  ASSERT_TRUE(WaitFor([&] { return uri.lost.load() > 0; }));
  s.Stop();  // after which no call can come: the count is final
  EXPECT_EQ(uri.lost, 1);
  EXPECT_EQ(e.lostBits, uint32_t(HttpdFlagConnectionLost));
  EXPECT_EQ(e.callsAfterLost, 0);
}

TEST(HttpdServer, ClientThatResetsWhileTheHandlerWaitsCausesOneLostCall) {
  // The handler writes nothing and pauses: only the socket can tell that the client is gone.
  Handler uri{[](HttpdCallArgs* a) { a->StatusBits |= HttpdFlagPause; }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  {
    RawClient c(s.port());
    c.Send("GET /wait HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return uri.calls.load() >= 2; }));
    c.Reset();
  }
  EXPECT_TRUE(WaitFor([&] { return uri.lost.load() > 0; }, qbtest::TimeLimit(3s)));
  s.Stop();
  EXPECT_EQ(uri.lost, 1);
}

// A body that the client cuts short, and a chunked body whose framing breaks after the handler
// started (the kit gives up): one lost call each.
TEST(HttpdServer, UploadCutShortCausesOneLostCall) {
  struct Case {
    const char* what;
    std::string first;      // sent, then the handler takes it
    std::size_t bodyFirst;  // the body bytes in it
    std::string last;       // sent after that, then the client waits
    bool closes;            // the client closes after `first` instead
  };
  const Case cases[] = {
      {"client leaves", "POST /up HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + std::string(30000, 'u'), 30000, "",
       true},
      {"framing breaks", "POST /up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n", 5,
       "not-hex\r\n", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Collector c;
    Handler uri{[&](HttpdCallArgs* a) { c.Call(a); }};
    LiveServer s(&uri);
    ASSERT_NE(s.ctx(), nullptr);
    auto client = std::make_unique<RawClient>(s.port());
    client->Send(k.first);
    ASSERT_TRUE(WaitFor([&] {
      std::lock_guard<std::mutex> lock(c.m);
      return c.body.size() == k.bodyFirst;
    }));
    if (k.closes)
      client.reset();
    else
      client->Send(k.last);
    ASSERT_TRUE(WaitFor([&] { return uri.lost.load() > 0; }));
    s.Stop();
    EXPECT_EQ(uri.lost, 1);
  }
}

TEST(HttpdServer, StopEndsUnfinishedRepliesOnTheStoppingThread) {
  Endless e;
  Handler uri{[&](HttpdCallArgs* a) {
    if (std::string(HttpdRequestVariable(a, "REQUEST_URI")) == "/done") {
      Reply(a, "done");
      return;
    }
    e.Call(a);
  }};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  RawClient streaming(s.port());
  streaming.Send("GET /stream HTTP/1.1\r\n\r\n");
  EXPECT_EQ(streaming.Receive(1000).size(), 1000u);  // then it reads no more
  RawClient halfHead(s.port());
  halfHead.Send("GET /never");
  RawClient finished(s.port());
  finished.Send("GET /done HTTP/1.1\r\n\r\n");
  EXPECT_NE(finished.Receive().find("done"), std::string::npos);
  ASSERT_EQ(uri.lost, 0);
  s.Stop();
  EXPECT_EQ(uri.lost, 1);
  EXPECT_EQ(e.lostBits, uint32_t(HttpdFlagConnectionLost));
  EXPECT_EQ(e.lostThread, std::this_thread::get_id());
  EXPECT_EQ(e.callsAfterLost, 0);
}

TEST(HttpdServer, MalformedRequestsNeverReachTheHandler) {
  Handler uri{EchoPath};
  Handler notFound{EchoPath};
  LiveServer s(&uri, &notFound);
  ASSERT_NE(s.ctx(), nullptr);
  // A lowered head limit: here the program's own clock and timer drive it, while the scripted
  // connection tests drive every limit on a test clock.
  HttpdLimits limits;
  limits.headMs = 300;
  HttpdSetLimits(s.ctx(), limits);
  const std::pair<std::string, const char*> cases[] = {
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 "},
      {std::string("\0\1\2 / HTTP/1.1\r\n\r\n", 19), "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 "},
      {"GET  / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1 extra\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / FTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", "HTTP/1.1 400 "},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "HTTP/1.1 400 "},
      {"GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.1 431 "},
      {"GET / HTTP/1.1\r\n" + std::string(17000, 'a'), "HTTP/1.1 431 "},
      {"GET /slow HTTP/1.1\r\nHost: h\r\n", "HTTP/1.1 408 "},  // then nothing: idle
  };
  for (const auto& c : cases) {
    const std::string got = Exchange(s.port(), c.first);
    EXPECT_EQ(got.rfind(c.second, 0), 0u) << c.first.substr(0, 60) << " -> " << got;
  }
  EXPECT_EQ(uri.calls, 0);
  EXPECT_EQ(notFound.calls, 0);
  // The server still serves.
  EXPECT_EQ(qbtest::Run("curl -s " + s.url("/after?ok")), "/after|ok");
}

TEST(HttpdServer, OneClientAddressCannotTakeEveryConnection) {
  Handler uri{EchoPath};
  LiveServer s(&uri);
  ASSERT_NE(s.ctx(), nullptr);
  HttpdLimits limits;
  limits.connectionsPerAddress = 3;
  HttpdSetLimits(s.ctx(), limits);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(s.port()));
    held.back()->Send("GET /held");  // an unfinished head holds the connection
  }
  // The kit accepts the three before the fourth comes.
  ASSERT_TRUE(WaitFor([&] { return AcceptedAll(s.port()); }));
  // The fourth from the same address is closed at once, without a reply.
  {
    RawClient over(s.port());
    over.Send("GET /over HTTP/1.1\r\n\r\n");
    EXPECT_EQ(over.Receive(), "");
  }
  // Another address is served.
  {
    RawClient other(s.port(), "127.0.0.2");
    other.Send("GET /other HTTP/1.1\r\n\r\n");
    EXPECT_NE(other.Receive().find("/other|(none)"), std::string::npos);
  }
  // The held ones are served too, and once they are gone the address is served again.
  held[0]->Send(" HTTP/1.1\r\n\r\n");
  EXPECT_NE(held[0]->Receive().find("/held|(none)"), std::string::npos);
  held.clear();
  EXPECT_TRUE(WaitFor(
      [&] { return Exchange(s.port(), "GET /again HTTP/1.1\r\n\r\n").find("/again|(none)") != std::string::npos; }));
}

// With the connection budget full, a new connection takes the place of the one that has waited
// longest for its request head; when every connection is past its head, the new one is closed.
TEST(HttpdServer, FullBudgetMakesRoomFromTheOldestHead) {
  // "/hold" replies never end and write nothing; the others echo their path.
  Handler uri{[](HttpdCallArgs* a) {
    if (std::strcmp(HttpdRequestVariable(a, "REQUEST_URI"), "/hold") != 0) EchoPath(a);
  }};
  HttpdLimits limits;
  limits.connections = 3;
  {
    LiveServer s(&uri);
    ASSERT_NE(s.ctx(), nullptr);
    HttpdSetLimits(s.ctx(), limits);
    std::vector<std::unique_ptr<RawClient>> heads;
    for (int i = 0; i < 3; ++i) {
      heads.push_back(std::make_unique<RawClient>(s.port(), "127.0.0.2"));
      heads.back()->Send("GET /slow");
      ASSERT_TRUE(WaitFor([&] { return AcceptedAll(s.port()); }));  // so that the first is the oldest
    }
    RawClient other(s.port(), "127.0.0.3");
    other.Send("GET /other HTTP/1.1\r\n\r\n");
    EXPECT_NE(other.Receive().find("/other|(none)"), std::string::npos);
    EXPECT_EQ(heads[0]->Receive(), "") << "the oldest head is closed without a reply";
    EXPECT_FALSE(heads[1]->Readable());
    heads[2]->Send(" HTTP/1.1\r\n\r\n");
    EXPECT_NE(heads[2]->Receive().find("/slow|(none)"), std::string::npos);
  }
  {
    LiveServer s(&uri);
    ASSERT_NE(s.ctx(), nullptr);
    HttpdSetLimits(s.ctx(), limits);
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
      held.push_back(std::make_unique<RawClient>(s.port(), "127.0.0.2"));
      held.back()->Send("GET /hold HTTP/1.1\r\n\r\n");
    }
    ASSERT_TRUE(WaitFor([&] { return uri.calls >= 3; }));
    RawClient over(s.port(), "127.0.0.3");
    over.Send("GET /over HTTP/1.1\r\n\r\n");
    EXPECT_EQ(over.Receive(), "");
    for (auto& h : held) EXPECT_FALSE(h->Readable());
  }
}

// A wake from another thread ends the poll under way, or else the next one, at once.
TEST(HttpdServer, WakeEndsThePollAtOnce) {
  HttpdContext* ctx = StartUnpolled();
  ASSERT_NE(ctx, nullptr);
  using Clock = std::chrono::steady_clock;
  Clock::duration polled{};
  std::thread poller([&] {
    const auto t0 = Clock::now();
    HttpdPollOnce(ctx, 10000);
    polled = Clock::now() - t0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  HttpdWake(ctx);
  poller.join();
  EXPECT_LT(polled, qbtest::TimeLimit(std::chrono::milliseconds(300)));

  HttpdWake(ctx);
  const auto t0 = Clock::now();
  HttpdPollOnce(ctx, 10000);
  EXPECT_LT(Clock::now() - t0, qbtest::TimeLimit(std::chrono::milliseconds(300)));
  HttpdStop(ctx);
}

// A wake also ends a poll that has work ready all the time (here a download in flight), rather than
// letting it serve until its time-out.
TEST(HttpdServer, WakeEndsABusyPoll) {
  Endless e;
  Handler uri{[&](HttpdCallArgs* a) { e.Call(a); }};
  uint16_t port = 0;
  HttpdContext* ctx = StartUnpolled(&uri, &port);
  ASSERT_NE(ctx, nullptr);
  std::atomic<bool> reading{true};
  std::thread client([&] {
    RawClient c(port);
    c.Send("GET /endless HTTP/1.1\r\n\r\n");
    while (reading && !c.Receive(65536).empty()) {
    }
  });
  ASSERT_TRUE(WaitFor([&] {
    HttpdPollOnce(ctx, 20);
    return uri.calls > 100;
  }));
  using Clock = std::chrono::steady_clock;
  std::atomic<bool> woken{false};
  Clock::time_point wokeAt;
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wokeAt = Clock::now();
    woken = true;
    HttpdWake(ctx);
  });
  Clock::time_point returned;
  const int callsBefore = uri.calls;
  do {
    HttpdPollOnce(ctx, 1000);
    returned = Clock::now();
  } while (!woken);
  waker.join();
  EXPECT_GT(uri.calls - callsBefore, 10);  // the download went on while the poll ran
  EXPECT_LT(returned - wokeAt, qbtest::TimeLimit(std::chrono::milliseconds(500)));
  reading = false;
  HttpdStop(ctx);
  client.join();
}

// Lowers the soft open-file limit, starts the kit, and tells whether the soft limit then equals the hard.
bool StartRaisesTheFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max / 2, 256);
  ::setrlimit(RLIMIT_NOFILE, &limit);
  const std::string port = std::to_string(qbtest::FreeTcpPort());
  const char* argv[] = {"Quillbox", "-ports", port.c_str(), nullptr};
  HttpdContext* ctx = HttpdStart(3, argv);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  HttpdStop(ctx);
  return ctx && limit.rlim_cur == limit.rlim_max;
}

TEST(HttpdStart, RaisesTheOpenFileLimitToTheHardLimit) {
  // In a fresh process of its own, so that no earlier start in this one has raised it already.
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(std::exit(StartRaisesTheFileLimit() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(HttpdServer, PollOnceReturnsInTimeWhenBusyAndWaitsWhenIdle) {
  Endless e;
  Handler uri{[&](HttpdCallArgs* a) { e.Call(a); }};
  uint16_t port = 0;
  HttpdContext* ctx = StartUnpolled(&uri, &port);
  ASSERT_NE(ctx, nullptr);
  using Clock = std::chrono::steady_clock;
  auto t0 = Clock::now();
  HttpdPollOnce(ctx, 150);
  const auto idle = Clock::now() - t0;
  EXPECT_GE(idle, std::chrono::milliseconds(100));
  EXPECT_LT(idle, qbtest::TimeLimit(std::chrono::milliseconds(1500)));

  std::thread client([&] { qbtest::Run("curl -s -o /dev/null --max-time 4 http://127.0.0.1:" + std::to_string(port) + "/"); });
  // Poll for one second of a running transfer (waiting up to 15 s for curl to begin).
  auto longest = Clock::duration::zero();
  const auto giveUp = Clock::now() + std::chrono::seconds(15);
  Clock::time_point busySince{};
  while (Clock::now() < giveUp) {
    t0 = Clock::now();
    HttpdPollOnce(ctx, 20);
    if (busySince == Clock::time_point{}) {
      if (uri.calls > 0) busySince = Clock::now();
      continue;
    }
    longest = std::max(longest, Clock::now() - t0);
    if (Clock::now() - busySince > std::chrono::seconds(1)) break;
  }
  EXPECT_GT(uri.calls, 100);  // it was busy
  EXPECT_LT(longest, qbtest::TimeLimit(std::chrono::milliseconds(500)));
  HttpdStop(ctx);
  client.join();
}

TEST(HttpdStart, PortsAndAddressReuse) {
  // Bad port text.
  for (const char* text : {"", "abc", "0", "65536", "-1", "80x", " 80", "+80", "99999999999999999999"}) {
    const char* argv[] = {"Quillbox", "-ports", text, nullptr};
    HttpdContext* ctx = HttpdStart(3, argv);
    EXPECT_EQ(ctx, nullptr) << "'" << text << "'";
    HttpdStop(ctx);
  }
  const char* noPort[] = {"Quillbox", nullptr};
  EXPECT_EQ(HttpdStart(1, noPort), nullptr);

  Handler uri{EchoPath};
  const uint16_t port = qbtest::FreeTcpPort();
  const std::string portText = std::to_string(port);
  const char* argv[] = {"Quillbox", "-ports", portText.c_str(), nullptr};
  {
    LiveServer first(&uri);
    ASSERT_NE(first.ctx(), nullptr);
    // A live listener refuses a second one.
    const std::string other = std::to_string(first.port());
    const char* again[] = {"Quillbox", "-ports", other.c_str(), nullptr};
    EXPECT_EQ(HttpdStart(3, again), nullptr);
  }
  {
    // A foreign listener on the loopback address alone still refuses the wildcard bind.
    qbtest::TempDir dir;
    qbtest::Run("python3 -c \"import socket,time\n"
                "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                "s.bind(('127.0.0.1', 0)); s.listen()\n"
                "open('" + dir / "port.tmp" + "','w').write(str(s.getsockname()[1]))\n"
                "__import__('os').rename('" + dir / "port.tmp" + "','" + dir / "port" + "')\n"
                "time.sleep(2)\" > /dev/null 2>&1 &");
    ASSERT_TRUE(WaitFor([&] { return !qbtest::ReadFile(dir / "port").empty(); }));
    const std::string taken = qbtest::ReadFile(dir / "port");
    const char* takenArgv[] = {"Quillbox", "-ports", taken.c_str(), nullptr};
    EXPECT_EQ(HttpdStart(3, takenArgv), nullptr);
  }

  // A restart right after served connections (the server closed them first: TIME_WAIT) binds again.
  HttpdContext* ctx = HttpdStart(3, argv);
  ASSERT_NE(ctx, nullptr);
  HttpdAddUriHandler(ctx, "/*", &Handler::Dispatch, &uri);
  std::atomic<bool> running{true};
  std::thread poller([&] {
    while (running) HttpdPollOnce(ctx, 50);
  });
  // The raw client reads to the end before it closes, so the server's side is the one in TIME_WAIT.
  EXPECT_NE(Exchange(port, "GET /a HTTP/1.1\r\n\r\n").find("/a|(none)"), std::string::npos);
  running = false;
  poller.join();
  HttpdStop(ctx);
  EXPECT_TRUE(InTimeWait(port));
  ctx = HttpdStart(3, argv);
  EXPECT_NE(ctx, nullptr);
  HttpdStop(ctx);
}

}  // namespace
