#include "nglFile.h"

#include "nglUtf8.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstring>

#include <cerrno>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool nglIFile::OpenNow() {
  CloseNow();
  if (mPath.IsEmpty()) return false;
  // Non-blocking, so that a pipe without a writer cannot stall the caller; only regular files pass,
  // and for them the flag changes nothing, so it stays. Two calls in all: the open and the status.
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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  mPosition += done;
  return done;
}

void nglIFile::CloseNow() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
}

nglOFile::~nglOFile() {
  if (mFd >= 0) ::close(mFd);
}

bool nglOFile::OpenNow(OpenMode mode, unsigned permissions) {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  if (mPath.isEmpty()) return false;
  // No O_TRUNC: whatever stands at the name is looked at first, and only a regular file is cut.
  // O_NOFOLLOW refuses a link at the name, dangling or not; O_NONBLOCK keeps a FIFO from blocking.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (mode != OpenMode::Truncate) flags |= O_EXCL;
  // Whatever cannot be removed (a folder, another's file in a sticky folder) fails the open below.
  if (mode == OpenMode::Replace) (void)::unlink(mPath.constData());
  int fd;
  do {
    fd = ::open(mPath.constData(), flags, mode_t(permissions));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (mode == OpenMode::Truncate && st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  // A regular file never blocks, so the flag can stay.
  mFd = fd;
  return true;
}

int64_t nglOFile::WriteBlock(const void* data, int64_t count) {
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

bool nglOFile::Sync() {
  if (mFd < 0) return false;
  int rc;
  do {
    rc = ::fsync(mFd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool nglOFile::CloseNow() {
  if (mFd < 0) return false;
  const int rc = ::close(mFd);
  mFd = -1;
  // After EINTR the descriptor is gone on Linux and the data handed over; anything else may be lost.
  return rc == 0 || errno == EINTR;
}

void nglOFile::SyncFolder(const QByteArray& folder) {
  int fd;
  do {
    fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

void nglRemoveStaleFiles(const QByteArray& folder, const std::function<bool(const char* name)>& matches,
                         int64_t ageSeconds) {
  // Every step is relative to the one folder descriptor, so a folder renamed or replaced by a link
  // meanwhile cannot redirect the removals.
  const int fd = ::open(folder.isEmpty() ? "." : folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  const time_t before = ::time(nullptr) - time_t(ageSeconds);
  while (const dirent* e = ::readdir(dir)) {
    if (!matches(e->d_name)) continue;
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (st.st_mtime < before) (void)::unlinkat(fd, e->d_name, 0);
  }
  ::closedir(dir);  // closes fd as well
}

namespace {

constexpr int kMaxNameBytes = 255;
const char kPartEnd[] = ".part";

// The bytes of a target's name that a part file's name keeps at most.
int NameRoom(const nglPartFileForm& form) {
  return kMaxNameBytes - 2 - form.randomLength - int(sizeof kPartEnd - 1);
}

}  // namespace

QByteArray nglPartFileName(const nglPartFileForm& form, const QByteArray& targetName) {
  QByteArray name = targetName;
  const int room = NameRoom(form);
  if (name.size() > room) {
    int cut = room;
    while (cut > 0 && (uchar(name.at(cut)) & 0xC0) == 0x80) --cut;  // a character's inner byte
    name.truncate(cut);
  }
  const int letters = int(std::strlen(form.letters));
  QByteArray random;
  for (int i = 0; i < form.randomLength; ++i) random += form.letters[QRandomGenerator::global()->bounded(letters)];
  return "." + name + "." + random + kPartEnd;
}

bool nglIsPartFileName(const nglPartFileForm& form, const char* entry) {
  const QByteArray name(entry);
  const int tail = 1 + form.randomLength + int(sizeof kPartEnd - 1);
  if (name.size() < 1 + 1 + tail || !name.startsWith('.') || !name.endsWith(kPartEnd)) return false;
  const int dot = int(name.size()) - tail;
  if (name.at(dot) != '.') return false;
  const char* random = name.constData() + dot + 1;
  if (!std::all_of(random, random + form.randomLength, [&](char c) { return c && std::strchr(form.letters, c); }))
    return false;
  const QByteArray target = name.mid(1, dot - 1);
  const int room = NameRoom(form);
  if (target.size() > room) return false;
  if (target.endsWith(form.targetSuffix)) return true;
  // A name cut to its room ends at most three bytes short of it, before a whole character.
  return target.size() >= room - 3 && nglIsUtf8(std::string_view(target.constData(), std::size_t(target.size())));
}

void nglRemoveStalePartFiles(const nglPartFileForm& form, const QByteArray& folder, int64_t ageSeconds) {
  nglRemoveStaleFiles(folder, [&form](const char* name) { return nglIsPartFileName(form, name); }, ageSeconds);
}
