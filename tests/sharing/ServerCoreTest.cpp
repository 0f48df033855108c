// The server object without a client: stream handles, the folder listing, the folder setters,
// Init's refusals, and the address lookup.
#include "GetLocalIPAddress.h"
#include "HTTPServer.h"
#include "SharingTestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

using namespace qbtest;

// Folder reads that a signal interrupts, as on a network or FUSE file system, and folders that
// keep no entry types, as some file systems do: the program's own getdents64 calls come here (the
// executable's definition goes before the C library's).
static std::atomic<int> gInterruptedReads{0};
static std::atomic<bool> gNoEntryTypes{false};
extern "C" ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
  if (gInterruptedReads > 0) {
    --gInterruptedReads;
    errno = EINTR;
    return -1;
  }
  const ssize_t n = ::syscall(SYS_getdents64, fd, buffer, length);
  if (gNoEntryTypes)
    for (ssize_t at = 0; at < n; at += static_cast<dirent64*>(static_cast<void*>(static_cast<char*>(buffer) + at))->d_reclen)
      static_cast<dirent64*>(static_cast<void*>(static_cast<char*>(buffer) + at))->d_type = DT_UNKNOWN;
  return n;
}

namespace {

struct Folders {
  TempDir root;
  std::string shared = root / "shared";
  std::string upload = root / "upload";
  Folders() {
    ::mkdir(shared.c_str(), 0755);
    ::mkdir(upload.c_str(), 0755);
  }
};

// A server that holds a folder mapping but runs no web-server kit: the setter creates the mapping.
std::unique_ptr<qb::HTTPServer> MappedServer(const Folders& f) {
  auto s = std::make_unique<qb::HTTPServer>(uint16_t(1), nglPath(f.shared.c_str()), nglPath(f.upload.c_str()));
  EXPECT_TRUE(s->SetSharedPath(nglPath(f.shared.c_str())));
  return s;
}

}  // namespace

TEST(SharingStreamHandles, ReadsInChunksAndClosesAtTheEnd) {
  struct Case {
    std::size_t size;
    std::vector<int64_t> reads;  // results of Read with 16384, until the handle is closed
  };
  const Case cases[] = {
      {0, {0}},
      {100, {100}},
      {16384, {16384, 0}},
      {40000, {16384, 16384, 7232}},
  };
  Folders f;
  auto server = MappedServer(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = Pattern(c.size);
    WriteFile(f.shared + "/f.bin", bytes);
    const uint32_t h = server->OpenForReading(nglPath("/f.bin"));
    ASSERT_NE(h, 0u);
    std::string got;
    int64_t left = int64_t(c.size);
    for (int64_t expected : c.reads) {
      EXPECT_EQ(server->BytesAvailable(h), left);
      char buf[16384];
      const int64_t n = server->Read(h, buf, sizeof buf);
      ASSERT_EQ(n, expected);
      got.append(buf, std::size_t(n));
      left -= n;
    }
    EXPECT_EQ(got, bytes);
    // Closed by the last read: the handle stays invalid.
    char buf[16];
    EXPECT_EQ(server->Read(h, buf, sizeof buf), -1);
    EXPECT_FALSE(server->CloseRead(h));
    EXPECT_EQ(server->BytesAvailable(h), 0);
  }
}

TEST(SharingStreamHandles, HandlesAreDistinctAndKindsApart) {
  Folders f;
  WriteFile(f.shared + "/a.wav", "abcdef");
  auto server = MappedServer(f);
  const uint32_t r1 = server->OpenForReading(nglPath("/a.wav"));
  const uint32_t r2 = server->OpenForReading(nglPath("/a.wav"));
  ASSERT_NE(r1, 0u);
  ASSERT_NE(r2, 0u);
  EXPECT_NE(r1, r2);
  char buf[4];
  EXPECT_EQ(server->Read(r1, buf, 0), 0);  // size 0 keeps the handle
  EXPECT_EQ(server->Read(r1, buf, 4), 4);
  EXPECT_EQ(server->Read(r2, buf, 2), 2);  // positions of their own
  EXPECT_EQ(std::string(buf, 2), "ab");
  EXPECT_EQ(server->BytesAvailable(r1), 2);

  const uint32_t w = server->OpenForWriting(nglPath("/up.wav"));
  ASSERT_NE(w, 0u);
  EXPECT_EQ(server->BytesAvailable(w), 0);
  EXPECT_EQ(server->Read(w, buf, 4), -1);
  EXPECT_FALSE(server->CloseRead(w));
  EXPECT_EQ(server->Write(r1, "x", 1), -1);
  EXPECT_EQ(server->Write(w, "x", 0), 0);  // size 0 keeps the handle
  EXPECT_EQ(server->Write(w, "xyz", 3), 3);
  EXPECT_TRUE(server->CommitWrite(w));
  EXPECT_EQ(ReadFile(f.upload + "/up.wav"), "xyz");

  EXPECT_TRUE(server->CloseRead(r1));
  EXPECT_FALSE(server->CloseRead(r1));
  EXPECT_FALSE(server->CloseWrite(w));
}

