/*
 * Opens, reads and closes the input file over a raw descriptor, keeping the size taken at opening
 * and the read position that BytesLeft works from.
 */
#include "nglFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool nglIFile::OpenNow() {
  // Any descriptor still open is released first, so reopening starts again at position 0.
  CloseNow();
  if (mPath.IsEmpty()) return false;
  // Non-blocking, so that a pipe without a writer cannot stall the caller; only regular files pass.
  int fd;
  do {
    fd = ::open(mPath.NativePath().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  mFd = fd;
  mSize = int64_t(st.st_size);
  mPosition = 0;
  return true;
}

int64_t nglIFile::ReadBlock(void* buffer, int64_t count) {
  if (mFd < 0) return 0;
  char* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(mFd, p + done, std::size_t(count - done));
    // EINTR retries; end of file (0) or any other error stops with the bytes read so far, which
    // still advance the position.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  mPosition += done;
  return done;
}

bool nglIFile::IsSameFileAs(const nglPath& path) const {
  struct stat open, named;
  // lstat, not stat: a symbolic link to the open file has its own inode, so it compares false.
  return mFd >= 0 && ::fstat(mFd, &open) == 0 && ::lstat(path.NativePath().constData(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

void nglIFile::CloseNow() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}
