#pragma once
// File streams of the running transfers, straight over POSIX descriptors: a read goes into the
// caller's buffer and a write comes from the caller's bytes, with no buffer of their own.
#include <QByteArray>
#include <cstdint>
#include <memory>

// A regular file open for reading from its start.
class nglIFile {
 public:
  // Null when the path cannot be opened for reading or is not a regular file (a folder, a pipe).
  static std::unique_ptr<nglIFile> Open(const QByteArray& nativePath);
  ~nglIFile();
  nglIFile(const nglIFile&) = delete;
  nglIFile& operator=(const nglIFile&) = delete;

  // Bytes from the position to the end of the file, as it was when opened.
  int64_t BytesLeft() const { return mSize - mPosition; }
  // Reads up to `count` bytes; fewer only at the end of the file or on a read error.
  int64_t ReadBlock(void* buffer, int64_t count);

 private:
  nglIFile(int fd, int64_t size) : mFd(fd), mSize(size) {}
  int mFd;
  int64_t mSize;
  int64_t mPosition = 0;
};

// An upload's file. The bytes go to a temporary file beside the target, named with a leading "."
// so that it stays out of the Shared folder's root listing; Commit renames it over the target.
// Destroyed without a successful Commit, it removes the temporary file and leaves the target as
// it was.
class nglIOFile {
 public:
  // Null when the target is a folder or the temporary file cannot be created (its folder is
  // missing, no access); nothing is created then.
  static std::unique_ptr<nglIOFile> Create(const QByteArray& targetPath);
  ~nglIOFile();
  nglIOFile(const nglIOFile&) = delete;
  nglIOFile& operator=(const nglIOFile&) = delete;

  // Writes `count` bytes; returns how many were written, fewer on a write error (a full disk).
  int64_t WriteBlock(const void* data, int64_t count);
  // Closes the file and puts it in the target's place. False when that fails; the target is then
  // untouched and the temporary file removed.
  bool Commit();

  const QByteArray& TemporaryPath() const { return mTempPath; }

 private:
  nglIOFile(int fd, QByteArray tempPath, QByteArray targetPath);
  int mFd;
  QByteArray mTempPath;
  QByteArray mTargetPath;
  bool mCommitted = false;
};
