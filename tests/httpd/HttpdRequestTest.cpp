// The socket-free pieces: path cleaning, the request reader's buffers and HttpdPrint's cut.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "HttpdRequest.h"
#include "httpd.h"

namespace {

// One row of the table: the raw request target, the path expected after cleaning, and the query
// expected after the first "?".
struct CleanCase {
  const char* target;
  const char* path;
  const char* query;  // null: no "?"
};

// The rows show how the target is cleaned. It is cut at the first "?" before percent-decoding, and
// escapes are decoded once only. Bad escapes stay as they are. Runs of slashes collapse, and "."
// and ".." segments are dropped rather than climbed. Leading dots of a segment are stripped, while
// dots inside a name stay.
TEST(HttpdCleanTarget, Table) {
  const CleanCase cases[] = {
      {"/Kits/.x.wav", "/Kits/x.wav", nullptr},
      {"/%2e%2e/secret", "/secret", nullptr},
      {"/%2E%2E/secret", "/secret", nullptr},
      {"/a/../../b", "/a/b", nullptr},
      {"/a/./b", "/a/b", nullptr},
      {"//a///b", "/a/b", nullptr},
      {"/a\\..\\b", "/a\\b", nullptr},
      {"\\..\\x", "\\x", nullptr},
      {"/a/%5c..%5cb", "/a/b", nullptr},
      {"/%2f%2e%2e%2fetc", "/etc", nullptr},
      {"/a/.", "/a/", nullptr},
      {"/a/b?x=1&y=2", "/a/b", "x=1&y=2"},
      {"/a/b?", "/a/b", ""},
      {"/a?b?c", "/a", "b?c"},
      {"/a%3fb?c", "/a?b", "c"},          // cut first, decode after
      {"/q?/../x", "/q", "/../x"},        // the query is not cleaned
      {"/%zz", "/%zz", nullptr},
      {"/%4", "/%4", nullptr},
      {"/%", "/%", nullptr},
      {"/100%25", "/100%", nullptr},
      {"/%252e%252e/x", "/%2e%2e/x", nullptr},  // decoded once only
      {"/a%20b", "/a b", nullptr},
      {"/.hidden/..x/...y", "/hidden/x/y", nullptr},
      {"/a.b/c..d", "/a.b/c..d", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    std::string path, query;
    // Starts true so that a row without "?" shows the call itself clears it.
    bool hasQuery = true;
    qb::HttpdCleanTarget(c.target, path, query, hasQuery);
    EXPECT_EQ(path, c.path) << c.target;
    EXPECT_EQ(hasQuery, c.query != nullptr) << c.target;
    // The query is compared only when the row expects one; without a "?" only the flag is checked.
    if (c.query) {
      EXPECT_EQ(query, c.query) << c.target;
    }
  }
}

TEST(HttpdCleanTarget, ServablePaths) {
  EXPECT_TRUE(qb::HttpdIsServablePath("/"));
  EXPECT_TRUE(qb::HttpdIsServablePath("/caf\xc3\xa9/\xf0\x9f\x8e\xb5.wav"));
  EXPECT_FALSE(qb::HttpdIsServablePath(""));
  EXPECT_FALSE(qb::HttpdIsServablePath("x/y"));
  EXPECT_FALSE(qb::HttpdIsServablePath("\\x"));
  // The explicit length keeps the embedded NUL, which a plain C string literal would end at.
  EXPECT_FALSE(qb::HttpdIsServablePath(std::string("/a\0b", 4)));
  // Each of these is a byte sequence that is not well-formed UTF-8, so a path holding it is
  // refused.
  for (const char* bad : {"/\xff", "/\xc3", "/\xc0\xaf", "/\xe0\x80\xaf", "/\xed\xa0\x80", "/\xf4\x90\x80\x80",
                          "/\x80"})
    EXPECT_FALSE(qb::HttpdIsServablePath(bad)) << bad;
}

// Feeds `bytes` to a reader in pieces of `step`, letting the handler side consume `take` bytes
// whenever the input buffer holds any; returns the body the handler side saw.
std::string ReadAll(qb::HttpdRequestReader& r, const std::string& bytes, std::size_t step, uint32_t take) {
  // Alternates two sides. The handler side drains the input buffer first, and only an empty buffer
  // lets more raw bytes in. The guard bounds the loop if the reader neither fails nor finishes.
  std::string body;
  std::size_t at = 0;
  for (int guard = 0; guard < 1000000 && r.GetFailure() == qb::HttpdRequestReader::Failure::None; ++guard) {
    // Draining before receiving lets the check below confirm the handler never sees more than one
    // buffer's worth at a time.
    if (r.HeadDone() && r.InLength() > 0) {
      const uint32_t n = std::min(take, r.InLength());
      EXPECT_LE(r.InLength(), HttpdBufferSize);
      body.append(r.InData(), n);
      r.Consume(n);
      continue;
    }
    // Reached only with the input buffer empty, so a finished message has had its whole body
    // taken.
    if (r.MessageDone() || at == bytes.size()) break;
    const std::size_t n = std::min({step, r.ReceiveRoom(), bytes.size() - at});
    // No room with bytes still left means the reader will take nothing more; the caller then looks
    // at GetFailure.
    if (n == 0) break;
    std::memcpy(r.ReceiveSpace(), bytes.data() + at, n);
    at += n;
    r.Received(n);
  }
  return body;
}

TEST(HttpdRequestReader, BodiesArriveWholeThroughTheInputBuffer) {
  std::string body;
  for (int i = 0; i < 70000; ++i) body.push_back(char('a' + i % 26));
  std::string chunked;
  // Fourteen chunks of 5000 bytes, each size line written in hex as "1388" with an extension the
  // reader must skip.
  for (std::size_t at = 0; at < body.size(); at += 5000) {
    const std::string piece = body.substr(at, 5000);
    char size[32];
    std::snprintf(size, sizeof size, "%zx;ext=1\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  // The last chunk carries a trailer, which must be read past without reaching the body.
  chunked += "0\r\nTrailer: x\r\n\r\n";
  const std::string lengthHead =
      "POST /up HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  const std::string chunkedHead = "POST /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t step : {1u, 7u, 1000u, 16384u}) {
    for (uint32_t take : {1u, 999u, 16384u}) {
      // A step of 1 feeds byte by byte; the takes range from a byte to a whole buffer per consume.
      if (step == 1 && take == 1) continue;  // slow and adds nothing
      qb::HttpdRequestReader a;
      EXPECT_EQ(ReadAll(a, lengthHead + body, step, take), body) << step << " " << take;
      EXPECT_TRUE(a.MessageDone());
      EXPECT_EQ(a.Method(), "POST");
      // The lookup ignores case, and an absent header gives null.
      EXPECT_STREQ(a.Header("content-LENGTH"), "70000");
      EXPECT_EQ(a.Header("Content-Type"), nullptr);
      qb::HttpdRequestReader b;
      EXPECT_EQ(ReadAll(b, chunkedHead + chunked, step, take), body) << step << " " << take;
      EXPECT_TRUE(b.MessageDone());
    }
  }
}

// A body of known length ends where its length says, whether what follows it came with the head or
// with a later read of the body; what follows is noted and never handed on.
TEST(HttpdRequestReader, BytesAfterABodyOfKnownLength) {
  const std::string head = "POST /up HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
  const std::string body = "0123456789";
  for (const std::string& after : {std::string(), std::string("GET /next HTTP/1.1\r\n\r\n")}) {
    // Everything in one read; then the head alone and the rest in one read.
    for (const std::size_t first : {head.size() + body.size() + after.size(), head.size(), head.size() + 3}) {
      SCOPED_TRACE(std::to_string(first) + (after.empty() ? "" : " with more after"));
      const std::string all = head + body + after;
      qb::HttpdRequestReader r;
      std::memcpy(r.ReceiveSpace(), all.data(), first);
      r.Received(first);
      if (first < all.size()) {
        ASSERT_GE(r.ReceiveRoom(), all.size() - first);
        std::memcpy(r.ReceiveSpace(), all.data() + first, all.size() - first);
        r.Received(all.size() - first);
      }
      EXPECT_TRUE(r.MessageDone());
      EXPECT_EQ(std::string(r.InData(), r.InLength()), body);
      EXPECT_EQ(r.ExtraAfterMessage(), !after.empty());
      // Once the message is done the reader offers no room, so no later bytes are read into it.
      EXPECT_EQ(r.ReceiveRoom(), 0u);
    }
  }
}

TEST(HttpdRequestReader, HeadLimitAndBrokenFraming) {
  using Failure = qb::HttpdRequestReader::Failure;
  const std::string big = "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n";
  qb::HttpdRequestReader tooLarge;
  ReadAll(tooLarge, big, 4096, 16384);
  EXPECT_EQ(tooLarge.GetFailure(), Failure::HeadTooLarge);

  // The limit is the whole head, request line and blank line included.
  for (const std::size_t size : {HttpdBufferSize, HttpdBufferSize + 1}) {
    const std::string start = "GET / HTTP/1.1\r\nX: ";
    // The start is 19 bytes and the closing "\r\n\r\n" adds 4, so the filler is size minus 23.
    const std::string head = start + std::string(size - start.size() - 4, 'b') + "\r\n\r\n";
    ASSERT_EQ(head.size(), size);
    qb::HttpdRequestReader r;
    ReadAll(r, head, 5000, 16384);
    EXPECT_EQ(r.MessageDone(), size == HttpdBufferSize) << size;
    EXPECT_EQ(r.GetFailure(), size == HttpdBufferSize ? Failure::None : Failure::HeadTooLarge) << size;
  }

  qb::HttpdRequestReader badChunk;
  // "zz" is no hexadecimal chunk size, so the framing fails.
  ReadAll(badChunk, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 100, 16384);
  EXPECT_EQ(badChunk.GetFailure(), Failure::BadRequest);

  // A chunk line that never ends fills the raw buffer.
  qb::HttpdRequestReader longLine;
  // The size line's extension runs on with no line end, so it never completes.
  ReadAll(longLine, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;" + std::string(20000, 'x'), 4096,
          16384);
  EXPECT_EQ(longLine.GetFailure(), Failure::BadRequest);
}

TEST(HttpdPrint, CutsAtTheRoomAndNeverWritesPastIt) {
  char buf[16];
  HttpdCallArgs a{};
  a.OutData = buf;
  // The room is half the buffer; the '#' fill shows whether any byte lands past the room.
  a.OutCapacity = 8;
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(HttpdPrint(&a, "%s", "abc"), 3);
  // "42-xyzzy" is eight characters, but only five fit after the three used, so the return is the
  // bytes written, not the formatted length.
  EXPECT_EQ(HttpdPrint(&a, "%d-%s", 42, "xyzzy"), 5);  // exactly fills the room
  EXPECT_EQ(a.OutUsed, 8u);
  EXPECT_EQ(std::string(buf, 8), "abc42-xy");
  EXPECT_EQ(buf[8], '#');
  // With no room left nothing is written, and OutUsed stays at the capacity.
  EXPECT_EQ(HttpdPrint(&a, "more"), 0);
  EXPECT_EQ(a.OutUsed, 8u);

  HttpdCallArgs b{};
  b.OutData = buf;
  b.OutCapacity = 5;
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(HttpdPrint(&b, "%s", "0123456789"), 5);
  // The sixth byte is still '#', so no terminating NUL was written past the room.
  EXPECT_EQ(std::string(buf, 6), "01234#");
}

}  // namespace
