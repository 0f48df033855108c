#include "KitBuilder.h"
#include "KitFile.h"
#include "KitMessages.h"

#include <minizip/zip.h>
#include <zlib.h>

namespace qb {

namespace {

const char kArchiveComment[] = "Sondervik Kit 1.0";

// The format has no ZIP64 here: an entry whose deflated size could reach 4 GiB cannot be described,
// and minizip would only say so when the entry is closed.
bool FitsWithoutZip64(int64_t size) {
  return size >= 0 && compressBound(uLong(size)) < 0xFFFFFFFFul;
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

bool KitBuilder::WriteArchive(const nglPath& voiceManager, const nglPath& description,
                              const nglPath& picture) {
  mKitPath = mDestination;
  mKitPath.AppendComponent(mName + QStringLiteral(".zvkz"));

  // UTF-8, so the file on disk bears the name that the success message shows.
  const QByteArray path = mKitPath.WidePath().toUtf8();
  zipFile archive = zipOpen(path.constData(), APPEND_STATUS_CREATE);
  if (!archive) {
    mErrorText =
        PrintFormatted("Could not create file %ls. %ls", mKitPath.WidePath(), kDiskSpaceSentence);
    return false;
  }

  bool ok = AddToArchive(archive, voiceManager) && AddToArchive(archive, description);
  for (int i = 0; ok && i < kPadCount; ++i) {
    if (mSamples[i].IsPresent()) ok = AddToArchive(archive, mSamples[i]);
  }
  if (ok && mImagePath != nglPath()) ok = AddToArchive(archive, picture);

  zipClose(archive, kArchiveComment);
  return ok;
}

bool KitBuilder::AddToArchive(zipFile archive, const nglPath& file) {
  nglPath entry(mName);
  entry.AppendComponent(file.LastComponent());
  const QByteArray name = KitEntryNameBytes(entry.GetPathName());

  // All zero: minizip writes the date field 0x0020 and the time 0 for it.
  zip_fileinfo info{};
  if (zipOpenNewFileInZip(archive, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                          Z_DEFLATED, Z_DEFAULT_COMPRESSION) != ZIP_OK) {
    mErrorText = PrintFormatted("Could not create kit. %s", kDiskSpaceSentence);
    return false;
  }

  nglIFile input(file);
  if (!input.OpenNow()) {
    mErrorText = PrintFormatted("Could not open file: %ls. %s", file.WidePath(), kPermissionsSentence);
    zipCloseFileInZip(archive);
    return false;
  }

  bool ok = FitsWithoutZip64(input.BytesLeft());
  char buffer[kKitBlockSize];
  while (ok && input.BytesLeft() > 0) {
    // A read that gives nothing while bytes are left (a read error, a file cut short meanwhile)
    // fails the kit rather than packing a short entry.
    const int64_t n = input.ReadBlock(buffer, int64_t(sizeof buffer));
    ok = n > 0 && zipWriteInFileInZip(archive, buffer, unsigned(n)) == ZIP_OK;
  }
  input.CloseNow();
  zipCloseFileInZip(archive);
  if (!ok) mErrorText = PrintFormatted("Could not create kit. %s", kDiskSpaceSentence);
  return ok;
}

}  // namespace qb
