#include "nglIOFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace {

constexpr int kSuffixLength = 6;
const char kPartEnd[] = ".part";

// Six letters that make the temporary name unique among concurrent uploads of one target.
QByteArray UniqueSuffix() {
  static std::atomic<uint64_t> counter{std::random_device{}()};
  uint64_t v = counter.fetch_add(0x9e3779b97f4a7c15ULL) ^ (uint64_t(::getpid()) << 32);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray s;
  for (int i = 0; i < kSuffixLength; ++i) {
    s.append(kLetters[v % 62]);
    v /= 62;
  }
  return s;
}


bool IsSuffixLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// "." + a name + "." + six letters + ".part", as Create makes them.
bool IsPartName(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t tail = 1 + kSuffixLength + (sizeof kPartEnd - 1);
  if (name[0] != '.' || length < 1 + 1 + tail) return false;
  const char* t = name + length - tail;
  if (t[0] != '.' || std::memcmp(t + 1 + kSuffixLength, kPartEnd, sizeof kPartEnd - 1) != 0) return false;
  for (int i = 1; i <= kSuffixLength; ++i)
    if (!IsSuffixLetter(t[i])) return false;
  return true;
}

}  // namespace

void nglIOFile::RemoveLeftovers(const QByteArray& folder, int64_t ageSeconds) {
  nglRemoveStaleFiles(folder, IsPartName, ageSeconds);
}

nglIOFile::nglIOFile(QByteArray tempPath, QByteArray targetPath, QByteArray folder)
    : mFile(tempPath), mTempPath(std::move(tempPath)), mTargetPath(std::move(targetPath)), mFolder(std::move(folder)) {}

void nglIOFile::TakeOwnerAndMode(const struct stat& target) {
  const int fd = mFile.Descriptor();
  // Owner and group where the process may give them (root may; others only a group of their own),
  // then the permission bits, never set-user-ID, set-group-ID or sticky: uploaded bytes must not
  // become a program that runs with another's rights.
  if (::fchown(fd, target.st_uid, target.st_gid) != 0) (void)::fchown(fd, uid_t(-1), target.st_gid);
  (void)::fchmod(fd, target.st_mode & 0777);
}

std::unique_ptr<nglIOFile> nglIOFile::Create(const QByteArray& targetPath) {
  if (targetPath.isEmpty()) return nullptr;
  // An existing target must be a regular file that this process could open for writing: a
  // write-protected file stays as it is, as an open with truncation would have left it.
  struct stat target;
  const bool replaces = ::stat(targetPath.constData(), &target) == 0;
  if (replaces && (!S_ISREG(target.st_mode) || ::access(targetPath.constData(), W_OK) != 0)) return nullptr;
  const int slash = targetPath.lastIndexOf('/');
  const QByteArray folder = targetPath.left(slash + 1);
  QByteArray name = targetPath.mid(slash + 1);
  if (name.isEmpty()) return nullptr;
  // Keep the temporary name within the file system's name limit; cut on a UTF-8 boundary.
  if (name.size() > 200) {
    int cut = 200;
    while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80) --cut;
    name.truncate(cut);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = folder + '.' + name + '.' + UniqueSuffix() + kPartEnd;
    std::unique_ptr<nglIOFile> file(new nglIOFile(temp, targetPath, folder));
    // Made readable by its owner alone until it has the target's owner and permission bits, so
    // that no one else reads the new content of a file they could not read before.
    if (file->mFile.OpenNow(nglOFile::OpenMode::CreateNew, replaces ? 0600 : 0666)) {
      if (replaces) file->TakeOwnerAndMode(target);
      return file;
    }
    const int error = errno;
    file->mCommitted = true;  // nothing was created: what stands at the name is not ours to remove
    if (error != EEXIST) return nullptr;
  }
  return nullptr;
}

nglIOFile::~nglIOFile() {
  if (mCommitted) return;
  (void)mFile.CloseNow();
  ::unlink(mTempPath.constData());
}

bool nglIOFile::Commit() {
  if (mCommitted) return true;
  if (!mFile.IsOpen()) return false;
  // The data is on the disk before the name points at it, so that a power loss never leaves an
  // empty or partial file in the target's place. A sync or close that fails may have lost written
  // data: the target then stays as it was.
  if (!mFile.Sync() || !mFile.CloseNow()) return false;
  if (::rename(mTempPath.constData(), mTargetPath.constData()) != 0) return false;
  mCommitted = true;
  // And the new name itself is on the disk. The file is in place whatever this answers.
  nglOFile::SyncFolder(mFolder);
  return true;
}
