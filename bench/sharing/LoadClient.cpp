// The benchmark's load generator: keeps CONNECTIONS requests in flight, each on a connection of its
// own that is read to its end (both servers close after every reply), until SECONDS have passed or
// REQUESTS requests are done. GET by default; with --put/--post FILE it sends FILE as the body.
// Prints "requests bytes seconds errors" on one line. Every reply must be a 200 whose body has the
// length its Content-Length names (or, without one, any length); anything else counts as an error.
// With --from N, connections come from N loopback addresses in turn (127.0.0.2 and on), so that
// many of them pass a server's limit per client address.
// Usage: sharing_load [--from N] [--put FILE | --post FILE] PORT CONNECTIONS SECONDS REQUESTS PATH...
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  uint16_t port = 0;
  int connections = 1;
  double seconds = 0;
  long requests = 0;
  std::vector<std::string> paths;
  const char* method = "GET";
  const char* body = nullptr;  // mapped upload file
  size_t bodySize = 0;
  int sources = 0;  // loopback addresses to connect from; 0: the system's choice
};

struct Totals {
  std::atomic<long> issued{0};
  std::atomic<long> done{0};
  std::atomic<long> errors{0};
  std::atomic<long long> bytes{0};
};

struct Conn {
  int fd = -1;
  std::string request;
  size_t sent = 0;       // of the head, then of the body
  bool headSent = false;
  size_t bodySent = 0;
  bool waitingReply = false;
  std::string head;      // reply bytes until the end of its head
  bool headDone = false;
  bool ok = false;
  long long expect = -1;
  long long got = 0;
};

class Worker {
 public:
  Worker(const Options& o, Totals& t, int conns, unsigned seed) : opt(o), totals(t), count(conns), next(seed) {}

