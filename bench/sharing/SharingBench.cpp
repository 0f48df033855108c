// Sharing service benchmarks, each printed as a ratio against a peer measured in the same run:
//   1 GiB download from the server vs nginx serving the same file on loopback (target >= 0.8x);
//   1 GiB upload vs that download;
//   a 10,000-entry listing vs nginx's autoindex of the same folder;
//   the server's memory growth while it serves 1 GiB (target < 4 MiB), next to nginx's.
// Usage: sharing_bench FOLDER NGINX_PORT NGINX_PID   (bench/sharing/run.sh prepares all three)
// FOLDER holds shared/big.bin (1 GiB) and shared/list/ (10,000 files); nginx serves FOLDER/shared.
#include "HTTPServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

double Seconds(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != 0) {
    std::fprintf(stderr, "failed (%d): %s\n", rc, command.c_str());
    std::exit(1);
  }
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Resident memory of a process in KiB, from /proc.
long RssKiB(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Highest resident memory of `pid` while `command` runs.
long PeakRssKiB(const std::string& pid, const std::string& command) {
  std::atomic<bool> done{false};
  std::atomic<long> peak{RssKiB(pid)};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), RssKiB(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  Seconds(command);
  done = true;
  sampler.join();
  return peak;
}

uint16_t FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FOLDER NGINX_PORT NGINX_WORKER_PID\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const std::string nginx = "http://127.0.0.1:" + std::string(argv[2]);
  const std::string nginxPid = argv[3];
  const std::string shared = folder + "/shared";
  const std::string upload = folder + "/upload";
  ::mkdir(upload.c_str(), 0755);
  struct stat st;
  if (::stat((shared + "/big.bin").c_str(), &st) != 0) {
    std::fprintf(stderr, "missing %s/big.bin\n", shared.c_str());
    return 2;
  }
  const double gib = double(st.st_size) / double(1 << 30);

  const uint16_t port = FreePort();
  const std::string self = std::to_string(::getpid());
  const long rssBefore = RssKiB(self);
  qb::HTTPServer server(port, nglPath(shared.c_str()), nglPath(upload.c_str()));
  if (!server.Init() || !server.Launch()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  const std::string ours = "http://127.0.0.1:" + std::to_string(port);
  const std::string get = "curl -sS -o /dev/null ";

  // Memory first, from a server that has served nothing yet.
  const long rssStart = RssKiB(self);
  const long rssPeak = PeakRssKiB(self, get + ours + "/big.bin");
  const long nginxStart = RssKiB(nginxPid);
  const long nginxPeak = PeakRssKiB(nginxPid, get + nginx + "/big.bin");

  // Peer and server take turns, so that a busy machine weighs on both alike.
  std::vector<double> nginxRuns, ourRuns, uploadRuns, listRuns, nginxListRuns;
  for (int i = 0; i < 5; ++i) {
    nginxRuns.push_back(Seconds(get + nginx + "/big.bin"));
    ourRuns.push_back(Seconds(get + ours + "/big.bin"));
  }
  for (int i = 0; i < 3; ++i)
    uploadRuns.push_back(
        Seconds("curl -sS -o /dev/null -H 'Expect:' -X POST -T " + shared + "/big.bin " + ours + "/up.bin"));
  for (int i = 0; i < 9; ++i) {
    nginxListRuns.push_back(Seconds(get + nginx + "/list/"));
    listRuns.push_back(Seconds(get + ours + "/list"));
  }
  const double tNginx = Median(nginxRuns), tOurs = Median(ourRuns), tUpload = Median(uploadRuns);
  const double tList = Median(listRuns), tListNginx = Median(nginxListRuns);

  std::printf("download 1 GiB: server %.0f MiB/s, nginx %.0f MiB/s, ratio %.2fx (target >= 0.80x)\n",
              gib * 1024 / tOurs, gib * 1024 / tNginx, tNginx / tOurs);
  std::printf("upload 1 GiB:   server %.0f MiB/s, ratio to the server's download %.2fx\n", gib * 1024 / tUpload,
              tOurs / tUpload);
  std::printf("listing 10,000 entries: server %.1f ms, nginx autoindex %.1f ms, ratio %.2fx (time, nginx/server)\n",
              tList * 1000, tListNginx * 1000, tListNginx / tList);
  std::printf("memory growth serving 1 GiB: server %.2f MiB (target < 4 MiB), nginx worker %.2f MiB"
              " (server start-up itself: %.2f MiB)\n",
              double(rssPeak - rssStart) / 1024, double(nginxPeak - nginxStart) / 1024,
              double(rssStart - rssBefore) / 1024);
  return 0;
}
