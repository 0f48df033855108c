#include "nglNativeVolume.h"

#include <QFile>
#include <QStringList>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

bool HasDotSegment(const nglPath& path) {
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

bool nglNativeVolume::ListEntries(const nglPath& path, std::list<nglPath>& entries) const {
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) return false;
  DIR* dir = ::opendir(full.NativePath().constData());
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    entries.push_back(full + nglPath(QFile::decodeName(e->d_name)));
  }
  ::closedir(dir);
  return true;
}

std::unique_ptr<nglIFile> nglNativeVolume::OpenForReading(const nglPath& path) const {
  const nglPath full = MapPath(path);
  if (full.IsEmpty()) return nullptr;
  return nglIFile::Open(full.NativePath());
}
