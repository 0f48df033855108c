#pragma once
// The file of a running upload, over the toolkit's output stream: a write comes from the caller's
// bytes, with no buffer of its own.
#include "nglFile.h"

#include <QByteArray>

#include <sys/stat.h>

#include <cstdint>
#include <memory>

// An upload's file. The bytes go to a temporary file beside the target, named with a leading "."
// so that it stays out of the Shared folder's root listing; Commit renames it over the target.
// Destroyed without a successful Commit, it removes the temporary file and leaves the target as
// it was.
class nglIOFile {
 public:
  // Null when the target is a folder, is not a regular file, is a file this process could not
  // open for writing, or when the temporary file cannot be created (its folder is missing or not
  // writable); nothing is created then. When a file is replaced, the new one gets its permission
  // bits, and its owner and group where the process may set them.
  static std::unique_ptr<nglIOFile> Create(const QByteArray& targetPath);
  ~nglIOFile();
  nglIOFile(const nglIOFile&) = delete;
  nglIOFile& operator=(const nglIOFile&) = delete;

  // Writes `count` bytes; returns how many were written, fewer on a write error (a full disk).
  [[nodiscard]] int64_t WriteBlock(const void* data, int64_t count) { return mFile.WriteBlock(data, count); }
  // Puts the file on the disk, closes it and puts it in the target's place. False when that fails;
  // the target is then untouched and the temporary file removed.
  [[nodiscard]] bool Commit();

  const QByteArray& TemporaryPath() const { return mTempPath; }

  // Removes from `folder` itself (not its sub-folders) the temporary files of this class's naming
  // that have not changed for more than `ageSeconds`: what a killed process left behind.
  static void RemoveLeftovers(const QByteArray& folder, int64_t ageSeconds);

 private:
  nglIOFile(QByteArray tempPath, QByteArray targetPath, QByteArray folder);
  void TakeOwnerAndMode(const struct stat& target);
  nglOFile mFile;
  QByteArray mTempPath;
  QByteArray mTargetPath;
  QByteArray mFolder;  // the target's folder, with its "/"; empty for the working folder
  bool mCommitted = false;
};