TEST(SharingStreamHandles, OpenFailures) {
  Folders f;
  ::mkdir((f.shared + "/Kits").c_str(), 0755);
  ::mkfifo((f.shared + "/pipe.wav").c_str(), 0644);
  WriteFile(f.root / "secret.wav", "secret");
  {
    qb::HTTPServer unmapped(1, nglPath(f.shared.c_str()), nglPath(f.upload.c_str()));
    WriteFile(f.shared + "/a.wav", "a");
    EXPECT_EQ(unmapped.OpenForReading(nglPath("/a.wav")), 0u);  // no mapping before Init
  }
  auto server = MappedServer(f);
  EXPECT_EQ(server->OpenForReading(nglPath("/missing.wav")), 0u);
  EXPECT_EQ(server->OpenForReading(nglPath("/Kits")), 0u);
  EXPECT_EQ(server->OpenForReading(nglPath("/pipe.wav")), 0u);  // and does not block
  EXPECT_EQ(server->OpenForReading(nglPath("/../secret.wav")), 0u);
  EXPECT_EQ(server->OpenForWriting(nglPath("/../secret.wav")), 0u);
  EXPECT_EQ(server->OpenForWriting(nglPath("/nofolder/x.wav")), 0u);
  EXPECT_FALSE(Exists(f.upload + "/nofolder"));
  ::mkdir((f.upload + "/Kits").c_str(), 0755);
  EXPECT_EQ(server->OpenForWriting(nglPath("/Kits")), 0u);  // a folder is no target
  EXPECT_EQ(server->OpenForWriting(nglPath("/")), 0u);
  EXPECT_EQ(FolderNames(f.upload), std::set<std::string>{"Kits"});
  EXPECT_EQ(FolderNames(f.root.path()), (std::set<std::string>{"secret.wav", "shared", "upload"}));
}

TEST(SharingStreamHandles, UnfinishedUploadLeavesTheTargetAlone) {
  Folders f;
  WriteFile(f.upload + "/song.wav", "old content");
  auto server = MappedServer(f);

  const uint32_t w = server->OpenForWriting(nglPath("/song.wav"));
  ASSERT_NE(w, 0u);
  EXPECT_EQ(ReadFile(f.upload + "/song.wav"), "old content");  // nothing emptied at the start
  EXPECT_EQ(server->Write(w, "new", 3), 3);
  EXPECT_EQ(FolderNames(f.upload).size(), 2u);  // the target and a hidden temporary file
  for (const std::string& name : FolderNames(f.upload)) {
    if (name != "song.wav") {
      EXPECT_EQ(name[0], '.');
      EXPECT_FALSE(qb::IsSharedFileType(nglPath(name.c_str())));  // never listed either
    }
  }
  EXPECT_TRUE(server->CloseWrite(w));
  EXPECT_EQ(ReadFile(f.upload + "/song.wav"), "old content");
  EXPECT_EQ(FolderNames(f.upload), std::set<std::string>{"song.wav"});
}

