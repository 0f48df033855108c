// Benchmark peer: the kit serving one endless kind of reply, a download of a fixed size streamed in
// rounds of the output buffer (16384 bytes), as the sharing service streams a file.
// Usage: qb_httpd_stream_server PORT BYTES [FILE]
//   without FILE the bytes come from memory; with FILE each round read()s the next piece of it.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "httpd.h"

namespace {

std::atomic<bool> gRunning{true};
unsigned long long gBytes = 0;
const char* gFile = nullptr;
char gBlock[HttpdBufferSize];

struct Transfer {
  unsigned long long left;
  int fd;
};

void Finish(HttpdCallArgs* a, Transfer* t) {
  if (t->fd >= 0) ::close(t->fd);
  delete t;
  a->HandlerState = nullptr;
}

void Stream(HttpdCallArgs* a) {
  auto* t = static_cast<Transfer*>(a->HandlerState);
  if (a->StatusBits & HttpdFlagConnectionLost) {
    if (t) Finish(a, t);
    return;
  }
  if (!t) {
    t = new Transfer{gBytes, gFile ? ::open(gFile, O_RDONLY) : -1};
    a->HandlerState = t;
    HttpdPrint(a, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %llu\r\n\r\n",
               gBytes);
  }
  const unsigned long long room = a->OutCapacity - a->OutUsed;
  const std::size_t n = std::size_t(t->left < room ? t->left : room);
  char* at = a->OutData + a->OutUsed;
  ssize_t got = 0;
  if (t->fd >= 0) {
    got = ::read(t->fd, at, n);
    if (got < 0) got = 0;
  } else {
    std::memcpy(at, gBlock, n);
    got = ssize_t(n);
  }
  a->OutUsed += uint32_t(got);
  t->left -= std::size_t(got);
  if (t->left == 0 || std::size_t(got) < n) {
    a->StatusBits |= HttpdFlagReplyDone;
    Finish(a, t);
  }
}

void OnSignal(int) { gRunning = false; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT BYTES [FILE]\n", argv[0]);
    return 2;
  }
  gBytes = std::strtoull(argv[2], nullptr, 10);
  if (argc > 3) gFile = argv[3];
  for (std::size_t i = 0; i < sizeof gBlock; ++i) gBlock[i] = char('a' + i % 26);
  const char* args[] = {"Quillbox", "-ports", argv[1], nullptr};
  HttpdContext* ctx = HttpdStart(3, args);
  if (!ctx) {
    std::fprintf(stderr, "cannot listen on port %s\n", argv[1]);
    return 1;
  }
  HttpdAddUriHandler(ctx, "/*", Stream, nullptr);
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::printf("ready\n");
  std::fflush(stdout);
  while (gRunning) HttpdPollOnce(ctx, 1000);
  HttpdStop(ctx);
  return 0;
}
