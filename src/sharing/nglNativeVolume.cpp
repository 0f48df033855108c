/*
 * Maps request paths onto a root folder and answers three questions about them: whether a path
 * names something and whether it is a folder, what a folder holds, and a read stream over a
 * regular file. Each of the three goes through MapPath first, so a path with a "." or ".."
 * component maps to an empty path and the call fails before touching the file system. A listing
 * opens the folder once and looks at each entry relative to its descriptor.
 */
#include "nglNativeVolume.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <utility>

bool HasDotSegment(const nglPath& path) {
  // Splits on "/" alone, and the empty parts that a leading or doubled "/" gives are not dot
  // segments.
  const QStringList parts = path.GetPathName().split(QLatin1Char('/'));
  for (const QString& part : parts)
    if (part == QLatin1String(".") || part == QLatin1String("..")) return true;
  return false;
}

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

bool nglNativeVolume::ListEntries(const nglPath& path, std::list<Entry>& entries) const {
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) return false;
  DIR* dir = ::opendir(full.NativePath().constData());
  if (!dir) return false;
  const int fd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // A "\" in a name would read as a separator: such an entry could be neither named nor fetched.
    if (std::strchr(e->d_name, '\\')) continue;
    Entry entry;
    entry.path = full + nglPath(QFile::decodeName(e->d_name));
    // Looked at relative to the open folder: no walk along the whole path for each entry.
    struct stat st;
    // An entry whose status cannot be read, such as a dangling link, is still listed, with Present
    // and readable left false.
    if (::fstatat(fd, e->d_name, &st, 0) == 0) {
      entry.status.Present = true;
      entry.status.IsFile = !S_ISDIR(st.st_mode);
      entry.readable = ::faccessat(fd, e->d_name, R_OK, 0) == 0;
    }
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

std::unique_ptr<nglIFile> nglNativeVolume::OpenForReading(const nglPath& path) const {
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) return nullptr;
  auto file = std::make_unique<nglIFile>(full);
  if (!file->OpenNow()) return nullptr;
  return file;
}
