// The running server on 127.0.0.1 with real clients: curl, python3 and raw sockets.
#include "HTTPServer.h"
#include "SharingTestSupport.h"

#include <gtest/gtest.h>

#include <nuiXML.h>

#include <QFile>

#include <dirent.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>

using namespace qbtest;
using namespace std::chrono_literals;

namespace {

const char kNotFound[] =
    "HTTP/1.1 404 OK\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Error</title></head><body><h2>File not found</h2></body></html>";
const char kOtherMethod[] = "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Length: 0\r\n\r\n";
const char kListingHead[] = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char kUploadHead[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
const char kBusy[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 20\r\n\r\nService Unavailable\n";

std::string DownloadHead(unsigned long long length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

std::string PostHead(const std::string& target, unsigned long long length) {
  return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

class SharingServing : public testing::Test {
 protected:
  void SetUp() override {
    // Keep these servers away from any DNS-SD daemon: the advertisement test has it to itself.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qb-test-bus", 1);
    ::mkdir(shared.c_str(), 0755);
    ::mkdir(upload.c_str(), 0755);
    Start();
  }

  void Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port = FreeTcpPort();
      server = std::make_unique<qb::HTTPServer>(port, nglPath(shared.c_str()), nglPath(upload.c_str()));
      if (server->Init()) {
        ASSERT_TRUE(server->Launch());
        return;
      }
    }
    FAIL() << "no port to listen on";
  }

  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  TempDir root;
  std::string shared = root / "shared";
  std::string upload = root / "upload";
  uint16_t port = 0;
  std::unique_ptr<qb::HTTPServer> server;
};

// The listing reply of the folder `requestPath` under `shared`, as the toolkit's XML tree writes it,
// from the folder as it stands.
std::string TreeListing(const std::string& shared, const std::string& requestPath) {
  const std::string folder = shared + (requestPath == "/" ? "" : requestPath);
  nuiXML doc(QStringLiteral("dir"));
  doc.PutAttribute(QStringLiteral("name"), QString::fromStdString(requestPath));
  // A name as it reads inside a path: a leading U+FEFF stays part of it (the folder's own name
  // for the entry, which a download can ask for).
  const auto decode = [](const std::string& name) { return QFile::decodeName(("/" + name).c_str()).mid(1); };
  DIR* d = ::opendir(folder.c_str());
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    const std::string name = e->d_name;
    struct stat st;
    if (name == "." || name == ".." || (requestPath == "/" && name[0] == '.')) continue;
    if (::stat((folder + "/" + name).c_str(), &st) != 0 || ::access((folder + "/" + name).c_str(), R_OK) != 0) continue;
    if (!S_ISDIR(st.st_mode) && !qb::IsSharedFileType(nglPath(decode(name)))) continue;
    auto* node = new nuiXMLNode(S_ISDIR(st.st_mode) ? QStringLiteral("directory") : QStringLiteral("file"));
    node->PutAttribute(QStringLiteral("name"), decode(name));
    doc.AttachChild(node);
  }
  if (d) ::closedir(d);
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + doc.DocumentText("\n").toStdString();
}

// The entry lines of a listing reply, between the root line and the closing tag.
std::vector<std::string> EntryLines(const std::string& reply) {
  const std::size_t xml = reply.find("<?xml");
  if (xml == std::string::npos) return {};
  std::vector<std::string> lines = Split(reply.substr(xml), '\n');
  if (lines.size() < 4) return {};
  return std::vector<std::string>(lines.begin() + 2, lines.end() - 2);
}

}  // namespace

TEST_F(SharingServing, ListsTheSharedFolder) {
  EXPECT_EQ(Get(port, "/"), std::string(kListingHead) + " <dir name=\"/\"/>\n");

  ::mkdir((shared + "/Kits").c_str(), 0755);
  for (const char* name : {"Loop.WAV", "notes.txt", "demo.zvkz", ".secret.wav"}) WriteFile(shared + "/" + name, "x");
  WriteFile(shared + "/Kits/.x.wav", "x");

  const std::string reply = Get(port, "/");
  const std::string head = std::string(kListingHead) + " <dir name=\"/\">\n";
  ASSERT_EQ(reply.substr(0, head.size()), head);
  ASSERT_GE(reply.size(), 7u);
  EXPECT_EQ(reply.substr(reply.size() - 7), "</dir>\n");
  // Entries in the file system's order.
  std::vector<std::string> expected;
  for (const std::string& name : Split(qbtest::Run("ls -U " + Quote(shared)), '\n')) {
    if (name == "Kits") expected.push_back("   <directory name=\"Kits\"/>");
    if (name == "Loop.WAV" || name == "demo.zvkz") expected.push_back("   <file name=\"" + name + "\"/>");
  }
  EXPECT_EQ(EntryLines(reply), expected);

  EXPECT_EQ(Get(port, "/Kits"),
            std::string(kListingHead) + " <dir name=\"/Kits\">\n   <file name=\".x.wav\"/>\n</dir>\n");
  // The hidden name cannot be asked for: the path reaches the handler as /Kits/x.wav.
  EXPECT_EQ(Get(port, "/Kits/.x.wav"), kNotFound);
  WriteFile(shared + "/Kits/x.wav", "plain x");
  EXPECT_EQ(Get(port, "/Kits/.x.wav"), DownloadHead(7) + "plain x");
}

TEST_F(SharingServing, LongListingComesWhole) {
  for (int i = 0; i < 2000; ++i) WriteFile(shared + "/sample-" + std::to_string(i) + ".wav", "");
  WriteFile(root / "listing.xml", "");
  int status = -1;
  qbtest::Run("curl -sS -o " + Quote(root / "listing.xml") + " " + Quote(Url("/")), &status);
  ASSERT_EQ(status, 0);
  const std::string text = ReadFile(root / "listing.xml");
  EXPECT_GT(text.size(), 16384u * 3);
  const std::string count = qbtest::Run(
      "python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
      "n = sorted(int(e.get(\"name\")[7:-4]) for e in r if e.tag == \"file\"); "
      "print(r.tag, r.get(\"name\"), len(n), n == list(range(2000)))' " + Quote(root / "listing.xml"));
  EXPECT_EQ(count, "dir / 2000 True\n");
}

// A listing goes out in slices as the client takes it: read slowly through a small receive buffer
// or at once, a 100,000-entry folder gives the same bytes as the toolkit's XML tree of it.
TEST_F(SharingServing, HugeListingReadSlowlyAndAtOnce) {
  const std::string huge = shared + "/huge";
  ::mkdir(huge.c_str(), 0755);
  for (int i = 0; i < 100000; ++i) WriteFile(huge + "/sample-" + std::to_string(i) + ".wav", "");
  for (const char* name : {"a&b.wav", "say \"hi\".wav", "<x>.zvkz", "notes.txt", ".hidden.wav"})
    WriteFile(huge + "/" + name, "");
  ::mkdir((huge + "/Sub").c_str(), 0755);
  const std::string expected = TreeListing(shared, "/huge");
  ASSERT_GT(expected.size(), std::size_t(3) << 20);

  EXPECT_TRUE(Get(port, "/huge") == expected);
  RawClient slow(port, nullptr, 4096);
  ASSERT_TRUE(slow.connected());
  slow.Send("GET /huge HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got;
  for (std::string piece; !(piece = slow.Receive(997)).empty();) got += piece;
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

// Descriptors of this process open on `folder`.
static int OpenDescriptorsOn(const std::string& folder) {
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) return -1;
  int count = 0;
  DIR* d = ::opendir("/proc/self/fd");
  while (const dirent* e = d ? ::readdir(d) : nullptr) {
    char target[PATH_MAX];
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, std::size_t(n)) == real) ++count;
  }
  if (d) ::closedir(d);
  return count;
}