// A replaced file keeps its permission bits (never set-user-ID or set-group-ID: uploaded bytes are
// no program to run with another's rights), and its owner and group where the process may set
// them; a target that is no regular file is left alone.
TEST(SharingStreamHandles, ReplacedFileKeepsItsModeAndOwner) {
  Folders f;
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    mode_t before, after;
  };
  const Case cases[] = {{"private.wav", 0600, 0600}, {"group.wav", 0640, 0640}, {"tool.wav", 06755, 0755}};
  for (const Case& c : cases) {
    WriteFile(f.upload + "/" + c.name, "old");
    ASSERT_EQ(::chmod((f.upload + "/" + c.name).c_str(), c.before), 0);
    if (root) {
      ASSERT_EQ(::chown((f.upload + "/" + c.name).c_str(), 65534, 65534), 0);
    }
  }
  ASSERT_EQ(::mkfifo((f.upload + "/pipe.wav").c_str(), 0666), 0);
  auto server = MappedServer(f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t w = server->OpenForWriting(nglPath((std::string("/") + c.name).c_str()));
    ASSERT_NE(w, 0u);
    ASSERT_EQ(server->Write(w, "new", 3), 3);
    ASSERT_TRUE(server->CommitWrite(w));
    struct stat st;
    ASSERT_EQ(::stat((f.upload + "/" + c.name).c_str(), &st), 0);
    EXPECT_EQ(ReadFile(f.upload + "/" + c.name), "new");
    EXPECT_EQ(st.st_mode & 07777, c.after);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u);
      EXPECT_EQ(st.st_gid, 65534u);
    }
  }
  EXPECT_EQ(server->OpenForWriting(nglPath("/pipe.wav")), 0u);
  struct stat st;
  ASSERT_EQ(::lstat((f.upload + "/pipe.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(FolderNames(f.upload), (std::set<std::string>{"group.wav", "pipe.wav", "private.wav", "tool.wav"}));
}

TEST(SharingStreamHandles, CloseAllEndsEveryTransfer) {
  Folders f;
  WriteFile(f.shared + "/big.wav", Pattern(50000));
  WriteFile(f.upload + "/up.wav", "earlier");
  auto server = MappedServer(f);
  const uint32_t r = server->OpenForReading(nglPath("/big.wav"));
  const uint32_t w = server->OpenForWriting(nglPath("/up.wav"));
  char buf[100];
  ASSERT_EQ(server->Read(r, buf, 100), 100);
  ASSERT_EQ(server->Write(w, "part", 4), 4);
  server->CloseAll();
  EXPECT_EQ(server->Read(r, buf, 100), -1);
  EXPECT_EQ(server->Write(w, "more", 4), -1);
  EXPECT_EQ(ReadFile(f.upload + "/up.wav"), "earlier");
  EXPECT_EQ(FolderNames(f.upload), std::set<std::string>{"up.wav"});
  const uint32_t again = server->OpenForReading(nglPath("/big.wav"));
  EXPECT_NE(again, 0u);
  EXPECT_NE(again, r);
  EXPECT_NE(again, w);
}

TEST(SharingStreamHandles, TruncatedFileFailsTheRead) {
  Folders f;
  WriteFile(f.shared + "/t.wav", Pattern(40000));
  auto server = MappedServer(f);
  const uint32_t r = server->OpenForReading(nglPath("/t.wav"));
  char buf[16384];
  ASSERT_EQ(server->Read(r, buf, sizeof buf), 16384);
  ASSERT_EQ(::truncate((f.shared + "/t.wav").c_str(), 20000), 0);
  EXPECT_EQ(server->Read(r, buf, sizeof buf), -1);
  EXPECT_FALSE(server->CloseRead(r));
}

// The whole text of a listing of `path`, taken `room` bytes at a time: opened under the lock as the
// request handler opens it, then listed a slice per call without it.
static std::string ListingBytes(qb::HTTPServer& server, const QString& path, std::size_t room = 16384) {
  std::unique_ptr<qb::ListingText> listing;
  {
    nglCriticalSectionGuard guard(server.GetLock());
    listing = server.OpenListing(path, "");
  }
  std::string text;
  std::vector<char> buffer(room);
  while (!listing->Done()) text.append(buffer.data(), server.ListDirectory(listing.get(), buffer.data(), room));
  return text;
}

// The listing's elements as "kind name" lines, in order.
static std::vector<std::string> Listing(qb::HTTPServer& server, const QString& path) {
  std::vector<std::string> out;
  const std::vector<std::string> lines = Split(ListingBytes(server, path), '\n');
  for (std::size_t i = 2; i + 2 < lines.size(); ++i) {
    const std::string& line = lines[i];  // '   <file name="x"/>'
    const std::size_t space = line.find(' ', 4);
    out.push_back(line.substr(4, space - 4) + " " + line.substr(space + 7, line.size() - space - 10));
  }
  return out;
}

TEST(SharingListing, FiltersAndHidesAtTheRootOnly) {
  Folders f;
  ::mkdir((f.shared + "/Kits").c_str(), 0755);
  for (const char* name : {"Loop.WAV", "notes.txt", "demo.zvkz", ".secret.wav", "noext", "a.wav2", "b.zvkzz", "c\\d.wav"})
    WriteFile(f.shared + "/" + name, "x");
  WriteFile(f.shared + "/Kits/.x.wav", "x");
  ::mkdir((f.shared + "/Kits/.hidden").c_str(), 0755);
  ::symlink("/nonexistent/target.wav", (f.shared + "/dangling.wav").c_str());
  auto server = MappedServer(f);

  std::vector<std::string> root = Listing(*server, QStringLiteral("/"));
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"directory Kits", "file Loop.WAV", "file demo.zvkz"}));
  std::vector<std::string> kits = Listing(*server, QStringLiteral("/Kits"));
  std::sort(kits.begin(), kits.end());
  EXPECT_EQ(kits, (std::vector<std::string>{"directory .hidden", "file .x.wav"}));
  EXPECT_TRUE(Listing(*server, QStringLiteral("/missing")).empty());
}

