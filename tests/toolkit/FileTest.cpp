#include "nglFile.h"
#include "nglUtf8.h"

#include "QbTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

void Age(const std::string& path, long seconds) {
  const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Only stale regular files of matching names in the folder itself go: never a fresh one, another
// name, a folder, a link (nor what it points to), or a file in a sub-folder.
TEST(StaleFiles, OnlyStaleMatchingRegularFilesOfTheFolderGo) {
  qbtest::TempDir dir;
  const std::string folder = dir / "parts";
  const std::string outside = dir / "outside.part";
  ::mkdir(folder.c_str(), 0755);
  ::mkdir((folder + "/sub").c_str(), 0755);
  ::mkdir((folder + "/folder.part").c_str(), 0755);
  for (const char* name : {"old.part", "new.part", "old.keep", "sub/old.part"})
    qbtest::WriteFile(folder + "/" + name, "x");
  qbtest::WriteFile(outside, "x");
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/link.part").c_str()), 0);
  for (const char* name : {"old.part", "old.keep", "sub/old.part", "folder.part", "link.part"})
    Age(folder + "/" + name, 200);
  Age(outside, 200);
  Age(folder + "/new.part", 30);

  const auto isPart = [](const char* name) {
    const std::size_t n = std::strlen(name);
    return n > 5 && std::strcmp(name + n - 5, ".part") == 0;
  };
  nglRemoveStaleFiles(QByteArray::fromStdString(folder), isPart, 120);
  EXPECT_FALSE(Exists(folder + "/old.part"));
  for (const char* name : {"new.part", "old.keep", "sub/old.part", "folder.part", "link.part"})
    EXPECT_TRUE(Exists(folder + "/" + name)) << name;
  EXPECT_TRUE(Exists(outside));

  nglRemoveStaleFiles(QByteArray::fromStdString(dir / "missing"), isPart, 0);  // nothing to do, no harm
}

// Part file names stay within 255 bytes, are never cut inside a character, are recognised by their
// own form and never by another's.
TEST(PartFileNames, OneFormEachWithinTheNameLimit) {
  const nglPartFileForm kit{8, "abcdefghijklmnopqrstuvwxyz0123456789", ".zvkz"};
  const nglPartFileForm upload{6, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", ""};
  const QByteArray e = QString::fromUtf8("\xC3\xA9").toUtf8();
  for (const QByteArray& target : {QByteArray("Funk.zvkz"), e.repeated(126) + ".zvkz", "a" + e.repeated(126) + ".zvkz",
                                   QByteArray(250, 'x') + ".zvkz"}) {
    SCOPED_TRACE(target.size());
    const QByteArray kitPart = nglPartFileName(kit, target);
    const QByteArray uploadPart = nglPartFileName(upload, target);
    for (const QByteArray& part : {kitPart, uploadPart}) {
      EXPECT_LE(part.size(), 255);
      EXPECT_TRUE(part.startsWith('.') && part.endsWith(".part")) << part.constData();
      EXPECT_TRUE(nglIsUtf8(std::string_view(part.constData(), std::size_t(part.size()))));
    }
    EXPECT_TRUE(nglIsPartFileName(kit, kitPart.constData()));
    EXPECT_FALSE(nglIsPartFileName(upload, kitPart.constData()));
    EXPECT_TRUE(nglIsPartFileName(upload, uploadPart.constData()));
    EXPECT_FALSE(nglIsPartFileName(kit, uploadPart.constData()));
  }
  // The kit's form is "<name>.zvkz" only; two parts of a name are not one.
  EXPECT_FALSE(nglIsPartFileName(kit, ".song.wav.abcd1234.part"));
  EXPECT_FALSE(nglIsPartFileName(kit, ".Funk.zvkz.abcd123.part"));
  EXPECT_FALSE(nglIsPartFileName(kit, ".Funk.zvkz.ABCD1234.part"));
  EXPECT_FALSE(nglIsPartFileName(kit, "Funk.zvkz.abcd1234.part"));
  EXPECT_TRUE(nglIsPartFileName(kit, "..zvkz.abcd1234.part"));
}