// 64 listings of one address that are never read: each holds its folder open, read no further than
// its client takes, while another address's file is served; read afterwards, each comes whole.
TEST_F(SharingServing, UnreadListingsWaitForTheirClients) {
  // Some 6.5 MiB of listing: more than the sockets' buffers (at most 4 MiB here) take in.
  const std::string big = shared + "/big";
  ::mkdir(big.c_str(), 0755);
  const std::string longName(240, 'n');
  for (int i = 0; i < 25000; ++i) WriteFile(big + "/" + longName + std::to_string(i) + ".wav", "");
  WriteFile(shared + "/a.wav", "a");
  const std::string expected = TreeListing(shared, "/big");

  std::vector<std::unique_ptr<RawClient>> unread;
  for (int i = 0; i < 64; ++i) {
    unread.push_back(std::make_unique<RawClient>(port, "127.0.0.2", 4096));
    ASSERT_TRUE(unread.back()->connected());
    unread.back()->Send("GET /big HTTP/1.1\r\n\r\n");
  }
  std::vector<std::string> got;
  for (auto& c : unread) got.push_back(c->Receive(std::strlen(kListingHead)));
  for (const std::string& head : got) ASSERT_EQ(head, kListingHead);  // every listing is under way

  EXPECT_EQ(Get(port, "/a.wav", "127.0.0.3"), DownloadHead(1) + "a");
  // Served while every listing waits for its client, its folder open.
  EXPECT_EQ(OpenDescriptorsOn(big), 64);

  // Read side by side: one after another, the last would wait longer than the kit waits for a
  // client that reads nothing (a minute), which a sanitizer build takes to read the others.
  std::vector<bool> open(unread.size(), true);
  for (auto lastByte = std::chrono::steady_clock::now();
       std::count(open.begin(), open.end(), true) > 0 && std::chrono::steady_clock::now() - lastByte < kReceiveIdle;) {
    bool moved = false;
    for (std::size_t i = 0; i < unread.size(); ++i) {
      if (!open[i] || !unread[i]->Readable()) continue;
      const std::string piece = unread[i]->Receive(65536, std::chrono::milliseconds(0));
      if (piece.empty()) open[i] = false;  // readable with nothing to read: the end
      got[i] += piece;
      moved = true;
    }
    if (moved)
      lastByte = std::chrono::steady_clock::now();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (std::size_t i = 0; i < unread.size(); ++i)
    EXPECT_TRUE(got[i] == expected) << i << ": " << got[i].size() << " bytes of " << expected.size();
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptorsOn(big) == 0; }));
}

