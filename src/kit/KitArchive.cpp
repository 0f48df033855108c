#include "KitBuilder.h"
#include "KitFile.h"
#include "KitMessages.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace qb {

namespace {

const char kArchiveComment[] = "Sondervik Kit 1.0";

// The end-of-central-directory record with its comment.
constexpr uint64_t kEndRecordBytes = 22 + sizeof kArchiveComment - 1;

// What one entry can take of the archive at most: its local header and name, its data deflated at
// its worst (incompressible data grows a little), and its central directory header and name.
uint64_t EntryCost(uint64_t nameBytes, uint64_t size) {
  return 30 + nameBytes + uint64_t(compressBound(uLong(size))) + 46 + nameBytes;
}

// The archive file under the zip writer: one descriptor from its creation under a fresh name to the
// flush before the rename, so nothing else can be put at that name meanwhile.
struct ArchiveFile {
  explicit ArchiveFile(const nglPath& path) : file(path) {}
  nglOFile file;
  // Set by the first write that came up short; the kit builder looks at it after every call into
  // the zip writer. The writer itself is told every write went through: when the local header of
  // an entry cannot be written, minizip loses the memory it took for that entry.
  bool writeFailed = false;
  bool keep = true;  // false once the archive is given up: its close then skips the flush
};

voidpf OpenArchive(voidpf opaque, const void*, int) { return opaque; }  // opened already
uLong ReadArchive(voidpf, voidpf, void*, uLong) { return 0; }           // never read back
uLong WriteToArchive(voidpf, voidpf stream, const void* data, uLong size) {
  auto* archive = static_cast<ArchiveFile*>(stream);
  if (!archive->writeFailed && archive->file.WriteBlock(data, int64_t(size)) != int64_t(size))
    archive->writeFailed = true;
  return size;
}
ZPOS64_T TellArchive(voidpf, voidpf stream) {
  return ZPOS64_T(::lseek(static_cast<ArchiveFile*>(stream)->file.Descriptor(), 0, SEEK_CUR));
}
long SeekArchive(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                     : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                        : SEEK_SET;
  return ::lseek(static_cast<ArchiveFile*>(stream)->file.Descriptor(), off_t(offset), whence) < 0 ? -1 : 0;
}
int CloseArchive(voidpf, voidpf stream) {
  auto* archive = static_cast<ArchiveFile*>(stream);
  const bool synced = !archive->keep || archive->file.Sync();
  const bool closed = archive->file.CloseNow();
  return synced && closed ? 0 : -1;
}
int ArchiveError(voidpf, voidpf) { return 0; }

// The archive's part file: ".<name>.zvkz.<8 letters>.part", which the sharing service's listing
// never shows.
const nglPartFileForm kArchivePart{8, "abcdefghijklmnopqrstuvwxyz0123456789", ".zvkz"};

nglPath PartPath(const nglPath& archive) {
  const QString path = archive.GetPathName();
  return nglPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1) +
                 QFile::decodeName(nglPartFileName(kArchivePart, QFile::encodeName(archive.LastComponent()))));
}

// A write into the archive fell short: a full disk, most likely.
nglString KitNotCreated() { return PrintFormatted(kKitNotCreated, kDiskSpaceSentence); }

int64_t FileSize(const nglPath& path) {
  struct stat st;
  return ::stat(path.NativePath().constData(), &st) == 0 && S_ISREG(st.st_mode) ? int64_t(st.st_size) : 0;
}

}  // namespace

QByteArray KitEntryNameBytes(const nglString& name) {
  QByteArray bytes;
  bytes.reserve(name.size());
  for (const QChar c : name) {
    const char16_t unit = c.unicode();
    bytes.append((unit == 0 || unit > 0xFF) ? '_' : char(unit));
  }
  return bytes;
}

nglString KitFileName(const nglPath& file) {
  return file.LastComponent().normalized(QString::NormalizationForm_C);
}

QByteArray KitEntryName(const nglString& kitName, const nglPath& file) {
  // An empty kit name would give names that begin with "/", which unpack from the root.
  if (kitName.isEmpty()) return KitEntryNameBytes(KitFileName(file));
  nglPath entry(kitName);
  entry.AppendComponent(KitFileName(file));
  return KitEntryNameBytes(entry.GetPathName());
}

bool KitBuilder::FitsInArchive(const nglString& name,
                               std::initializer_list<std::pair<nglPath, int64_t>> texts) const {
  if (mArchiveLimit < kEndRecordBytes) return false;
  uint64_t left = mArchiveLimit - kEndRecordBytes;
  auto take = [&](const nglPath& file, int64_t size) {
    const uint64_t bytes = uint64_t(size < 0 ? 0 : size);
    const uint64_t cost = bytes >= mArchiveLimit ? UINT64_MAX : EntryCost(KitEntryName(name, file).size(), bytes);
    if (cost > left) return false;
    left -= cost;
    return true;
  };
  for (const auto& text : texts) {
    if (!take(text.first, text.second)) return false;
  }
  for (const nglPath& sample : mSamples) {
    if (sample.IsPresent() && !take(sample, FileSize(sample))) return false;
  }
  if (mImagePath != nglPath()) {
    if (!take(nglPath(name + QStringLiteral(".png")), FileSize(mImagePath))) return false;
  }
  return true;
}

