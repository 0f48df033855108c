// Serves a Shared and an Upload folder on a port until SIGTERM or SIGINT: the sharing service
// without the window. The permission tests run it as another user than root, whose file
// permissions are checked for real; the sharing benchmark runs it against nginx.
// Usage: PORT SHARED UPLOAD
#include "HTTPServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PORT SHARED UPLOAD\n", argv[0]);
    return 2;
  }
  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  qb::HTTPServer server(uint16_t(std::atoi(argv[1])), nglPath(argv[2]), nglPath(argv[3]));
  if (!server.Init() || !server.Launch()) return 1;
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