// Listings whose clients go away, and listings under way when the server stops: each folder is
// let go once, the connection-lost calls of the stop included.
TEST_F(SharingServing, ListingsCutShortLetTheirFoldersGo) {
  const std::string big = shared + "/big";
  ::mkdir(big.c_str(), 0755);
  const std::string longName(240, 'n');
  for (int i = 0; i < 25000; ++i) WriteFile(big + "/" + longName + std::to_string(i) + ".wav", "");
  const auto underWay = [&](int n) {
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < n; ++i) {
      clients.push_back(std::make_unique<RawClient>(port, nullptr, 4096));
      EXPECT_TRUE(clients.back()->connected());
      clients.back()->Send("GET /big HTTP/1.1\r\n\r\n");
      EXPECT_EQ(clients.back()->Receive(std::strlen(kListingHead)), kListingHead);
    }
    EXPECT_TRUE(WaitFor([&] { return OpenDescriptorsOn(big) == n; }));
    return clients;
  };

  underWay(8);  // closed at once
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptorsOn(big) == 0; }));
  WriteFile(shared + "/a.wav", "a");
  EXPECT_EQ(Get(port, "/a.wav"), DownloadHead(1) + "a");

  auto open = underWay(8);
  server->Stop();
  EXPECT_EQ(OpenDescriptorsOn(big), 0);
  ASSERT_TRUE(server->Restart());
  EXPECT_EQ(Get(port, "/a.wav"), DownloadHead(1) + "a");
}

// Slow heads from many addresses under a low descriptor limit: the newest connections take the
// places of the oldest heads, so another address is served at once with a true listing.
TEST_F(SharingServing, SlowHeadsCannotTakeEveryDescriptor) {
  if (qbtest::Run("command -v prlimit").empty()) GTEST_SKIP() << "needs prlimit";
  WriteFile(shared + "/a.wav", "a");
  const uint16_t probePort = FreeTcpPort();
  const std::string pid = qbtest::Run("prlimit --nofile=256:256 " + Quote(QB_SERVE_PROBE) + " " +
                                      std::to_string(probePort) + " " + Quote(shared) + " " + Quote(upload) +
                                      " >/dev/null 2>&1 & echo $!");
  ASSERT_TRUE(WaitFor([&] { return RawClient(probePort).connected(); }));
  std::vector<RawClient> slow;
  for (int i = 0; i < 300; ++i) {
    const std::string from = "127.0.1." + std::to_string(1 + i / 60);
    RawClient c(probePort, from.c_str());
    ASSERT_TRUE(c.connected()) << i;
    c.Send("GET / HTTP/1.1\r\n");
    slow.push_back(std::move(c));
  }
  // The limit of 256 descriptors leaves (256 - 64) / 2 = 96 to connections: the server has taken
  // every connection once the oldest 204 have been closed for the newer ones.
  const auto closed = [&] {
    int n = 0;
    for (const RawClient& c : slow) n += c.Readable();
    return n;
  };
  ASSERT_TRUE(WaitFor([&] { return closed() >= 300 - 96; }));
  const std::string listing = std::string(kListingHead) + " <dir name=\"/\">\n   <file name=\"a.wav\"/>\n</dir>\n";
  EXPECT_EQ(Get(probePort, "/", "127.0.0.9", 5s), listing);
  EXPECT_EQ(Get(probePort, "/a.wav", "127.0.0.9", 5s), DownloadHead(1) + "a");
  slow.clear();
  ::kill(std::stoi(pid), SIGTERM);
  EXPECT_TRUE(WaitFor([&] { return !RawClient(probePort).connected(); }));
}

// With no descriptor left for the file or folder a request names, the answer is 503: never an
// empty listing, a 404 or an upload's "NO".
TEST_F(SharingServing, NoDescriptorForTheFileAnswers503) {
  WriteFile(shared + "/a.wav", "a");
  const std::string requests[] = {"GET / HTTP/1.1\r\n\r\n", "GET /a.wav HTTP/1.1\r\n\r\n",
                                  PostHead("/b.wav", 1) + "b"};
  // Each request once with descriptors to spare: the undefined-behaviour checker of the sanitizer
  // builds needs one the first time it checks a type, and would report a false fault without it.
  for (const std::string& request : requests) Exchange(port, request);
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 512;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor taken but two: the client's socket and the server's end of it.
  std::vector<int> taken;
  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
  const auto ask = [&](const std::string& request) {
    ::close(taken.back());
    ::close(taken[taken.size() - 2]);
    taken.resize(taken.size() - 2);
    const std::string reply = Exchange(port, request);
    for (int i = 0; i < 2; ++i) taken.push_back(::dup(0));
    return reply;
  };
  const std::string listing = ask(requests[0]);
  const std::string download = ask(requests[1]);
  const std::string upload = ask(requests[2]);
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(listing, kBusy);
  EXPECT_EQ(download, kBusy);
  EXPECT_EQ(upload, kBusy);
  EXPECT_EQ(Get(port, "/a.wav"), DownloadHead(1) + "a");
}

