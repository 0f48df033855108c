#include "nglIOFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <utility>

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Six letters that make the temporary name unique among concurrent uploads of one target.
QByteArray UniqueSuffix() {
  static std::atomic<uint64_t> counter{std::random_device{}()};
  uint64_t v = counter.fetch_add(0x9e3779b97f4a7c15ULL) ^ (uint64_t(::getpid()) << 32);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray s;
  for (int i = 0; i < 6; ++i) {
    s.append(kLetters[v % 62]);
    v /= 62;
  }
  return s;
}

}  // namespace

nglIOFile::nglIOFile(int fd, QByteArray tempPath, QByteArray targetPath)
    : mFd(fd), mTempPath(std::move(tempPath)), mTargetPath(std::move(targetPath)) {}

std::unique_ptr<nglIOFile> nglIOFile::Create(const QByteArray& targetPath) {
  struct stat st;
  if (targetPath.isEmpty() || (::stat(targetPath.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
    return nullptr;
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
    const QByteArray temp = folder + '.' + name + '.' + UniqueSuffix() + ".part";
    const int fd = OpenRetrying(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) return std::unique_ptr<nglIOFile>(new nglIOFile(fd, temp, targetPath));
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

nglIOFile::~nglIOFile() {
  if (mFd >= 0) ::close(mFd);
  if (!mCommitted) ::unlink(mTempPath.constData());
}

int64_t nglIOFile::WriteBlock(const void* data, int64_t count) {
  if (mFd < 0) return 0;
  const char* p = static_cast<const char*>(data);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(mFd, p + done, std::size_t(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

bool nglIOFile::Commit() {
  if (mCommitted) return true;
  if (mFd < 0) return false;
  const int rc = ::close(mFd);
  mFd = -1;
  // A close that fails may have lost written data: the target then stays as it was.
  if (rc != 0 && errno != EINTR) return false;
  if (::rename(mTempPath.constData(), mTargetPath.constData()) != 0) return false;
  mCommitted = true;
  return true;
}
