#include "nglFile.h"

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
