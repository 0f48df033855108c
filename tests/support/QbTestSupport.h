#pragma once
// Small helpers shared by the tests: free ports, temporary folders, files, commands, waiting and
// test bytes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace qbtest {

// A TCP port that nothing uses right now. It is drawn below the system's range of ephemeral ports:
// tests run side by side, and a port from that range may meanwhile become another test's client
// port, which would keep a server from binding it.
inline uint16_t FreeTcpPort() {
  unsigned ephemeralLow = 32768, ephemeralHigh = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%u %u", &ephemeralLow, &ephemeralHigh) != 2) ephemeralLow = 32768;
    std::fclose(f);
  }
  const unsigned low = 10000, high = ephemeralLow > low + 1000 ? ephemeralLow : 65535;
  std::random_device seed;
  std::mt19937 pick(seed());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const uint16_t port = uint16_t(low + pick() % (high - low));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (free) return port;
  }
  return 0;
}

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/qbtest-XXXXXX";
    mPath = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + mPath + "'").c_str()); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return mPath; }
  std::string operator/(const std::string& name) const { return mPath + "/" + name; }

 private:
  std::string mPath;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs a shell command; returns its standard output and stores its exit status.
inline std::string Run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// Everything written to one file descriptor (2: the console, 1: standard output) while it lives.
class Capture {
 public:
  explicit Capture(int fd) : mFd(fd) {
    std::fflush(fd == 1 ? stdout : stderr);
    mSaved = ::dup(fd);
    const int f = ::open(mFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(f, fd);
    ::close(f);
  }
  ~Capture() { Restore(); }
  std::string Text() {
    Restore();
    return ReadFile(mFile);
  }

 private:
  void Restore() {
    if (mSaved < 0) return;
    std::fflush(mFd == 1 ? stdout : stderr);
    ::dup2(mSaved, mFd);
    ::close(mSaved);
    mSaved = -1;
  }
  int mFd;
  TempDir mDir;
  std::string mFile = mDir / "captured.txt";
  int mSaved = -1;
};

// Single-quoted for the shell.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A time limit that a test asserts, stretched by QB_TIME_SCALE for the slow builds (the sanitizer
// builds set it), so that they check what they are for without failing on their own slowness.
inline std::chrono::milliseconds TimeLimit(std::chrono::milliseconds limit) {
  const char* scale = std::getenv("QB_TIME_SCALE");
  const double factor = scale ? std::atof(scale) : 1.0;
  return factor > 1.0 ? std::chrono::milliseconds(std::chrono::milliseconds::rep(double(limit.count()) * factor)) : limit;
}

// Waits until `done` holds, at most `limit` (stretched as a TimeLimit); true when it does.
template <class Predicate>
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + TimeLimit(limit);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Bytes that differ from position to position, so that a shifted, repeated or lost block shows;
// another seed gives other bytes.
inline std::string Pattern(std::size_t size, unsigned seed = 1) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 12345u;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = char(x >> 24);
  }
  return s;
}

}  // namespace qbtest
