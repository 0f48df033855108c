// The sharing service alone, for the benchmark: qb::HTTPServer on PORT over the SHARED and UPLOAD
// folders, without the window, until SIGTERM or SIGINT. Prints "ready" once it listens.
// Usage: sharing_bench_server PORT SHARED UPLOAD
#include "HTTPServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT SHARED UPLOAD\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before the server thread starts, so it inherits it
  auto* server = new qb::HTTPServer(uint16_t(std::atoi(argv[1])), nglPath(argv[2]), nglPath(argv[3]));
  if (!server->Init() || !server->Launch()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  delete server;
  return 0;
}
