#include "nglIOFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <utility>

namespace {

// Six letters that make the temporary name unique among concurrent uploads of one target.
QByteArray UniqueSuffix() {
  static std::atomic<uint64_t> counter{std::random_device{}()};
  uint64_t v = counter.fetch_add(0x9e3779b97f4a7c15ULL) ^ (uint64_t(::getpid()) << 32);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QByteArray s;
  for (int i = 0; i < 6; ++i) {
    s.append(kLetters[v % 62]);
    v /= 62;
  }
  return s;
}

}  // namespace

nglIOFile::nglIOFile(QByteArray tempPath, QByteArray targetPath)
    : mFile(tempPath), mTempPath(std::move(tempPath)), mTargetPath(std::move(targetPath)) {}

std::unique_ptr<nglIOFile> nglIOFile::Create(const QByteArray& targetPath) {
  struct stat st;
  if (targetPath.isEmpty() || (::stat(targetPath.constData(), &st) == 0 && S_ISDIR(st.st_mode)))
    return nullptr;
  const int slash = targetPath.lastIndexOf('/');
  const QByteArray folder = targetPath.left(slash + 1);
  QByteArray name = targetPath.mid(slash + 1);
  if (name.isEmpty()) return nullptr;
  // Keep the temporary name within the file system's name limit; cut on a UTF-8 boundary.
  if (name.size() > 200) {
    int cut = 200;
    while (cut > 0 && (uchar(name[cut]) & 0xC0) == 0x80) --cut;
    name.truncate(cut);
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QByteArray temp = folder + '.' + name + '.' + UniqueSuffix() + ".part";
    std::unique_ptr<nglIOFile> file(new nglIOFile(temp, targetPath));
    if (file->mFile.OpenNow(nglOFile::OpenMode::CreateNew)) return file;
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
  // A close that fails may have lost written data: the target then stays as it was.
  if (!mFile.CloseNow()) return false;
  if (::rename(mTempPath.constData(), mTargetPath.constData()) != 0) return false;
  mCommitted = true;
  return true;
}