  void Run(Clock::time_point deadline) {
    ep = epoll_create1(EPOLL_CLOEXEC);
    std::vector<Conn> conns(count);
    base = conns.data();
    for (auto& c : conns) Open(c, deadline);
    std::vector<char> buffer(1 << 18);
    epoll_event events[64];
    int live = 0;
    for (auto& c : conns) live += c.fd >= 0;
    while (live > 0) {
      const int n = epoll_wait(ep, events, 64, 200);
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        Conn& c = conns[events[i].data.u32];
        if (c.fd < 0) continue;
        bool finished = false;
        if (!Send(c)) finished = true;
        if (!finished && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) finished = Receive(c, buffer);
        if (finished) {
          End(c);
          Open(c, deadline);
          if (c.fd < 0) --live;
        }
      }
    }
    close(ep);
  }

 private:
  void Open(Conn& c, Clock::time_point deadline) {
    c = Conn{};
    if (Clock::now() >= deadline) return;
    if (opt.requests > 0 && totals.issued.fetch_add(1) >= opt.requests) return;
    const std::string& path = opt.paths[next++ % opt.paths.size()];
    c.request = std::string(opt.method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (opt.body) c.request += "Content-Length: " + std::to_string(opt.bodySize) + "\r\n";
    c.request += "\r\n";
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (opt.sources > 0) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1 + uint32_t(next % unsigned(opt.sources)));
      bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(opt.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ++totals.errors;
      close(c.fd);
      c.fd = -1;
      return;
    }
    epoll_event e{};
    e.events = EPOLLIN | EPOLLOUT;
    e.data.u32 = uint32_t(&c - first());
    epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &e);
  }

  Conn* first() { return base; }

  // False when the connection failed.
  bool Send(Conn& c) {
    if (c.waitingReply) return true;
    while (!c.headSent) {
      const ssize_t n = send(c.fd, c.request.data() + c.sent, c.request.size() - c.sent, MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN || errno == ENOTCONN;
      c.sent += size_t(n);
      if (c.sent == c.request.size()) c.headSent = true;
    }
    while (opt.body && c.bodySent < opt.bodySize) {
      const ssize_t n = send(c.fd, opt.body + c.bodySent, std::min<size_t>(opt.bodySize - c.bodySent, 1 << 20),
                             MSG_NOSIGNAL);
      if (n < 0) return errno == EAGAIN;
      c.bodySent += size_t(n);
    }
    if (!opt.body || c.bodySent == opt.bodySize) {
      // Nothing more to send: wait for the reply only.
      c.waitingReply = true;
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.u32 = uint32_t(&c - first());
      epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &e);
    }
    return true;
  }

  // True when the reply has ended (or failed).
  bool Receive(Conn& c, std::vector<char>& buffer) {
    for (;;) {
      const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), 0);
      if (n < 0) {
        if (errno == EAGAIN) return false;
        c.ok = false;
        c.got = -1;
        return true;
      }
      if (n == 0) return true;
      totals.bytes += n;
      if (!c.headDone) {
        c.head.append(buffer.data(), size_t(n));
        const size_t end = c.head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        c.headDone = true;
        c.ok = c.head.compare(0, 12, "HTTP/1.1 200") == 0 || c.head.compare(0, 12, "HTTP/1.0 200") == 0 ||
               c.head.compare(0, 12, "HTTP/1.1 201") == 0 || c.head.compare(0, 12, "HTTP/1.1 204") == 0;
        const size_t cl = c.head.find("\r\nContent-Length: ");
        if (cl != std::string::npos && cl < end) c.expect = std::atoll(c.head.c_str() + cl + 18);
        c.got = (long long)(c.head.size() - end - 4);
      } else {
        c.got += n;
      }
    }
  }

  void End(Conn& c) {
    const bool good = c.ok && c.got >= 0 && (c.expect < 0 || c.got == c.expect) && (!opt.body || c.bodySent == opt.bodySize);
    if (good)
      ++totals.done;
    else
      ++totals.errors;
    close(c.fd);
    c.fd = -1;
  }

 public:
  Conn* base = nullptr;

 private:
  const Options& opt;
  Totals& totals;
  int count;
  unsigned next;
  int ep = -1;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  int i = 1;
  if (argc > i + 1 && std::strcmp(argv[i], "--from") == 0) {
    opt.sources = std::atoi(argv[i + 1]);
    i += 2;
  }
  if (argc > i + 1 && (std::strcmp(argv[i], "--put") == 0 || std::strcmp(argv[i], "--post") == 0)) {
    opt.method = argv[i][2] == 'p' && argv[i][3] == 'u' ? "PUT" : "POST";
    const int fd = open(argv[i + 1], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      std::perror(argv[i + 1]);
      return 2;
    }
    opt.bodySize = size_t(st.st_size);
    opt.body = static_cast<const char*>(mmap(nullptr, opt.bodySize, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0));
    close(fd);
    i += 2;
  }
  if (argc - i < 5) {
    std::fprintf(stderr, "usage: %s [--from N] [--put FILE | --post FILE] PORT CONNECTIONS SECONDS REQUESTS PATH...\n", argv[0]);
    return 2;
  }
  opt.port = uint16_t(std::atoi(argv[i]));
  opt.connections = std::atoi(argv[i + 1]);
  opt.seconds = std::atof(argv[i + 2]);
  opt.requests = std::atol(argv[i + 3]);
  for (int k = i + 4; k < argc; ++k) opt.paths.push_back(argv[k]);

  Totals totals;
  const int threads = std::min(opt.connections, 4);
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.seconds));
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    const int share = opt.connections / threads + (t < opt.connections % threads ? 1 : 0);
    pool.emplace_back([&opt, &totals, share, t, deadline] {
      Worker w(opt, totals, share, unsigned(t) * 7919u);
      w.Run(deadline);
    });
  }
  for (auto& th : pool) th.join();
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%ld %lld %.6f %ld\n", totals.done.load(), totals.bytes.load(), s, totals.errors.load());
  return totals.errors.load() > 0 ? 1 : 0;
}
