/*
 * Maps paths onto a root folder and lists folders a piece at a time. Folder::Next reads raw
 * getdents64 records into its fixed buffer, walks them, skips ".", "..", names with "\" and names
 * that are not UTF-8, and hands back its one reused Entry. Entry looks up its type and readability
 * lazily, relative to the folder descriptor, keeping each answer. ListEntries runs Next to the end
 * for a callback; a caller that must pause keeps a Folder and passes a budget.
 */
#include "nglNativeVolume.h"

#include "nglUtf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

nglNativeVolume::nglNativeVolume(const nglString& name, const nglPath& rootFolder)
    : mName(name), mRoot(rootFolder) {}

nglPath nglNativeVolume::MapPath(const nglPath& path) const {
  if (HasDotSegment(path)) return nglPath();
  return mRoot + path;
}

bool nglNativeVolume::QueryPathStatus(const nglPath& path, nglPathStatus& status) const {
  status = nglPathStatus();
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) return false;
  struct stat st;
  if (::stat(full.NativePath().constData(), &st) != 0) return false;
  status.Present = true;
  status.IsFile = !S_ISDIR(st.st_mode);
  return true;
}

const nglPathStatus& nglNativeVolume::Entry::Status() {
  // mStatusKnown is set before the lookup, so a lookup that fails is also kept, as nothing
  // present.
  if (mStatusKnown) return mStatus;
  mStatusKnown = true;
  switch (mType) {
    // The type recorded in the folder spares a status call; anything that is not a folder counts
    // as a file, as in QueryPathStatus.
    case DT_DIR:
      mStatus = {true, false};
      return mStatus;
    case DT_REG:
    case DT_FIFO:
    case DT_CHR:
    case DT_BLK:
    case DT_SOCK:
      mStatus = {true, true};
      return mStatus;
    default:
      break;
  }
  // A link, or a file system that keeps no type in its folders: look, through the link, at the
  // type alone.
  struct statx sx;
  int rc = ::statx(mFolder, mName, AT_NO_AUTOMOUNT, STATX_TYPE, &sx);
  if (rc == 0 && (sx.stx_mask & STATX_TYPE)) {
    mStatus = {true, !S_ISDIR(sx.stx_mode)};
  } else if (rc != 0 && errno == ENOSYS) {
    struct stat st;
    if (::fstatat(mFolder, mName, &st, 0) == 0) mStatus = {true, !S_ISDIR(st.st_mode)};
  }
  return mStatus;
}

bool nglNativeVolume::Entry::IsReadable() {
  // -1 means not yet asked; 1 or 0 keeps the answer.
  if (mReadable < 0) mReadable = ::faccessat(mFolder, mName, R_OK, 0) == 0 ? 1 : 0;
  return mReadable == 1;
}

std::unique_ptr<nglNativeVolume::Folder> nglNativeVolume::OpenFolder(const nglPath& path) const {
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) {
    // Set here so that errno tells why on every null return; a failed open sets it itself.
    errno = ENOENT;
    return nullptr;
  }
  const int fd = ::open(full.NativePath().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<Folder>(fd);
}

nglNativeVolume::Folder::~Folder() { ::close(mFd); }

nglNativeVolume::Entry* nglNativeVolume::Folder::Next() {
  // SIZE_MAX is a budget that no folder spends; it is a local because Next takes it by reference
  // and counts it down.
  std::size_t unlimited = SIZE_MAX;
  return Next(unlimited);
}

nglNativeVolume::Entry* nglNativeVolume::Folder::Next(std::size_t& budget) {
  for (;;) {
    if (budget == 0) return nullptr;
    if (mAt >= mEnd) {
      if (mAtEnd) return nullptr;
      ssize_t n;
      // A signal that cuts the read short is no end of the folder.
      do n = ::getdents64(mFd, mBuffer, sizeof mBuffer);
      while (n < 0 && errno == EINTR);
      if (n <= 0) {
        mAtEnd = true;  // the end, or a folder that can be read no further
        return nullptr;
      }
      mAt = 0;
      mEnd = std::size_t(n);
    }
    const auto* e = reinterpret_cast<const dirent64*>(mBuffer + mAt);
    // d_reclen steps to the next record; the budget counts this record even when it is skipped
    // below.
    mAt += e->d_reclen;
    --budget;
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    const std::size_t length = std::strlen(name);
    // A "\" would read as a separator.
    if (std::memchr(name, '\\', length) || !nglIsUtf8(std::string_view(name, length))) continue;
    // Entries are looked at relative to the open folder: no walk along the whole path for each.
    mEntry = Entry(mFd, name, length, e->d_type);
    return &mEntry;
  }
}

bool nglNativeVolume::ListEntries(const nglPath& path, const std::function<void(Entry&)>& visit) const {
  const std::unique_ptr<Folder> folder = OpenFolder(path);
  if (!folder) return false;
  while (Entry* entry = folder->Next()) visit(*entry);
  return true;
}

std::unique_ptr<nglIFile> nglNativeVolume::OpenForReading(const nglPath& path) const {
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) return nullptr;
  auto file = std::make_unique<nglIFile>(full);
  if (!file->OpenNow()) return nullptr;
  return file;
}
