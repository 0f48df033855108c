#pragma once
// An input file stream straight over a POSIX descriptor: reads go into the caller's buffer, with no
// buffer of its own.
#include "nglPath.h"

#include <cstdint>

class nglIFile {
 public:
  explicit nglIFile(const nglPath& path) : mPath(path) {}
  ~nglIFile() { CloseNow(); }
  nglIFile(const nglIFile&) = delete;
  nglIFile& operator=(const nglIFile&) = delete;

  // Opens a regular file from its start; false for anything else (a folder, a pipe, a device).
  bool OpenNow();
  bool IsOpen() const { return mFd >= 0; }
  // Bytes from the position to the end of the file, as it was when opened.
  int64_t BytesLeft() const { return mSize > mPosition ? mSize - mPosition : 0; }
  // Reads up to `count` bytes; fewer only at the end of the file or on a read error.
  int64_t ReadBlock(void* buffer, int64_t count);
  // True when `path` names the very file that is open (not through a link).
  bool IsSameFileAs(const nglPath& path) const;
  void CloseNow();

 private:
  nglPath mPath;
  int mFd = -1;
  int64_t mSize = 0;
  int64_t mPosition = 0;
};