TEST_F(SharingServing, ListsAwkwardNamesEscaped) {
  const std::vector<std::string> names = {"a&b.wav", "say \"hi\".wav", "it's.wav", "<x>.wav", "Grüße 日本.wav"};
  for (const std::string& n : names) WriteFile(shared + "/" + n, "x");
  const std::string reply = Get(port, "/");
  for (const char* escaped : {"a&amp;b.wav", "say &quot;hi&quot;.wav", "it&apos;s.wav", "&lt;x&gt;.wav",
                              "Grüße 日本.wav"})
    EXPECT_NE(reply.find(std::string("<file name=\"") + escaped + "\"/>"), std::string::npos) << escaped;
  WriteFile(root / "l.xml", reply.substr(reply.find("<?xml")));
  const std::string parsed = qbtest::Run(
      "python3 -c 'import sys, xml.etree.ElementTree as E; "
      "sys.stdout.buffer.write(\"|\".join(sorted(e.get(\"name\") for e in E.parse(sys.argv[1]).getroot())).encode())' " +
      Quote(root / "l.xml"));
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::string joined;
  for (const std::string& n : sorted) joined += (joined.empty() ? "" : "|") + n;
  EXPECT_EQ(parsed, joined);
  // A name with escapes downloads as well.
  EXPECT_EQ(Get(port, "/a%26b.wav"), DownloadHead(1) + "x");
}

