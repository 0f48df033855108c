#pragma once
// Full disks for real: small tmpfs mounts in a mount namespace of the test's own.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace qbtest {

// The calling thread (and what it runs) in a mount namespace of its own, so that the mounts below
// are seen by nothing else and go with it. False, with the reason, where the system does not allow
// it.
inline bool PrivateMounts(std::string* why) {
  static int state = 0;
  static std::string reason;
  if (state == 0) {
    state = -1;
    if (::geteuid() != 0)
      reason = "needs root (mounts a small tmpfs for a full disk)";
    else if (::unshare(CLONE_NEWNS) != 0)
      reason = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      reason = std::string("making / private: ") + std::strerror(errno);
    else
      state = 1;
  }
  *why = reason;
  return state == 1;
}

// A small tmpfs over a folder (made when missing) while it lives, whose free space can be cut to a
// number of pages by a hidden filler file.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir, const char* size = "2m") : mDir(dir) {
    ::mkdir(dir.c_str(), 0755);
    mOk = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("mode=0755,size=") + size).c_str()) == 0;
    if (!mOk) mWhy = std::string("mount tmpfs: ") + std::strerror(errno);
  }
  ~SmallDisk() {
    if (mOk) ::umount2(mDir.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mOk; }
  const std::string& why() const { return mWhy; }
  std::string FillerPath() const { return mDir + "/.filler"; }
  static long Page() { return ::sysconf(_SC_PAGESIZE); }

  // The filler takes all but `pages` pages.
  bool LeaveFree(long pages) {
    const long free = FreePages();
    if (free < pages) return false;
    const int fd = ::open(FillerPath().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const std::string page(std::size_t(Page()), 'f');
    bool ok = fd >= 0;
    for (long i = 0; ok && i < free - pages; ++i) ok = ::write(fd, page.data(), page.size()) == ssize_t(page.size());
    if (fd >= 0) ::close(fd);
    return ok && FreePages() == pages;
  }
  bool FillUp() { return LeaveFree(0); }

 private:
  long FreePages() const {
    struct statvfs st;
    if (::statvfs(mDir.c_str(), &st) != 0) return -1;
    return long(st.f_bavail * st.f_frsize / uint64_t(Page()));
  }

  std::string mDir;
  bool mOk = false;
  std::string mWhy;
};

}  // namespace qbtest