TEST(SharingListing, FollowsTheFileSystemOrder) {
  Folders f;
  for (int i = 0; i < 50; ++i) WriteFile(f.shared + "/s" + std::to_string(i) + ".wav", "x");
  auto server = MappedServer(f);
  std::vector<std::string> expected;
  for (const std::string& line : Split(qbtest::Run("ls -U " + Quote(f.shared)), '\n'))
    if (!line.empty()) expected.push_back("file " + line);
  EXPECT_EQ(Listing(*server, QStringLiteral("/")), expected);
}

// Slices of any size carry the same bytes as the listing taken at once, also when an entry's line
// is cut by the end of a slice (long names, escaped ones).
TEST(SharingListing, SlicesOfAnySizeGiveTheSameBytes) {
  Folders f;
  for (int i = 0; i < 300; ++i) WriteFile(f.shared + "/s" + std::to_string(i) + ".wav", "x");
  WriteFile(f.shared + "/" + std::string(200, '&') + ".wav", "x");
  WriteFile(f.shared + "/" + std::string(240, 'n') + ".zvkz", "x");
  ::mkdir((f.shared + "/Kits <new>").c_str(), 0755);
  auto server = MappedServer(f);
  const std::string whole = ListingBytes(*server, QStringLiteral("/"), std::size_t(1) << 24);
  ASSERT_EQ(Split(whole, '\n').size(), 2u + 303u + 2u);
  for (const std::size_t room : {1, 7, 100, 1000, 4096, 16384}) {
    SCOPED_TRACE(room);
    EXPECT_TRUE(ListingBytes(*server, QStringLiteral("/"), room) == whole);
  }
  EXPECT_EQ(ListingBytes(*server, QStringLiteral("/Kits <new>"), 3),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n <dir name=\"/Kits &lt;new&gt;\"/>\n");
}

