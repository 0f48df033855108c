#pragma once
// The kit builder's output files, created or truncated. Failures are reported by result, never thrown.
#include "nglFile.h"
#include "nglPath.h"

#include <cstddef>
#include <cstdint>

namespace qb {

// Every file is streamed through one buffer of this size.
constexpr std::size_t kKitBlockSize = 8192;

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

// Copies what is left of `in` into `out` in blocks of the kit's buffer size; false when a read or a
// write failed or came up short.
bool CopyAll(nglIFile& in, KitOutFile& out);

}  // namespace qb
