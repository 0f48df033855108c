#pragma once
// The file of a running upload, over the toolkit's output stream: a write comes from the caller's
// bytes, with no buffer of its own.
#include "nglFile.h"

#include <QByteArray>
#include <cstdint>
#include <memory>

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
  [[nodiscard]] int64_t WriteBlock(const void* data, int64_t count) { return mFile.WriteBlock(data, count); }
  // Closes the file and puts it in the target's place. False when that fails; the target is then
  // untouched and the temporary file removed.
  [[nodiscard]] bool Commit();

  const QByteArray& TemporaryPath() const { return mTempPath; }

 private:
  nglIOFile(QByteArray tempPath, QByteArray targetPath);
  nglOFile mFile;
  QByteArray mTempPath;
  QByteArray mTargetPath;
  bool mCommitted = false;
};
