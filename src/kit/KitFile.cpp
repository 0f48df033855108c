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

bool CopyAll(nglIFile& in, KitOutFile& out) {
  char buffer[kKitBlockSize];
  while (in.BytesLeft() > 0) {
    const int64_t n = in.ReadBlock(buffer, int64_t(sizeof buffer));
    if (n <= 0 || !out.Write(buffer, std::size_t(n))) return false;
  }
  return true;
}

}  // namespace qb
