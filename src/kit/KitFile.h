#pragma once
// Plain file streams for the kit builder: an output file that is created or truncated, and an input
// file read in blocks. Failures are reported by result, never thrown.
#include "nglPath.h"

#include <cstddef>
#include <cstdint>

namespace qb {

// A file in the temporary folder, which other users may share: opening never follows a symbolic
// link planted at the name and only ever truncates a regular file.
class KitOutFile {
 public:
  explicit KitOutFile(const nglPath& path) : mPath(path) {}
  ~KitOutFile() { CloseNow(); }
  KitOutFile(const KitOutFile&) = delete;
  KitOutFile& operator=(const KitOutFile&) = delete;

  bool OpenNow();
  // All bytes or false.
  bool Write(const void* data, std::size_t size);
  void CloseNow();

 private:
  nglPath mPath;
  int mFd = -1;
};

class KitInFile {
 public:
  static constexpr std::size_t kBlockSize = 8192;

  explicit KitInFile(const nglPath& path) : mPath(path) {}
  ~KitInFile() { CloseNow(); }
  KitInFile(const KitInFile&) = delete;
  KitInFile& operator=(const KitInFile&) = delete;

  // Fails for a folder, as a file stream cannot be opened on one.
  bool OpenNow();
  // Bytes of the file's size (taken at opening) not yet read.
  int64_t BytesLeft() const { return mSize > mRead ? mSize - mRead : 0; }
  // Up to `size` bytes; 0 at the end or on a read error.
  std::size_t ReadBlock(void* buffer, std::size_t size);
  // True when `path` names the very file that is open (not through a link).
  bool IsSameFileAs(const nglPath& path) const;
  // Copies what is left into `out`; false when a read or a write failed.
  bool CopyAllTo(KitOutFile& out);
  void CloseNow();

 private:
  nglPath mPath;
  int mFd = -1;
  int64_t mSize = 0;
  int64_t mRead = 0;
};

}  // namespace qb
