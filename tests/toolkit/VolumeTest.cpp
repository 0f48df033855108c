// The folder mapping: which paths it refuses, and what a folder's entries say of themselves.
#include "nglNativeVolume.h"

#include "QbTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

TEST(NativeVolume, RefusesDotSegments) {
  const std::pair<const char*, bool> cases[] = {
      {"/a/./b", true}, {"/a/../b", true}, {"/..", true},    {"/.", true},    {"/a/..", true},
      {"..", true},     {".", true},       {"/...", false},  {"/.a", false},  {"/a.", false},
      {"/a..b", false}, {"/a/b", false},   {"/", false},     {"", false},     {"/..a/b", false},
  };
  // The volume maps paths onto /srv/shared. Any "." or ".." segment makes MapPath give an empty
  // path, and HasDotSegment agrees; names like "/...", "/a..b" or "/..a/b" only contain dots and
  // pass.
  nglNativeVolume volume(QStringLiteral("Quillbox"), nglPath("/srv/shared"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(HasDotSegment(nglPath(c.first)), c.second);
    EXPECT_EQ(volume.MapPath(nglPath(c.first)).IsEmpty(), c.second);
  }
  // A path without dot segments is appended to the root.
  EXPECT_EQ(volume.MapPath(nglPath("/Kits/x.wav")), nglPath("/srv/shared/Kits/x.wav"));
}

TEST(NativeVolume, EntriesSayWhatTheyAre) {
  qbtest::TempDir dir;
  const std::string f = dir / "shared";
  ::mkdir(f.c_str(), 0755);
  ::mkdir((f + "/sub").c_str(), 0755);
  qbtest::WriteFile(f + "/a.wav", "a");
  ::mkfifo((f + "/pipe").c_str(), 0644);
  ::symlink("sub", (f + "/to-sub").c_str());
  ::symlink("a.wav", (f + "/to-a").c_str());
  ::symlink("/nonexistent/x", (f + "/dangling").c_str());
  qbtest::WriteFile(f + "/back\\slash.wav", "x");  // never handed over: a path cannot name it
  qbtest::WriteFile(f + "/bad\xff.wav", "x");
  qbtest::WriteFile(f + "/cut\xe2\x82", "x");
  qbtest::WriteFile(f + "/Gr\xc3\xbc\xc3\x9f" "e.wav", "x");

  nglNativeVolume volume(QStringLiteral("Quillbox"), nglPath(f.c_str()));
  std::map<std::string, std::string> seen;  // name -> "present file readable"
  // ListEntries returns true when the folder is read, calling back once per entry it keeps.
  ASSERT_TRUE(volume.ListEntries(nglPath("/"), [&](nglNativeVolume::Entry& e) {
    const nglPathStatus& s = e.Status();
    seen[std::string(e.Name(), e.NameLength())] =
        std::string(s.Present ? "present" : "missing") + (s.IsFile ? " file" : " folder") +
        (e.IsReadable() ? " readable" : "");
  }));
  // Links are reported by what they point to, a dangling one as missing, and the pipe as a
  // readable file. The backslash name and the two other odd names written above are not listed at
  // all, nor are "." and "..".
  const std::map<std::string, std::string> expected = {
      {"sub", "present folder readable"},   {"a.wav", "present file readable"},
      {"pipe", "present file readable"},    {"to-sub", "present folder readable"},
      {"to-a", "present file readable"},    {"dangling", "missing folder"},
      {"Gr\xc3\xbc\xc3\x9f" "e.wav", "present file readable"},
  };
  EXPECT_EQ(seen, expected);

  bool visited = false;
  // A missing folder and a dot-segment path both give false without calling back.
  EXPECT_FALSE(volume.ListEntries(nglPath("/missing"), [&](nglNativeVolume::Entry&) { visited = true; }));
  EXPECT_FALSE(volume.ListEntries(nglPath("/sub/.."), [&](nglNativeVolume::Entry&) { visited = true; }));
  EXPECT_FALSE(visited);
}