// A listing reads the folder it opened: one moved away and replaced, or a new Shared folder, in the
// middle of it changes nothing; one removed in the middle ends the listing well formed.
TEST(SharingListing, KeepsListingTheFolderItOpened) {
  Folders f;
  const std::string big = f.shared + "/big";
  ::mkdir(big.c_str(), 0755);
  std::set<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    names.insert("a" + std::to_string(i) + ".wav");
    WriteFile(big + "/a" + std::to_string(i) + ".wav", "");
  }
  auto server = MappedServer(f);
  const auto open = [&](const char* path) {
    nglCriticalSectionGuard guard(server->GetLock());
    return server->OpenListing(QString::fromUtf8(path), "");
  };
  const auto rest = [&](qb::ListingText& listing, std::string text) {
    char buffer[16384];
    while (!listing.Done()) text.append(buffer, server->ListDirectory(&listing, buffer, sizeof buffer));
    return text;
  };
  const auto first = [&](qb::ListingText& listing) {
    char buffer[16384];
    return std::string(buffer, server->ListDirectory(&listing, buffer, sizeof buffer));
  };
  const auto listed = [](const std::string& text) {
    std::set<std::string> out;
    for (const std::string& line : Split(text, '\n'))
      if (line.rfind("   <file name=\"", 0) == 0) out.insert(line.substr(15, line.size() - 18));
    return out;
  };

  {
    auto listing = open("/big");
    const std::string start = first(*listing);
    ASSERT_FALSE(listing->Done());
    ASSERT_EQ(::rename(big.c_str(), (f.shared + "/old").c_str()), 0);
    ::mkdir(big.c_str(), 0755);
    WriteFile(big + "/other.wav", "");
    ::mkdir((f.root / "elsewhere").c_str(), 0755);
    WriteFile(f.root / "elsewhere" + "/elsewhere.wav", "");
    ASSERT_TRUE(server->SetSharedPath(nglPath((f.root / "elsewhere").c_str())));
    const std::string text = rest(*listing, start);
    EXPECT_EQ(listed(text), names);
    EXPECT_EQ(text.substr(text.size() - 7), "</dir>\n");
  }
  {
    ASSERT_TRUE(server->SetSharedPath(nglPath((f.shared).c_str())));
    auto listing = open("/old");
    const std::string start = first(*listing);
    ASSERT_FALSE(listing->Done());
    ASSERT_EQ(qbtest::Run("rm -rf " + Quote(f.shared + "/old") + " && echo ok"), "ok\n");
    const std::string text = rest(*listing, start);
    WriteFile(f.root / "l.xml", text);
    EXPECT_EQ(qbtest::Run("python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); "
                          "print(r.tag, r.get(\"name\"))' " + Quote(f.root / "l.xml")),
              "dir /old\n");
    for (const std::string& name : listed(text)) EXPECT_TRUE(names.count(name)) << name;
  }
}

// A read of the folder that a signal interrupts is made again: the listing is not cut short.
TEST(SharingListing, InterruptedFolderReadsAreMadeAgain) {
  Folders f;
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteFile(f.shared + "/" + name, "x");
  auto server = MappedServer(f);
  gInterruptedReads = 2;
  std::vector<std::string> root = Listing(*server, QStringLiteral("/"));
  gInterruptedReads = 0;
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"file a.wav", "file b.wav", "file c.wav"}));
}

// Without the entry types in the folder, each entry is looked at itself, through links.
TEST(SharingListing, ClassifiesEntriesTheFolderKeepsNoTypeFor) {
  Folders f;
  ::mkdir((f.shared + "/Kits").c_str(), 0755);
  WriteFile(f.shared + "/a.wav", "x");
  WriteFile(f.shared + "/notes.txt", "x");
  ::mkdir((f.shared + "/folder.wav").c_str(), 0755);
  ::symlink("Kits", (f.shared + "/LinkedKits").c_str());
  ::symlink("a.wav", (f.shared + "/linked.wav").c_str());
  ::symlink("Kits", (f.shared + "/linked-folder.wav").c_str());
  ::symlink("/nonexistent/target.wav", (f.shared + "/dangling.wav").c_str());
  auto server = MappedServer(f);
  const std::vector<std::string> expected = {"directory Kits", "directory LinkedKits", "directory folder.wav",
                                             "directory linked-folder.wav", "file a.wav", "file linked.wav"};
  for (const bool noTypes : {false, true}) {
    SCOPED_TRACE(noTypes);
    gNoEntryTypes = noTypes;
    std::vector<std::string> root = Listing(*server, QStringLiteral("/"));
    gNoEntryTypes = false;
    std::sort(root.begin(), root.end());
    EXPECT_EQ(root, expected);
  }
}

// Names that no listing can carry (not UTF-8, or with a "\") count among the entries a call looks
// at, as much as the names that are left out for what they are: a folder full of them does not
// hold the server thread in one call either.
TEST(SharingListing, NamesItCannotCarryCountAmongACallsEntries) {
  Folders f;
  for (int i = 0; i < 5000; ++i) {
    WriteFile(f.shared + "/\xff" + std::to_string(i) + ".wav", "");
    WriteFile(f.shared + "/a\\" + std::to_string(i) + ".wav", "");
  }
  WriteFile(f.shared + "/ok.wav", "");
  auto server = MappedServer(f);
  std::unique_ptr<qb::ListingText> listing;
  {
    nglCriticalSectionGuard guard(server->GetLock());
    listing = server->OpenListing(QStringLiteral("/"), "");
  }
  std::vector<char> buffer(16384);
  std::string text(buffer.data(), server->ListDirectory(listing.get(), buffer.data(), buffer.size()));
  EXPECT_FALSE(listing->Done());
  int calls = 1;
  for (; !listing->Done() && calls < 100; ++calls)
    text.append(buffer.data(), server->ListDirectory(listing.get(), buffer.data(), buffer.size()));
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n <dir name=\"/\">\n   <file name=\"ok.wav\"/>\n</dir>\n");
}

