// Kit generation against Info-ZIP's `zip -6` packing the same sixteen samples.
//
// Both run as child processes on the same files (page cache warm), so wall time and peak RSS
// (from wait4) are measured the same way for each. Prints the time ratio and the peak memory of
// generation for two sample sizes.
#include "KitBuilder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSamples = 16;

struct RunResult {
  double seconds = 0;
  long maxRssKiB = 0;
  bool ok = false;
};

RunResult Spawn(const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.maxRssKiB = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// A 16-bit stereo WAV: a decaying chord with some noise, roughly what a drum or synth hit holds.
void WriteSample(const std::string& path, std::size_t bytes, unsigned seed) {
  std::vector<unsigned char> data(bytes);
  auto put32 = [&](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) data[at + i] = (unsigned char)(v >> (8 * i));
  };
  auto put16 = [&](std::size_t at, uint16_t v) {
    data[at] = (unsigned char)v;
    data[at + 1] = (unsigned char)(v >> 8);
  };
  std::memcpy(data.data(), "RIFF", 4);
  put32(4, uint32_t(bytes - 8));
  std::memcpy(data.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, 44100);
  put32(28, 44100 * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(data.data() + 36, "data", 4);
  put32(40, uint32_t(bytes - 44));

  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double base = 55.0 * (1 + seed % 7);
  const std::size_t frames = (bytes - 44) / 4;
  const std::size_t hit = 44100 / 2;  // a new hit every half second
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = double(f % hit) / 44100.0;
    const double env = std::exp(-6.0 * t);
    const double tone = std::sin(2 * M_PI * base * t) + 0.5 * std::sin(2 * M_PI * base * 2.01 * t) +
                        0.25 * std::sin(2 * M_PI * base * 3.98 * t);
    for (int ch = 0; ch < 2; ++ch) {
      const double v = 9000.0 * env * tone + 120.0 * noise(rng);
      put16(44 + 4 * f + 2 * ch, uint16_t(int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)))));
    }
  }
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(data.data(), 1, data.size(), out);
  std::fclose(out);
}

int GenerateOnly(int argc, char** argv) {
  // kit_bench --generate SHARED TEMP SAMPLE...
  ::setenv("TEMP", argv[3], 1);
  qb::KitBuilder kit{nglPath(QString::fromLocal8Bit(argv[2]))};
  kit.mName = QStringLiteral("Bench");
  for (int i = 4; i < argc && i - 4 < qb::KitBuilder::kPadCount; ++i)
    kit.SetSample(i - 4, nglPath(QString::fromLocal8Bit(argv[i])));
  if (!kit.Generate()) {
    std::fprintf(stderr, "%s\n", kit.GetErrorText().toUtf8().constData());
    return 1;
  }
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long FileSize(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

struct Measure {
  double kitSeconds, zipSeconds;
  long kitRss, zipRss, kitBytes, zipBytes;
};

Measure Compare(const std::string& self, const std::string& work, std::size_t sampleBytes, int reps) {
  const std::string samples = work + "/samples", shared = work + "/shared", temp = work + "/temp";
  for (const auto& d : {samples, shared, temp}) ::mkdir(d.c_str(), 0755);
  std::vector<std::string> names;
  for (int i = 0; i < kSamples; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.wav", i + 1);
    names.push_back(name);
    WriteSample(samples + "/" + name, sampleBytes, unsigned(i + 1));
  }
  std::vector<std::string> kitArgv{self, "--generate", shared, temp};
  for (const auto& n : names) kitArgv.push_back(samples + "/" + n);
  const std::string zipOut = work + "/peer.zip";
  std::vector<std::string> zipArgv{"zip", "-6", "-q", "-X", "-D", zipOut};
  for (const auto& n : names) zipArgv.push_back(n);

  std::vector<double> kitTimes, zipTimes;
  Measure m{};
  for (int r = -1; r < reps; ++r) {  // r = -1 warms the page cache
    // Alternate who goes first so neither always finds the other's leftovers in the cache.
    for (int k = 0; k < 2; ++k) {
      const bool kitTurn = (k == 0) == (r % 2 == 0);
      if (!kitTurn) ::unlink(zipOut.c_str());  // zip would otherwise update the archive
      const RunResult res = kitTurn ? Spawn(kitArgv, "") : Spawn(zipArgv, samples);
      if (!res.ok) {
        std::fprintf(stderr, "%s failed\n", kitTurn ? "kit generation" : "zip -6");
        std::exit(1);
      }
      if (r < 0) continue;
      (kitTurn ? kitTimes : zipTimes).push_back(res.seconds);
      long& rss = kitTurn ? m.kitRss : m.zipRss;
      rss = std::max(rss, res.maxRssKiB);
    }
  }
  m.kitSeconds = Median(kitTimes);
  m.zipSeconds = Median(zipTimes);
  m.kitBytes = FileSize(shared + "/Bench.zvkz");
  m.zipBytes = FileSize(zipOut);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--generate") return GenerateOnly(argc, argv);

  // kit_bench [WORK_DIR] [REPS]
  std::string work = argc > 1 ? argv[1] : "";
  const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  char tmpl[] = "/tmp/kit-bench-XXXXXX";
  if (work.empty()) work = ::mkdtemp(tmpl);
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;

  const std::string small = work + "/2MiB", large = work + "/8MiB";
  ::mkdir(small.c_str(), 0755);
  ::mkdir(large.c_str(), 0755);
  const Measure a = Compare(self, large, 8u << 20, reps);
  const Measure b = Compare(self, small, 2u << 20, std::max(1, reps / 2));

  std::printf("kit bench: 16 samples of 8 MiB (audio-like 16-bit PCM), median of %d runs\n", reps);
  std::printf("  kit generation   %.3f s   archive %ld bytes\n", a.kitSeconds, a.kitBytes);
  std::printf("  zip -6           %.3f s   archive %ld bytes\n", a.zipSeconds, a.zipBytes);
  std::printf("  time ratio kit/zip: %.3f (target <= 1.10)\n", a.kitSeconds / a.zipSeconds);
  std::printf("peak RSS (KiB)       2 MiB samples   8 MiB samples   growth\n");
  std::printf("  kit generation     %13ld   %13ld   %.3f\n", b.kitRss, a.kitRss,
              double(a.kitRss) / double(b.kitRss));
  std::printf("  zip -6             %13ld   %13ld   %.3f\n", b.zipRss, a.zipRss,
              double(a.zipRss) / double(b.zipRss));
  std::printf("  memory ratio kit/zip at 8 MiB: %.3f\n", double(a.kitRss) / double(a.zipRss));
  if (argc <= 1) std::system(("rm -rf '" + work + "'").c_str());
  return 0;
}
