#pragma once
// Input and output file streams straight over a POSIX descriptor: reads go into the caller's buffer
// and writes come from it, with no buffer of their own.
#include "nglPath.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <utility>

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
  void CloseNow();

 private:
  nglPath mPath;
  int mFd = -1;
  int64_t mSize = 0;
  int64_t mPosition = 0;
};

// An output file stream. Opening never follows a symbolic link at the name, never blocks on a FIFO
// planted there, and only ever writes into a regular file. Every write, the flush and the close
// report failure, so that a full disk is never taken for success.
class nglOFile {
 public:
  enum class OpenMode {
    Truncate,   // create the file, or cut an existing regular file to nothing
    CreateNew,  // create the file; fail when anything stands at the name
    // remove what stands at the name (not a folder), then create the file as CreateNew: a file that
    // someone else put there, or kept open, is never written into
    Replace,
  };

  explicit nglOFile(const nglPath& path) : mPath(path.NativePath()) {}
  explicit nglOFile(QByteArray nativePath) : mPath(std::move(nativePath)) {}
  // Closes without a word: call CloseNow to learn whether the close lost data.
  ~nglOFile();
  nglOFile(const nglOFile&) = delete;
  nglOFile& operator=(const nglOFile&) = delete;

  // `permissions` are those of a file it creates, less the process's umask.
  [[nodiscard]] bool OpenNow(OpenMode mode = OpenMode::Truncate, unsigned permissions = 0666);
  bool IsOpen() const { return mFd >= 0; }
  // Writes `count` bytes; returns how many were written, fewer on an error (a full disk).
  [[nodiscard]] int64_t WriteBlock(const void* data, int64_t count);
  // All `count` bytes, or false.
  [[nodiscard]] bool Write(const void* data, int64_t count) { return WriteBlock(data, count) == count; }
  // Puts what was written on the disk itself.
  [[nodiscard]] bool Sync();
  // False when the file was not open or the close reported an error, which may mean lost data.
  [[nodiscard]] bool CloseNow();
  int Descriptor() const { return mFd; }
  const QByteArray& NativePath() const { return mPath; }

  // After a rename into `folder`: puts the new name itself on the disk, so that it survives a power
  // loss. A file system that cannot flush a folder is left as it is.
  static void SyncFolder(const QByteArray& folder);

 private:
  QByteArray mPath;
  int mFd = -1;
};

// Removes from `folder` itself (not its sub-folders; the working folder when empty) the regular
// files whose names `matches` accepts and that have not changed for more than `ageSeconds`: the
// temporary files a killed run left behind. Links and other kinds of entry are never followed nor
// removed.
void nglRemoveStaleFiles(const QByteArray& folder, const std::function<bool(const char* name)>& matches,
                         int64_t ageSeconds);

// Part files: a file is written under a hidden name of its own beside its target and takes the
// target's name only once complete, so that a failure never costs the file that was there and no
// one reads a half-written one. The name is "." + the target's name + "." + random letters +
// ".part"; the target's name is cut, never inside a UTF-8 character, so that the whole name stays
// within the file system's 255 bytes. Each writer has a form of its own, so that the names of one
// never pass for another's.
struct nglPartFileForm {
  int randomLength;          // letters in the random part
  const char* letters;       // the letters it takes them from
  const char* targetSuffix;  // what every target's name ends with (its extension), or ""
};

// A fresh part file name for the target named `targetName` (bytes of a file name, no folder).
QByteArray nglPartFileName(const nglPartFileForm& form, const QByteArray& targetName);
// Exactly the names that nglPartFileName gives in this form.
bool nglIsPartFileName(const nglPartFileForm& form, const char* name);
// Removes from `folder` itself the part files of this form that no writer still works on: those
// unchanged for more than `ageSeconds`, left by a run that was killed (nglRemoveStaleFiles).
void nglRemoveStalePartFiles(const nglPartFileForm& form, const QByteArray& folder, int64_t ageSeconds);