TEST(SharingListing, SharedFileTypes) {
  const std::pair<const char*, bool> cases[] = {
      {"a.zv", true},    {"a.zvk", true},   {"a.ZVKZ", true}, {"a.zvs", true},   {"a.aiff", true},
      {"a.aif", true},   {"a.Wave", true},  {"a.wav", true},  {"a.wav2", false}, {"a.zvkzz", false},
      {"noext", false},  {"a.txt", false},  {"a.", false},    {"dir.wav/x", false}, {"a.b.wav", true},
  };
  for (const auto& c : cases) EXPECT_EQ(qb::IsSharedFileType(nglPath(c.first)), c.second) << c.first;
}

TEST(SharingFolderSetters, RefuseMissingFoldersAndFiles) {
  Folders f;
  WriteFile(f.root / "file", "x");
  ::mkdir((f.root / "other").c_str(), 0755);
  WriteFile(f.root / "other" + "/o.wav", "x");
  WriteFile(f.shared + "/s.wav", "x");
  auto server = MappedServer(f);
  for (const std::string& bad : {f.root / "missing", f.root / "file"}) {
    EXPECT_FALSE(server->SetSharedPath(nglPath(bad.c_str())));
    EXPECT_FALSE(server->SetUploadPath(nglPath(bad.c_str())));
  }
  EXPECT_EQ(Listing(*server, QStringLiteral("/")), std::vector<std::string>{"file s.wav"});
  EXPECT_TRUE(server->SetSharedPath(nglPath((f.root / "other").c_str())));
  EXPECT_EQ(Listing(*server, QStringLiteral("/")), std::vector<std::string>{"file o.wav"});
  EXPECT_EQ(server->GetVolume()->RootFolder(), nglPath((f.root / "other").c_str()));

  EXPECT_TRUE(server->SetUploadPath(nglPath((f.root / "other").c_str())));
  const uint32_t w = server->OpenForWriting(nglPath("/u.wav"));
  ASSERT_TRUE(server->CommitWrite(w));
  EXPECT_TRUE(Exists(f.root / "other" + "/u.wav"));
}

