// Kit generation against Info-ZIP's `zip -6` and python's zipfile (deflate level 6) packing the
// same sixteen samples.
//
// Every packer runs as a child process on the same files (page cache warm), in alternating order,
// so wall time is measured the same way for each. Peak memory comes from GNU time (/usr/bin/time),
// a small launcher: the peak RSS that wait4 reports for a child forked from this process would
// count this process's own image, copied into the child before it runs the packer. Prints the
// time ratios and the peak memory for two sample sizes.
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

// Runs `argv` under GNU time, which writes the child's peak RSS (KiB) into `rssFile`.
RunResult Spawn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& rssFile) {
  std::vector<std::string> full{"/usr/bin/time", "-f", "%M", "-o", rssFile};
  full.insert(full.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(127);
    ::execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RunResult r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (FILE* f = std::fopen(rssFile.c_str(), "r")) {
    if (std::fscanf(f, "%ld", &r.maxRssKiB) != 1) r.ok = false;
    std::fclose(f);
  } else {
    r.ok = false;
  }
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

struct Packer {
  std::string name;
  std::vector<std::string> argv;
  std::string cwd;
  std::string output;  // removed before each run, so no packer updates an earlier archive
};

struct Measure {
  std::vector<std::vector<double>> seconds;  // per packer, per run
  std::vector<long> rss;                     // per packer, the highest peak seen (KiB)
  std::vector<long> bytes;                   // per packer, the archive's size
};

// Packers in rotating order, one round per run; round -1 warms the page cache.
Measure Compare(const std::string& self, const std::string& work, std::size_t sampleBytes, int reps,
                std::vector<Packer>* packersOut) {
  const std::string samples = work + "/samples", shared = work + "/shared", temp = work + "/temp";
  for (const auto& d : {samples, shared, temp}) ::mkdir(d.c_str(), 0755);
  std::vector<std::string> names;
  for (int i = 0; i < kSamples; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.wav", i + 1);
    names.push_back(name);
    WriteSample(samples + "/" + name, sampleBytes, unsigned(i + 1));
  }
  std::vector<Packer> packers;
  packers.push_back({"kit generation", {self, "--generate", shared, temp}, "", shared + "/Bench.zvkz"});
  for (const auto& n : names) packers[0].argv.push_back(samples + "/" + n);
  packers.push_back({"zip -6", {"/usr/bin/zip", "-6", "-q", "-X", "-D", work + "/peer.zip"}, samples,
                     work + "/peer.zip"});
  for (const auto& n : names) packers[1].argv.push_back(n);
  // python's zipfile over zlib at the same level, streaming each file as the kit does.
  packers.push_back({"python zipfile -6",
                     {"/usr/bin/python3", "-c",
                      "import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=6) as z:\n"
                      "    for n in sys.argv[2:]: z.write(n)\n",
                      work + "/peer.py.zip"},
                     samples,
                     work + "/peer.py.zip"});
  for (const auto& n : names) packers[2].argv.push_back(n);

  Measure m;
  m.seconds.resize(packers.size());
  m.rss.assign(packers.size(), 0);
  const std::string rssFile = work + "/rss.txt";
  for (int r = -1; r < reps; ++r) {
    for (std::size_t k = 0; k < packers.size(); ++k) {
      const std::size_t i = (k + std::size_t(r + 1)) % packers.size();
      ::unlink(packers[i].output.c_str());
      const RunResult res = Spawn(packers[i].argv, packers[i].cwd, rssFile);
      if (!res.ok) {
        std::fprintf(stderr, "%s failed\n", packers[i].name.c_str());
        std::exit(1);
      }
      if (r < 0) continue;
      m.seconds[i].push_back(res.seconds);
      m.rss[i] = std::max(m.rss[i], res.maxRssKiB);
    }
  }
  for (const Packer& p : packers) m.bytes.push_back(FileSize(p.output));
  *packersOut = packers;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--generate") return GenerateOnly(argc, argv);
  if (::access("/usr/bin/time", X_OK) != 0 || ::access("/usr/bin/zip", X_OK) != 0 ||
      ::access("/usr/bin/python3", X_OK) != 0) {
    std::fprintf(stderr, "needs /usr/bin/time, /usr/bin/zip and /usr/bin/python3: apt-get install time zip python3\n");
    return 1;
  }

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
  std::vector<Packer> packers;
  const Measure a = Compare(self, large, 8u << 20, reps, &packers);
  const Measure b = Compare(self, small, 2u << 20, std::max(1, reps / 2), &packers);

  std::printf("kit bench: 16 samples of 8 MiB (audio-like 16-bit PCM), %d runs, packers in rotating order\n",
              reps);
  for (std::size_t i = 0; i < packers.size(); ++i)
    std::printf("  %-18s median %.3f s   archive %ld bytes\n", packers[i].name.c_str(), Median(a.seconds[i]),
                a.bytes[i]);
  for (std::size_t i = 1; i < packers.size(); ++i) {
    // One ratio per run: the kit's time over the peer's in the same round.
    std::vector<double> ratios;
    for (int r = 0; r < reps; ++r) ratios.push_back(a.seconds[0][std::size_t(r)] / a.seconds[i][std::size_t(r)]);
    std::printf("  time ratio kit / %-18s median %.3f (min %.3f, max %.3f)\n", packers[i].name.c_str(),
                Median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
  std::printf("peak RSS (KiB, GNU time)    2 MiB samples   8 MiB samples   growth\n");
  for (std::size_t i = 0; i < packers.size(); ++i)
    std::printf("  %-22s %13ld   %13ld   %.3f\n", packers[i].name.c_str(), b.rss[i], a.rss[i],
                double(a.rss[i]) / double(b.rss[i]));
  for (std::size_t i = 1; i < packers.size(); ++i)
    std::printf("  memory ratio kit / %s at 8 MiB: %.3f\n", packers[i].name.c_str(),
                double(a.rss[0]) / double(a.rss[i]));
  if (argc <= 1) std::system(("rm -rf '" + work + "'").c_str());
  return 0;
}
