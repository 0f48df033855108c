#include "KitFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qb {

static QByteArray Bytes(const nglPath& path) { return path.NativePath(); }

bool KitOutFile::OpenNow() {
  CloseNow();
  if (mPath.IsEmpty()) return false;
  // No O_TRUNC here: whatever sits at the name is checked first, and only a regular file is cut.
  // O_NOFOLLOW refuses a link at the name, dangling or not; O_NONBLOCK keeps a planted FIFO from
  // blocking the open.
  const int fd = ::open(Bytes(mPath).constData(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  mFd = fd;
  return true;
}

bool KitOutFile::Write(const void* data, std::size_t size) {
  if (mFd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(mFd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

void KitOutFile::CloseNow() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

bool KitInFile::OpenNow() {
  CloseNow();
  if (mPath.IsEmpty()) return false;
  // O_NONBLOCK: a FIFO named as a sample must not hang the window; it has no size, so nothing of
  // it is read.
  const int fd = ::open(Bytes(mPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  mFd = fd;
  mSize = S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
  mRead = 0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

std::size_t KitInFile::ReadBlock(void* buffer, std::size_t size) {
  if (mFd < 0) return 0;
  for (;;) {
    const ssize_t n = ::read(mFd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    mRead += n;
    return std::size_t(n);
  }
}

bool KitInFile::IsSameFileAs(const nglPath& path) const {
  struct stat open, named;
  return mFd >= 0 && ::fstat(mFd, &open) == 0 && ::lstat(Bytes(path).constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool KitInFile::CopyAllTo(KitOutFile& out) {
  char buffer[kBlockSize];
  while (BytesLeft() > 0) {
    const std::size_t n = ReadBlock(buffer, sizeof buffer);
    if (n == 0) return false;
    if (!out.Write(buffer, n)) return false;
  }
  return true;
}

void KitInFile::CloseNow() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

}  // namespace qb
