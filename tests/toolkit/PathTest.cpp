/*
 * Checks nglPath's text rules (backslashes become slashes, trailing slashes drop, and the last
 * component, extension and parent are derived), then joining, making a path relative, file-system
 * queries in a temp folder, and the temp folder taken from TEMP.
 */
#include "nglPath.h"

#include "QbTestSupport.h"

#include <gtest/gtest.h>

TEST(Path, TextRulesTable) {
  struct Case {
    const char* in;
    const char* text;
    const char* last;
    const char* ext;
    const char* parent;
  };
  // The extension is what follows the last dot of the last component only: "/a.b/c" has none,
  // "name." gives an empty one, and ".wav" counts the text after its leading dot. The root keeps
  // "/" and is its own parent.
  const Case cases[] = {
      {"C:\\Music\\kick.wav", "C:/Music/kick.wav", "kick.wav", "wav", "C:/Music"},
      {"/home/u/Desktop/", "/home/u/Desktop", "Desktop", "", "/home/u"},
      {"/home/u/Kits//", "/home/u/Kits", "Kits", "", "/home/u"},
      {"/", "/", "", "", "/"},
      {"loop.tar.WAV", "loop.tar.WAV", "loop.tar.WAV", "WAV", ""},
      {".wav", ".wav", ".wav", "wav", ""},
      {"/a/wav", "/a/wav", "wav", "", "/a"},
      {"/a.b/c", "/a.b/c", "c", "", "/a.b"},
      {"/x/name.", "/x/name.", "name.", "", "/x"},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const nglPath p(c.in);
    EXPECT_EQ(p.GetPathName(), QString::fromUtf8(c.text));
    EXPECT_EQ(p.LastComponent(), QString::fromUtf8(c.last));
    EXPECT_EQ(p.FileExtension(), QString::fromUtf8(c.ext));
    EXPECT_EQ(p.ParentFolder().GetPathName(), QString::fromUtf8(c.parent));
  }
}

TEST(Path, JoinInsertsExactlyOneSeparator) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  // Separators at the join collapse to one, so "/share/" + "/Kits/" gives "/share/Kits"; an empty
  // left side still yields a leading slash.
  const Case cases[] = {
      {"/share", "/Kits", "/share/Kits"},
      {"/share", "Kits", "/share/Kits"},
      {"/share/", "/Kits/", "/share/Kits"},
      {"/share", "/", "/share"},
      {"/", "/Kits", "/Kits"},
      {"C:\\x", "y\\z.wav", "C:/x/y/z.wav"},
      {"Funk", "kick.wav", "Funk/kick.wav"},
      {"", "kick.wav", "/kick.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " + " + c.b);
    EXPECT_EQ((nglPath(c.a) + nglPath(c.b)).GetPathName(), QString::fromUtf8(c.joined));
  }
}

TEST(Path, ToRelative) {
  const nglPath root("/s/Shared");
  EXPECT_EQ(nglPath("/s/Shared/Loop.wav").ToRelative(root), "Loop.wav");
  EXPECT_EQ(nglPath("/s/Shared/Kits/.x.wav").ToRelative(root), "Kits/.x.wav");
  // "/s/SharedOther" shares the text but not a whole component with the root, so it comes back
  // unchanged.
  EXPECT_EQ(nglPath("/s/SharedOther/a").ToRelative(root), "/s/SharedOther/a");
  EXPECT_EQ(nglPath("/a/b").ToRelative(nglPath("/")), "a/b");
}

TEST(Path, FileSystemQueries) {
  qbtest::TempDir dir;
  const nglPath base(QString::fromStdString(dir.path()));
  qbtest::WriteFile(dir / "f.wav", "abc");
  EXPECT_TRUE(base.IsPresent());
  EXPECT_FALSE(base.IsFile());
  EXPECT_TRUE((base + nglPath("f.wav")).IsFile());
  EXPECT_TRUE((base + nglPath("f.wav")).IsReadable());
  EXPECT_FALSE((base + nglPath("missing")).IsPresent());
  EXPECT_FALSE((base + nglPath("missing")).IsReadable());

  const nglPath deep = base + nglPath("a/b/c");
  // Without the flag, the missing parents a and a/b are not made, so this fails.
  EXPECT_FALSE(deep.MakeFolder(false));
  EXPECT_TRUE(deep.MakeFolder(true));
  EXPECT_TRUE(deep.IsPresent());
  // A file in the way is not a folder.
  EXPECT_FALSE((base + nglPath("f.wav/sub")).MakeFolder(true));

  const nglPath cafe = base + nglPath(QString::fromUtf8("Café"));
  EXPECT_TRUE(cafe.MakeFolder());
  // Checked through the shell, so the name on disk is tested as bytes rather than read back
  // through nglPath.
  EXPECT_TRUE(qbtest::Run("test -d " + qbtest::Quote(dir / "Café") + " && echo yes") == "yes\n");
}

TEST(Path, TempFollowsEnvironment) {
  qbtest::TempDir dir;
  const QByteArray old = qgetenv("TEMP");
  // The trailing slash in TEMP is dropped by Temp().
  qputenv("TEMP", QByteArray::fromStdString(dir.path() + "/"));
  EXPECT_EQ(nglPath::Temp().GetPathName(), QString::fromStdString(dir.path()));
  qunsetenv("TEMP");
  EXPECT_FALSE(nglPath::Temp().IsEmpty());
  // TEMP is put back only if it held a value before; an empty old value leaves it unset.
  if (!old.isEmpty()) qputenv("TEMP", old);
}
