#include "nglIOFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {

// ".<name>.<6 letters>.part".
const nglPartFileForm kUploadPart{6, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", ""};

}  // namespace

void nglIOFile::RemoveLeftovers(const QByteArray& folder, int64_t ageSeconds) {
  nglRemoveStalePartFiles(kUploadPart, folder, ageSeconds);
}

nglIOFile::nglIOFile(QByteArray tempPath, QByteArray targetPath, QByteArray folder)
    : mFile(tempPath), mTempPath(std::move(tempPath)), mTargetPath(std::move(targetPath)), mFolder(std::move(folder)) {}

void nglIOFile::TakeOwnerAndMode(const struct stat& target) {
  const int fd = mFile.Descriptor();
  // Owner and group where the process may give them (root may; others only a group of their own),
  // then the permission bits, never set-user-ID, set-group-ID or sticky: uploaded bytes must not
  // become a program that runs with another's rights.
  if (::fchown(fd, target.st_uid, target.st_gid) != 0) (void)::fchown(fd, uid_t(-1), target.st_gid);
  (void)::fchmod(fd, target.st_mode & 0777);
}

std::unique_ptr<nglIOFile> nglIOFile::Create(const QByteArray& targetPath) {
  if (targetPath.isEmpty()) return nullptr;
  // An existing target must be a regular file that this process could open for writing: a
  // write-protected file stays as it is, as an open with truncation would have left it.
  struct stat target;
  const bool replaces = ::stat(targetPath.constData(), &target) == 0;
  if (replaces && (!S_ISREG(target.st_mode) || ::access(targetPath.constData(), W_OK) != 0)) return nullptr;
  const int slash = targetPath.lastIndexOf('/');
  const QByteArray folder = targetPath.left(slash + 1);
  const QByteArray name = targetPath.mid(slash + 1);
  if (name.isEmpty()) return nullptr;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = folder + nglPartFileName(kUploadPart, name);
    std::unique_ptr<nglIOFile> file(new nglIOFile(temp, targetPath, folder));
    // Made readable by its owner alone until it has the target's owner and permission bits, so
    // that no one else reads the new content of a file they could not read before.
    if (file->mFile.OpenNow(nglOFile::OpenMode::CreateNew, replaces ? 0600 : 0666)) {
      if (replaces) file->TakeOwnerAndMode(target);
      return file;
    }
    const int error = errno;
    file->mCommitted = true;  // nothing was created: what stands at the name is not ours to remove
    if (error != EEXIST) return nullptr;
  }
  return nullptr;
}

nglIOFile::~nglIOFile() {
  if (mCommitted) return;
  (void)mFile.CloseNow();
  ::unlink(mTempPath.constData());
}

bool nglIOFile::Commit() {
  if (mCommitted) return true;
  if (!mFile.IsOpen()) return false;
  // The data is on the disk before the name points at it, so that a power loss never leaves an
  // empty or partial file in the target's place. A sync or close that fails may have lost written
  // data: the target then stays as it was.
  if (!mFile.Sync() || !mFile.CloseNow()) return false;
  if (::rename(mTempPath.constData(), mTargetPath.constData()) != 0) return false;
  mCommitted = true;
  // And the new name itself is on the disk. The file is in place whatever this answers.
  nglOFile::SyncFolder(mFolder);
  return true;
}