// Names that XML 1.0 cannot carry as they stand, and names that are not UTF-8, are left out; the
// rest of the folder is listed and parses.
TEST_F(SharingServing, ListingLeavesOutNamesItCannotCarry) {
  const char* const leftOut[] = {
      "ctl\x01.wav",      "new\nline.wav",          "tab\t.wav",       "cr\r.wav",
      "bad\xff.wav",      "overlong\xc0\xaf.wav",   "surrogate\xed\xa0\x80.wav",
      "cut\xe2\x82.wav",  "nonchar\xef\xbf\xbe.wav", "nonchar\xef\xbf\xbf.wav",
  };
  for (const char* name : leftOut) WriteFile(shared + "/" + name, "x");
  ::mkdir((shared + "/dir\x01").c_str(), 0755);
  ::mkdir((shared + "/dir\xfe").c_str(), 0755);
  WriteFile(shared + "/Kick.wav", "kick");

  const std::string reply = Get(port, "/");
  ASSERT_EQ(reply.substr(0, std::strlen(kListingHead)), kListingHead);
  WriteFile(root / "l.xml", reply.substr(reply.find("<?xml")));
  EXPECT_EQ(qbtest::Run("python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                        "print(r.tag, r.get(\"name\"), [(e.tag, e.get(\"name\")) for e in r])' " +
                        Quote(root / "l.xml")),
            "dir / [('file', 'Kick.wav')]\n");
  // A folder that no listing can name is not listed by itself either.
  EXPECT_EQ(Get(port, "/dir%01"), kNotFound);
  EXPECT_EQ(Get(port, "/dir%01/"), kNotFound);
  // Left out of the listing as notes.txt is: asked for by its name, it still downloads.
  EXPECT_EQ(Get(port, "/ctl%01.wav"), DownloadHead(1) + "x");
  EXPECT_EQ(Get(port, "/Kick.wav"), DownloadHead(4) + "kick");
}

// The listing is written without a tree: it must be the XML text form of the tree, byte for byte.
TEST_F(SharingServing, ListingIsTheTreeFormByteForByte) {
  const char* const names[] = {
      "a&b.wav",      "say \"hi\".wav", "it's.wav",        "<x>.wav",     "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5.wav",
      "del\x7f.wav",  "c1\xc2\x85.wav", "\xef\xbb\xbf" "bom.wav", "kelvin.zv\xe2\x84\xaa", "UPPER.AIFF",
      "noext",        ".hidden.wav",    "x.txt",           "x.wav.txt",   "\xf0\x9f\x8e\xb5.zvkz",
  };
  for (const char* name : names) WriteFile(shared + "/" + name, "x");
  ::mkdir((shared + "/Sub").c_str(), 0755);
  ::mkdir((shared + "/Empty").c_str(), 0755);
  ::mkdir((shared + "/.Hidden").c_str(), 0755);
  WriteFile(shared + "/Sub/.x.wav", "x");
  WriteFile(shared + "/Sub/y.zvs", "x");
  ::mkdir((shared + "/Sub/Deeper & more").c_str(), 0755);
  ::symlink("/nonexistent/target.wav", (shared + "/dangling.wav").c_str());
  ::symlink("Sub", (shared + "/link to Sub").c_str());
  ::symlink("a&b.wav", (shared + "/link.wav").c_str());

  const auto expected = [&](const std::string& requestPath) { return TreeListing(shared, requestPath); };
  for (const char* path : {"/", "/Sub", "/Empty", "/link to Sub", "/Sub/Deeper & more"}) {
    SCOPED_TRACE(path);
    std::string target = path;
    for (std::size_t i; (i = target.find(' ')) != std::string::npos;) target.replace(i, 1, "%20");
    for (std::size_t i; (i = target.find('&')) != std::string::npos;) target.replace(i, 1, "%26");
    EXPECT_EQ(Get(port, target), expected(path));
  }
  EXPECT_EQ(Get(port, "/%EF%BB%BFbom.wav"), DownloadHead(1) + "x");
}

TEST_F(SharingServing, DownloadsFilesWhole) {
  for (std::size_t size : {std::size_t(0), std::size_t(100), std::size_t(16384), std::size_t(40000)}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size, unsigned(size));
    WriteFile(shared + "/f.wav", bytes);
    EXPECT_EQ(Get(port, "/f.wav"), DownloadHead(size) + bytes);
  }
  // The listing leaves notes.txt out; it still downloads.
  WriteFile(shared + "/notes.txt", "some notes");
  EXPECT_EQ(Get(port, "/notes.txt"), DownloadHead(10) + "some notes");

  const std::string big = Pattern(64 << 20, 7);
  WriteFile(shared + "/big.wav", big);
  int status = -1;
  qbtest::Run("curl -sS -D " + Quote(root / "h.txt") + " -o " + Quote(root / "big.out") + " " + Quote(Url("/big.wav")),
              &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(root / "h.txt"), DownloadHead(64 << 20));
  EXPECT_TRUE(ReadFile(root / "big.out") == big);
}

TEST_F(SharingServing, ContentLengthOfAFileOver4GiB) {
  const unsigned long long size = (4ULL << 30) + 10;
  WriteFile(shared + "/huge.wav", "");
  ASSERT_EQ(::truncate((shared + "/huge.wav").c_str(), off_t(size)), 0);  // sparse: no disk used
  RawClient c(port);
  c.Send("GET /huge.wav HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string start = c.Receive(200);
  EXPECT_EQ(start.substr(0, DownloadHead(size).size()), DownloadHead(size));
}

TEST_F(SharingServing, NotFoundAndOtherMethods) {
  EXPECT_EQ(Get(port, "/missing.wav"), kNotFound);
  EXPECT_EQ(Get(port, "/Kits/missing/"), kNotFound);
  EXPECT_EQ(Get(port, "nothing-slash"), kNotFound);

  WriteFile(shared + "/a.wav", "keep");
  for (const char* method : {"PUT", "DELETE", "HEAD", "OPTIONS"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(Exchange(port, std::string(method) + " /a.wav HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nnope"),
              kOtherMethod);
  }
  EXPECT_EQ(ReadFile(shared + "/a.wav"), "keep");
  EXPECT_TRUE(FolderNames(upload).empty());
  // The method is taken whatever its case.
  EXPECT_EQ(Exchange(port, "get /a.wav HTTP/1.1\r\nHost: x\r\n\r\n").substr(0, 15), "HTTP/1.1 200 OK");
}

TEST_F(SharingServing, Uploads) {
  EXPECT_EQ(Exchange(port, PostHead("/empty.wav", 0)), std::string(kUploadHead) + "YES");
  EXPECT_TRUE(Exists(upload + "/empty.wav"));
  EXPECT_EQ(ReadFile(upload + "/empty.wav"), "");

  // Any extension, and an existing file replaced.
  WriteFile(upload + "/n.txt", "older and longer content");
  EXPECT_EQ(Exchange(port, PostHead("/n.txt", 5) + "fresh"), std::string(kUploadHead) + "YES");
  EXPECT_EQ(ReadFile(upload + "/n.txt"), "fresh");

  EXPECT_EQ(Exchange(port, "POST /nolength.wav HTTP/1.1\r\nHost: x\r\n\r\n"), "NO");
  EXPECT_FALSE(Exists(upload + "/nolength.wav"));

  EXPECT_EQ(Exchange(port, PostHead("/nofolder/x.wav", 3) + "abc"), std::string(kUploadHead) + "NO");
  EXPECT_FALSE(Exists(upload + "/nofolder"));
  ::mkdir((upload + "/Kits").c_str(), 0755);
  EXPECT_EQ(Exchange(port, PostHead("/Kits", 3) + "abc"), std::string(kUploadHead) + "NO");

  // Into a subfolder, 64 MiB through curl.
  const std::string big = Pattern(64 << 20, 3);
  WriteFile(root / "big.bin", big);
  int status = -1;
  const std::string out = qbtest::Run("curl -sS -H 'Expect:' --data-binary @" + Quote(root / "big.bin") + " " +
                                      Quote(Url("/Kits/big.zvkz")), &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "YES");
  EXPECT_TRUE(ReadFile(upload + "/Kits/big.zvkz") == big);
  EXPECT_EQ(FolderNames(upload), (std::set<std::string>{"Kits", "empty.wav", "n.txt"}));
  EXPECT_EQ(FolderNames(upload + "/Kits"), std::set<std::string>{"big.zvkz"});
}

// curl asks for "100 Continue" and, unanswered, would wait (here 30 s) before it sends the body.
TEST_F(SharingServing, CurlUploadsGetTheirContinueAtOnce) {
  for (const std::size_t size : {std::size_t(64) << 10, std::size_t(8) << 20}) {
    SCOPED_TRACE(size);
    const std::string body = Pattern(size, 9);
    WriteFile(root / "body.bin", body);
    int status = -1;
    const std::string out = qbtest::Run("curl -sS --expect100-timeout 30 -H 'Expect: 100-continue' --data-binary @" +
                                            Quote(root / "body.bin") + " -w ' %{time_total}' " + Quote(Url("/body.bin")),
                                        &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(out.substr(0, 4), "YES ") << out;
    EXPECT_LT(std::stod(out.substr(4)), 10.0);
    EXPECT_TRUE(ReadFile(upload + "/body.bin") == body);
  }
}

TEST_F(SharingServing, DroppedUploadLeavesTheEarlierFile) {
  WriteFile(upload + "/song.wav", "the earlier song");
  RawClient c(port);
  ASSERT_TRUE(c.connected());
  c.Send(PostHead("/song.wav", 1 << 20) + Pattern(100000));
  EXPECT_TRUE(WaitFor([&] { return FolderNames(upload).size() == 2; }));  // the temporary file
  c.Close();
  EXPECT_TRUE(WaitFor([&] { return FolderNames(upload).size() == 1; }));
  EXPECT_EQ(ReadFile(upload + "/song.wav"), "the earlier song");
}

TEST_F(SharingServing, UploadLengthIsReadIn64Bits) {
  // 2^32 + 100: read in 32 bits it would be complete after 100 bytes.
  RawClient c(port);
  c.Send(PostHead("/wide.wav", (1ULL << 32) + 100) + std::string(100, 'w'));
  EXPECT_EQ(c.Receive(std::strlen(kUploadHead)), kUploadHead);
  EXPECT_EQ(c.Receive(100, 300ms), "");  // no "YES": the upload waits for the rest
  c.Close();
  EXPECT_TRUE(WaitFor([&] { return FolderNames(upload).empty(); }));
}

TEST_F(SharingServing, NothingOutsideTheFoldersIsReached) {
  WriteFile(root / "secret.wav", "TOPSECRET");
  ::mkdir((shared + "/sub").c_str(), 0755);
  ::mkdir((upload + "/sub").c_str(), 0755);
  const std::string targets[] = {
      "/../secret.wav",          "/%2e%2e/secret.wav",        "/%2E%2E/secret.wav",
      "/.%2e/secret.wav",        "/%2e%2e%2fsecret.wav",      "/..%2f..%2fsecret.wav",
      "/..\\secret.wav",         "/%5c..%5csecret.wav",       "/\\..\\secret.wav",
      "//../secret.wav",         "/./../secret.wav",          "/sub/../../secret.wav",
      "/sub/%2e%2e/%2e%2e/secret.wav", "/sub\\..\\..\\secret.wav", "/%2e%2e%5c%2e%2e%5csecret.wav",
      "/" + root.path() + "/secret.wav", "//" + root.path() + "/secret.wav",
      "http://127.0.0.1/../secret.wav",  "/sub/..%2f..%2f..%2f" + root.path().substr(1) + "/secret.wav",
  };
  for (const std::string& t : targets) {
    SCOPED_TRACE(t);
    const std::string got = Get(port, t);
    EXPECT_EQ(got.find("TOPSECRET"), std::string::npos);
    Exchange(port, PostHead(t, 5) + "PWNED");
  }
  EXPECT_EQ(ReadFile(root / "secret.wav"), "TOPSECRET");
  EXPECT_EQ(FolderNames(root.path()), (std::set<std::string>{"secret.wav", "shared", "upload"}));
  EXPECT_EQ(FolderNames(shared), std::set<std::string>{"sub"});
  EXPECT_TRUE(FolderNames(shared + "/sub").empty());
  // Whatever was stored went under the Upload folder.
  const std::string found = qbtest::Run("find " + Quote(root.path()) + " -type f -newer " + Quote(root / "secret.wav") +
                                        " -not -path " + Quote(upload + "/*"));
  EXPECT_EQ(found, "");
}

TEST_F(SharingServing, FolderSettersWhileServing) {
  const std::string other = root / "other";
  ::mkdir(other.c_str(), 0755);
  WriteFile(shared + "/s.wav", "s");
  WriteFile(other + "/o.wav", "o");
  WriteFile(root / "afile", "x");

  EXPECT_FALSE(server->SetSharedPath(nglPath((root / "missing").c_str())));
  EXPECT_FALSE(server->SetSharedPath(nglPath((root / "afile").c_str())));
  EXPECT_NE(Get(port, "/").find("s.wav"), std::string::npos);
  EXPECT_TRUE(server->SetSharedPath(nglPath(other.c_str())));
  const std::string listing = Get(port, "/");
  EXPECT_NE(listing.find("o.wav"), std::string::npos);
  EXPECT_EQ(listing.find("s.wav"), std::string::npos);
  EXPECT_EQ(Get(port, "/s.wav"), kNotFound);

  // An upload under way finishes in the folder it began in; the next one goes to the new folder.
  RawClient c(port);
  c.Send(PostHead("/u.wav", 10) + "01234");
  ASSERT_TRUE(WaitFor([&] { return FolderNames(upload).size() == 1; }));
  EXPECT_FALSE(server->SetUploadPath(nglPath((root / "afile").c_str())));
  EXPECT_TRUE(server->SetUploadPath(nglPath(other.c_str())));
  c.Send("56789");
  EXPECT_EQ(c.Receive(), std::string(kUploadHead) + "YES");
  c.Close();
  EXPECT_EQ(ReadFile(upload + "/u.wav"), "0123456789");
  EXPECT_FALSE(Exists(other + "/u.wav"));
  EXPECT_EQ(Exchange(port, PostHead("/v.wav", 1) + "v"), std::string(kUploadHead) + "YES");
  EXPECT_TRUE(Exists(other + "/v.wav"));
}

// The UI thread's setters against requests on the server thread (run under ThreadSanitizer too).
TEST_F(SharingServing, SettersRaceWithRequests) {
  const std::string a = root / "a", b = root / "b";
  ::mkdir(a.c_str(), 0755);
  ::mkdir(b.c_str(), 0755);
  const std::string content = Pattern(50000);
  WriteFile(a + "/f.wav", content);
  WriteFile(b + "/f.wav", content);
  // Both folders among the two before the first request: an upload into the fixture's own Upload
  // folder would count nowhere.
  ASSERT_TRUE(server->SetSharedPath(nglPath(a.c_str())));
  ASSERT_TRUE(server->SetUploadPath(nglPath(a.c_str())));
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int i = 0; !stop; ++i) {
      const std::string& f = (i % 2) ? a : b;
      server->SetSharedPath(nglPath(f.c_str()));
      server->SetUploadPath(nglPath(f.c_str()));
    }
  });
  for (int i = 0; i < 40; ++i) {
    const std::string got = Get(port, "/f.wav");
    EXPECT_TRUE(got == DownloadHead(content.size()) + content) << got.size() << " " << got.substr(0, 80);
    EXPECT_NE(Get(port, "/").find("<file name=\"f.wav\"/>"), std::string::npos);
    EXPECT_EQ(Exchange(port, PostHead("/up" + std::to_string(i) + ".wav", 3) + "abc"), std::string(kUploadHead) + "YES");
  }
  stop = true;
  ui.join();
  EXPECT_EQ(FolderNames(a).size() + FolderNames(b).size(), 2u + 40u);
}

TEST_F(SharingServing, MissingPathEndsOnlyItsOwnRequest) {
  const std::string big = Pattern(16 << 20, 5);
  WriteFile(shared + "/big.wav", big);
  RawClient down(port);
  down.Send("GET /big.wav HTTP/1.1\r\nHost: x\r\n\r\n");
  std::string got = down.Receive(100000);
  RawClient up(port);
  up.Send(PostHead("/up.wav", 6) + "abc");
  ASSERT_TRUE(WaitFor([&] { return FolderNames(upload).size() == 1; }));

  EXPECT_EQ(Get(port, "/missing.wav"), kNotFound);

  up.Send("def");
  EXPECT_EQ(up.Receive(), std::string(kUploadHead) + "YES");
  up.Close();
  EXPECT_EQ(ReadFile(upload + "/up.wav"), "abcdef");
  got += down.Receive();
  down.Close();
  EXPECT_TRUE(got == DownloadHead(big.size()) + big);
}

TEST_F(SharingServing, DownloadThatCannotGoOnEndsShort) {
  const std::string big = Pattern(64 << 20, 9);
  const std::string head = DownloadHead(big.size());
  for (const char* how : {"removed", "truncated"}) {
    SCOPED_TRACE(how);
    WriteFile(shared + "/big.wav", big);
    RawClient c(port);
    c.Send("GET /big.wav HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got = c.Receive(1 << 20);
    if (std::string(how) == "removed")
      ::unlink((shared + "/big.wav").c_str());
    else
      ASSERT_EQ(::truncate((shared + "/big.wav").c_str(), 20 << 20), 0);
    got += c.Receive();
    c.Close();
    ASSERT_EQ(got.substr(0, head.size()), head);
    const std::string body = got.substr(head.size());
    EXPECT_LT(body.size(), big.size());
    EXPECT_TRUE(body == big.substr(0, body.size())) << "something other than file bytes followed the header";
  }
}

TEST_F(SharingServing, DeletingReturnsSoonAndFreesThePort) {
  WriteFile(upload + "/song.wav", "earlier");
  RawClient c(port);
  c.Send(PostHead("/song.wav", 1000) + "partial");
  ASSERT_TRUE(WaitFor([&] { return FolderNames(upload).size() == 2; }));

  const auto start = std::chrono::steady_clock::now();
  server.reset();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(ms, TimeLimit(300ms).count());  // the poll is woken: only the last calls remain
  c.Close();
  EXPECT_EQ(FolderNames(upload), std::set<std::string>{"song.wav"});
  EXPECT_EQ(ReadFile(upload + "/song.wav"), "earlier");

  // The port is free again: a new server takes it.
  qb::HTTPServer again(port, nglPath(shared.c_str()), nglPath(upload.c_str()));
  EXPECT_TRUE(again.Init());
}

TEST_F(SharingServing, RestartServesAgainOnTheSamePort) {
  WriteFile(shared + "/a.wav", "a");
  EXPECT_TRUE(server->Restart());
  EXPECT_EQ(Get(port, "/a.wav"), DownloadHead(1) + "a");
  server->Stop();
  EXPECT_FALSE(RawClient(port).connected());
  EXPECT_TRUE(server->Restart());
  EXPECT_EQ(Get(port, "/a.wav"), DownloadHead(1) + "a");
}

TEST_F(SharingServing, InitRefusesATakenPort) {
  qb::HTTPServer second(port, nglPath(shared.c_str()), nglPath(upload.c_str()));
  EXPECT_FALSE(second.Init());
  EXPECT_NE(second.GetVolume(), nullptr);  // the mapping stays until the server goes
  WriteFile(shared + "/a.wav", "a");
  EXPECT_EQ(Get(port, "/a.wav"), DownloadHead(1) + "a");  // the first one serves on
}

// Uploads by a server that runs as another user than root, so that the kernel enforces file
// permissions: a write-protected file stays as it is, a replaced file keeps its permission bits, and
// a folder the server may not write to takes nothing, even over a file that is itself writable.
TEST(SharingUploadPermissions, AsAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody || qbtest::Run("command -v setpriv").empty()) GTEST_SKIP() << "needs setpriv and the user nobody";
  TempDir root;
  ::chmod(root.path().c_str(), 0755);
  const std::string shared = root / "shared", upload = root / "upload", locked = upload + "/locked";
  for (const std::string& d : {shared, upload, locked}) ::mkdir(d.c_str(), 0755);
  ASSERT_EQ(::chown(upload.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const auto place = [&](const std::string& path, const char* text, mode_t mode) {
    WriteFile(path, text);
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  place(upload + "/ro.wav", "protected", 0444);
  place(upload + "/rw.wav", "older", 0640);
  place(locked + "/w.wav", "writable", 0666);
  // The probe is copied where the other user may run it, whatever the build folder allows.
  const std::string probe = root / "probe";
  ASSERT_EQ(qbtest::Run("cp " + Quote(QB_SERVE_PROBE) + " " + Quote(probe) + " && chmod 755 " + Quote(probe) +
                        " && echo ok"),
            "ok\n");

  const std::string url = "http://127.0.0.1:" + std::to_string(FreeTcpPort());
  const std::string port = url.substr(url.rfind(':') + 1);
  const std::string out = qbtest::Run(
      "setpriv --reuid=nobody --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups " + Quote(probe) + " " +
      port + " " + Quote(shared) + " " + Quote(upload) + " 2>" + Quote(root / "probe.log") + " & p=$!\n"
      "for i in $(seq 200); do curl -s -o /dev/null " + url + "/ && break; sleep 0.05; done\n"
      "for f in ro.wav rw.wav locked/w.wav; do curl -sS --data-binary new " + url + "/$f; echo; done\n"
      "kill $p; wait $p; echo exit=$?");
  EXPECT_EQ(out, "NO\nYES\nNO\nexit=0\n") << ReadFile(root / "probe.log");

  struct stat st;
  EXPECT_EQ(ReadFile(upload + "/ro.wav"), "protected");
  ASSERT_EQ(::stat((upload + "/ro.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(ReadFile(upload + "/rw.wav"), "new");
  ASSERT_EQ(::stat((upload + "/rw.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_EQ(ReadFile(locked + "/w.wav"), "writable");
  EXPECT_EQ(FolderNames(upload), (std::set<std::string>{"locked", "ro.wav", "rw.wav"}));
  EXPECT_EQ(FolderNames(locked), std::set<std::string>{"w.wav"});
}

TEST(SharingServerConsole, AdvertisementFailureIsOnlyALine) {
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qb-test-bus", 1);
  TempDir dir;
  const uint16_t port = FreeTcpPort();
  testing::internal::CaptureStderr();
  qb::HTTPServer server(port, nglPath(dir.path().c_str()), nglPath(dir.path().c_str()));
  const bool ok = server.Init();
  const std::string console = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok);
  EXPECT_EQ(console, "[Bonjour] DNSServiceRegister failed: -65537\n[HTTPd] Server Started on port " +
                         std::to_string(port) + "\n");
  ASSERT_TRUE(server.Launch());
  EXPECT_EQ(Get(port, "/"), std::string(kListingHead) + " <dir name=\"/\"/>\n");
}