void KitBuilder::RemoveStaleParts(const nglPath& folder) {
  // The archive is written without pause, so a part file unchanged this long has no writer left.
  constexpr int64_t kStaleSeconds = 120;
  nglRemoveStalePartFiles(kArchivePart, folder.NativePath(), kStaleSeconds);
}

bool KitBuilder::WriteArchive(const nglPath& voiceManager, const nglPath& description,
                              const nglPath& picture) {
  mKitPath = mDestination;
  mKitPath.AppendComponent(mName + QStringLiteral(".zvkz"));
  const QString cannotCreate =
      PrintFormatted(kArchiveNotCreated, mKitPath.WidePath(), kDiskSpaceSentence);

  // A folder at the name could never be replaced: said now rather than after all the packing.
  struct stat st;
  if (::lstat(mKitPath.NativePath().constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
    mErrorText = cannotCreate;
    return false;
  }

  // The archive is written under a name of its own and takes the kit's name only once complete, so
  // a failure never costs an earlier kit, and the sharing service never lists a half-written one.
  nglPath partPath;
  std::unique_ptr<ArchiveFile> part;
  for (int attempt = 0; attempt < 8 && !part; ++attempt) {
    partPath = PartPath(mKitPath);
    part = std::make_unique<ArchiveFile>(partPath);
    if (!part->file.OpenNow(nglOFile::OpenMode::CreateNew)) {
      const bool taken = errno == EEXIST;
      part.reset();
      if (!taken) break;
    }
  }
  if (!part) {
    mErrorText = cannotCreate;
    return false;
  }
  const QByteArray partName = partPath.NativePath();

  zlib_filefunc64_def io{OpenArchive, ReadArchive,  WriteToArchive, TellArchive,
                         SeekArchive, CloseArchive, ArchiveError,   part.get()};
  zipFile archive = zipOpen2_64(partName.constData(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!archive) {
    ::unlink(partName.constData());
    mErrorText = cannotCreate;
    return false;
  }

  mArchiveLeft = mArchiveLimit > kEndRecordBytes ? mArchiveLimit - kEndRecordBytes : 0;
  mArchiveWriteFailed = &part->writeFailed;
  bool ok = AddToArchive(archive, voiceManager) && AddToArchive(archive, description);
  for (int i = 0; ok && i < kPadCount; ++i) {
    if (mSamples[i].IsPresent()) ok = AddToArchive(archive, mSamples[i]);
  }
  if (ok && mImagePath != nglPath()) ok = AddToArchive(archive, picture);
  mArchiveWriteFailed = nullptr;

  // The central directory, the flush and the close are where a full disk shows last.
  part->keep = ok;
  if ((zipClose(archive, kArchiveComment) != ZIP_OK || part->writeFailed) && ok) {
    mErrorText = KitNotCreated();
    ok = false;
  }
  if (ok && ::rename(partName.constData(), mKitPath.NativePath().constData()) != 0) {
    mErrorText = cannotCreate;
    ok = false;
  }
  if (!ok) {
    ::unlink(partName.constData());
    return false;
  }
  nglOFile::SyncFolder(mKitPath.ParentFolder().NativePath());
  return true;
}

bool KitBuilder::AddToArchive(zipFile archive, const nglPath& file) {
  const QByteArray name = KitEntryName(mName, file);

  nglIFile input(file);
  if (!input.OpenNow()) {
    mErrorText = PrintFormatted(kPackedFileNotOpened, file.WidePath(), kPermissionsSentence);
    return false;
  }
  // Checked again as each file is opened, with the size it has now, so that a file grown since
  // Generate looked at it cannot push the archive into ZIP64 either. No more than that is read.
  const uint64_t size = uint64_t(input.BytesLeft());
  const uint64_t cost = size >= mArchiveLimit ? UINT64_MAX : EntryCost(uint64_t(name.size()), size);
  if (cost > mArchiveLeft) {
    mErrorText = QString::fromUtf8(kKitTooLarge);
    return false;
  }
  mArchiveLeft -= cost;

  auto writeFailed = [this] { return mArchiveWriteFailed && *mArchiveWriteFailed; };

  // All zero: minizip writes the date field 0x0020 and the time 0 for it.
  zip_fileinfo info{};
  if (zipOpenNewFileInZip(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                          Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    mErrorText = KitNotCreated();
    return false;
  }

  bool ok = !writeFailed();
  char buffer[kKitBlockSize];
  while (ok && input.BytesLeft() > 0) {
    // A read that gives nothing while bytes are left (a read error, a file cut short meanwhile)
    // fails the kit rather than packing a short entry.
    const int64_t n = input.ReadBlock(buffer, int64_t(sizeof buffer));
    ok = n > 0 && zipWriteInFileInZip(archive, buffer, unsigned(n)) == ZIP_OK && !writeFailed();
  }
  input.CloseNow();
  // Closing the entry writes its last deflated bytes and its sizes.
  if (zipCloseFileInZip(archive) != ZIP_OK || writeFailed()) ok = false;
  if (!ok) mErrorText = KitNotCreated();
  return ok;
}

}  // namespace qb