TEST(SharingInit, RefusesBadFoldersWithoutStartingAnything) {
  Folders f;
  WriteFile(f.root / "file", "x");
  const uint16_t port = FreeTcpPort();
  const std::pair<std::string, std::string> cases[] = {
      {f.root / "missing", f.upload},
      {f.root / "file", f.upload},
      {f.shared, f.root / "file"},
      {f.shared, f.root / "missing"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    qb::HTTPServer server(port, nglPath(c.first.c_str()), nglPath(c.second.c_str()));
    EXPECT_FALSE(server.Init());
    EXPECT_EQ(server.GetVolume(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // Nothing listens.
  EXPECT_FALSE(RawClient(port).connected());
}

// Temporary files of uploads that a killed run left: the stale ones of the service's own naming
// go when a server starts and when it takes a new Upload folder; fresh ones and other names stay.
TEST(SharingLeftovers, StalePartFilesGoAtStartAndWithANewUploadFolder) {
  Folders f;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qb-test-bus", 1);
  const std::string other = f.root / "other";
  ::mkdir(other.c_str(), 0755);
  const auto place = [](const std::string& path, long ageSeconds) {
    WriteFile(path, "part");
    const timespec times[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const std::set<std::string> kept = {".fresh.wav.Ab12Cd.part", "notes.part", ".x.wav.short.part",
                                      "song.wav.Ab12Cd.part", ".sub"};
  for (const std::string& folder : {f.upload, other}) {
    place(folder + "/.song.wav.Ab12Cd.part", 200);
    place(folder + "/.Grüße.zvkz.z9Y8x7.part", 200);
    place(folder + "/.fresh.wav.Ab12Cd.part", 30);
    place(folder + "/notes.part", 200);
    place(folder + "/.x.wav.short.part", 200);
    place(folder + "/song.wav.Ab12Cd.part", 200);
    ::mkdir((folder + "/.sub").c_str(), 0755);
    place(folder + "/.sub/.deep.wav.Ab12Cd.part", 200);
  }
  testing::internal::CaptureStderr();
  qb::HTTPServer server(FreeTcpPort(), nglPath(f.shared.c_str()), nglPath(f.upload.c_str()));
  ASSERT_TRUE(server.Init());
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(FolderNames(f.upload), kept);
  EXPECT_EQ(FolderNames(f.upload + "/.sub"), std::set<std::string>{".deep.wav.Ab12Cd.part"});
  EXPECT_EQ(FolderNames(other).size(), kept.size() + 2);
  EXPECT_TRUE(server.SetUploadPath(nglPath(other.c_str())));
  EXPECT_EQ(FolderNames(other), kept);
}

// Under a resolver whose answers are known: a host name, hosts file and name-service order of the
// test's own (mount and UTS namespaces) and the interfaces of a network namespace of its own, where
// one end of a veth pair gives a LAN address. Every row has one exact answer. A normal user gets
// the namespaces through a user namespace of its own.
TEST(SharingAddressLookup, UnderAKnownResolver) {
  const std::string unshare = ::geteuid() == 0 ? "unshare -m -u -n " : "unshare -U -r -m -u -n ";
  int status = 0;
  qbtest::Run(unshare + "true 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "mount, UTS and network namespaces are not available";
  qbtest::Run(unshare + "sh -c 'ip link add qbA type veth peer name qbB' 2>/dev/null", &status);
  if (status != 0) GTEST_SKIP() << "veth interfaces are not available";

  const std::string failed = "Could not retrieve IP address";
  const std::string lanUp = "ip link add qbA type veth peer name qbB && ip addr add 192.168.77.5/24 dev qbA"
                            " && ip link set qbA up";
  const std::string lanDown = "ip link add qbA type veth peer name qbB && ip addr add 192.168.77.5/24 dev qbA";
  const struct {
    const char* what;
    const char* hosts;
    std::string interfaces;
    std::string expected;
  } rows[] = {
      // Debian's own line for the host name: loopback is passed over for the interface's address.
      {"name on 127.0.1.1, LAN on an interface", "127.0.1.1 qbhost\n", lanUp, "192.168.77.5"},
      // The resolver's order, not getaddrinfo's: that would put the routable 192.168.77.9 first.
      {"name on loopback and two LAN addresses", "127.0.1.1 qbhost\n10.9.8.7 qbhost\n192.168.77.9 qbhost\n",
       lanUp, "10.9.8.7"},
      {"name on two LAN addresses", "192.168.77.20 qbhost\n192.168.77.10 qbhost\n", lanUp, "192.168.77.20"},
      {"loopback only", "127.0.1.1 qbhost\n", "true", failed},
      {"name on loopback, the LAN interface down", "127.0.1.1 qbhost\n", lanDown, failed},
      {"name unresolvable, LAN on an interface", "", lanUp, "192.168.77.5"},
      {"name unresolvable, no interface", "", "true", failed},
      // An interface without a link (its peer down) gives way to a later one that has one.
      {"name unresolvable, the first interface without a link", "",
       lanUp + " && ip link add qbC type veth peer name qbD && ip addr add 10.1.1.5/24 dev qbC" +
           " && ip link set qbD up && ip link set qbC up",
       "10.1.1.5"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    WriteFile(dir / "hosts", std::string("127.0.0.1 localhost\n") + row.hosts);
    WriteFile(dir / "nsswitch.conf", "hosts: files\n");
    // A running nscd would answer from the host's files: its socket is hidden too.
    const std::string script = "mount --bind " + Quote(dir / "hosts") + " /etc/hosts && mount --bind " +
                               Quote(dir / "nsswitch.conf") + " /etc/nsswitch.conf" +
                               " && { [ ! -d /run/nscd ] || mount -t tmpfs none /run/nscd; }" +
                               " && hostname qbhost && ip link set lo up && " + row.interfaces +
                               " && exec " + Quote(QB_ADDRESS_PROBE);
    EXPECT_EQ(qbtest::Run(unshare + "sh -c " + Quote(script) + " 2>&1"),
              "address=[" + row.expected + "]\n");
  }
}
