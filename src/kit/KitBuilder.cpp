#include "KitBuilder.h"

#include "KitFile.h"
#include "KitMessages.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace qb {

namespace {

// Nothing between the tags is escaped, so the description's texts are reduced to characters that
// need no escaping.
const char kDescriptionFormat[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KitDescription>\n<Name>%ls</Name>\n"
    "<Desc>%ls</Desc>\n<BPM>%f</BPM>\n<Author>%ls</Author>\n<Bio>%ls</Bio>\n"
    "<Website>%ls</Website>\n</KitDescription>\n";

// Replaces every `from` by `to`, scanning on after the inserted text.
void ReplaceAll(nglString& text, QChar from, const QString& to) {
  int at = 0;
  while ((at = text.indexOf(from, at)) >= 0) {
    text.replace(at, 1, to);
    at += to.size();
  }
}

// Drops what no XML reader takes between tags, which a paste can bring into a field: control
// characters other than tab, line feed and carriage return, U+FFFE, U+FFFF and halves of pairs.
void DropNonXmlCharacters(nglString& text) {
  for (int i = 0; i < text.size();) {
    const char16_t u = text.at(i).unicode();
    const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
    if (pair) {
      i += 2;
    } else if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF ||
               QChar::isSurrogate(u)) {
      text.remove(i, 1);
    } else {
      ++i;
    }
  }
}

// `path` is a folder of this user's alone, so nobody else can put a file or a link at the names
// used there. With `close`, one it owns with wider access is closed to the others first.
bool IsOwnFolder(const QByteArray& path, bool close) {
  struct stat st;
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0 || (close && ::chmod(path.constData(), 0700) == 0);
}

// The folder of the intermediate files: the one TEMP names, else a folder of the user's own. The
// system's temporary folder is shared: under fixed names there, one user's files would stand in
// another's way, or be swapped for links by him. False when the user's own folder is not his alone.
// `rPrivate` tells which of the two it is.
bool KitTempFolder(nglPath& folder, bool& rPrivate) {
  rPrivate = qgetenv("TEMP").isEmpty();
  if (!rPrivate) {
    folder = nglPath::Temp();
    return true;
  }
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  const QByteArray own = runtime.startsWith('/') && IsOwnFolder(runtime, false)
                             ? runtime + "/quillbox"
                             : QFile::encodeName(QDir::tempPath()) + "/quillbox-" + QByteArray::number(::geteuid());
  ::mkdir(own.constData(), 0700);  // may be there already: what stands at the name is checked next
  folder = nglPath(QFile::decodeName(own));
  return IsOwnFolder(own, true);
}

// Every folder from `folder` up to `top`, `top` left out, is the user's alone.
bool FoldersAreOwn(nglPath folder, const nglPath& top) {
  for (; folder != top && folder.GetPathName().size() > top.GetPathName().size(); folder = folder.ParentFolder())
    if (!IsOwnFolder(folder.NativePath(), false)) return false;
  return true;
}

bool SameFile(const nglPath& a, const nglPath& b) {
  struct stat sa, sb;
  return ::stat(a.NativePath().constData(), &sa) == 0 && ::stat(b.NativePath().constData(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

KitBuilder::KitBuilder(const nglPath& destination, uint64_t archiveLimit)
    : mDestination(destination), mArchiveLimit(archiveLimit), mArchiveLeft(archiveLimit) {}

KitBuilder::~KitBuilder() = default;

void KitBuilder::SetSample(int index, const nglPath& path) {
  if (index < 0 || index >= kPadCount) return;
  mSamples[index] = path;
}

void KitBuilder::SanitizeText(nglString& text) {
  ReplaceAll(text, QLatin1Char('&'), QStringLiteral("and"));
  ReplaceAll(text, QLatin1Char('<'), QStringLiteral("less"));
  ReplaceAll(text, QLatin1Char('>'), QStringLiteral("more"));
  ReplaceAll(text, QLatin1Char('"'), QStringLiteral("'"));
  ReplaceAll(text, QLatin1Char('\\'), QString());
}

bool KitBuilder::NameLeavesFolder(const nglString& name) {
  if (name.startsWith(QLatin1Char('/')) || name.contains(QChar(0))) return true;
  return HasDotSegment(nglPath(name));
}

bool KitBuilder::KitCanHold(const nglString& name) {
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u > 0xFF || u < 0x20 || (u >= 0x7F && u <= 0x9F)) return false;
  }
  return true;
}

int KitBuilder::FindNameRefused() const {
  // Every pad with a sample counts, packed or not: the VoiceManager file names each of them.
  for (int i = 0; i < kPadCount; ++i) {
    if (mSamples[i] != nglPath() && !KitCanHold(KitFileName(mSamples[i]))) return i;
  }
  return -1;
}

bool KitBuilder::FindNameClash(const nglString& name, int& first, int& second) const {
  // Every pad with a sample counts, packed or not: the VoiceManager file names each of them, so a
  // sample that is gone would play whatever the kit holds under its name. The phone's file system
  // ignores letter case when it looks a name up: "Kick.wav" would unpack over "kick.wav". The names
  // hold Latin-1 characters only by now, one byte each.
  QString entries[kPadCount];
  bool named[kPadCount] = {};
  for (int j = 0; j < kPadCount; ++j) {
    named[j] = mSamples[j] != nglPath();
    if (!named[j]) continue;
    entries[j] = QString::fromLatin1(KitEntryName(name, mSamples[j])).toCaseFolded();
    for (int i = 0; i < j; ++i) {
      if (named[i] && entries[i] == entries[j] && mSamples[i] != mSamples[j] &&
          !SameFile(mSamples[i], mSamples[j])) {
        first = i;
        second = j;
        return true;
      }
    }
  }
  return false;
}

bool KitBuilder::Generate() {
  // What can be refused is refused before anything is written, the destination folder included.
  // The kit name in form C, as the samples' names: it names the archive and the folder of every
  // entry, which must agree. Taken after the sanitising, whose removed backslash can bring a letter
  // and its combining accent together.
  nglString name = mName, description = mDescription, author = mAuthor, bio = mBio, website = mWebsite;
  SanitizeText(name);
  name = name.normalized(QString::NormalizationForm_C);
  // The characters first: a U+0000 is told as the control character it is.
  if (!KitCanHold(name)) {
    mErrorText = QString::fromUtf8(kKitNameRefused);
    return false;
  }
  if (NameLeavesFolder(name)) {
    mErrorText = QString::fromUtf8(kNameLeavesFolder);
    return false;
  }
  const int refused = FindNameRefused();
  if (refused >= 0) {
    mErrorText = PrintFormatted(kSampleNameRefused, mSamples[refused].WidePath());
    return false;
  }
  int first = 0, second = 0;
  if (FindNameClash(name, first, second)) {
    mErrorText = PrintFormatted(kSameEntryName, mSamples[first].WidePath(), mSamples[second].WidePath());
    return false;
  }
  for (nglString* text : {&description, &author, &bio, &website}) {
    SanitizeText(*text);
    DropNonXmlCharacters(*text);
  }

  // PrintFormatted writes reals with a full stop, so the file reads the same under every locale.
  const QByteArray descriptionText =
      PrintFormatted(kDescriptionFormat, name, description, mBPM, author, bio, website).toUtf8();
  // Only the files' names count here, not their folder.
  if (!FitsInArchive(name, {{nglPath(name + QStringLiteral(".zvk")), VoiceManagerText().size()},
                            {nglPath(name + QStringLiteral(".info")), descriptionText.size()}})) {
    mErrorText = QString::fromUtf8(kKitTooLarge);
    return false;
  }

  if (!mDestination.IsPresent()) {
    mDestination.MakeFolder(true);
    if (!mDestination.IsPresent()) {
      mErrorText = PrintFormatted(kFolderNotCreated, mDestination.WidePath(),
                                  kDiskSpaceSentence);
      return false;
    }
  }

  mName = name;
  mDescription = description;
  mAuthor = author;
  mBio = bio;
  mWebsite = website;

  nglPath archivePath = mDestination;
  archivePath.AppendComponent(name + QStringLiteral(".zvkz"));
  RemoveStaleParts(archivePath.ParentFolder());

  nglPath temp;
  bool tempIsPrivate = false;
  const bool tempIsOwn = KitTempFolder(temp, tempIsPrivate);
  nglPath descriptionPath = temp;
  descriptionPath.AppendComponent(name + QStringLiteral(".info"));
  nglPath picturePath = temp;
  picturePath.AppendComponent(name + QStringLiteral(".png"));
  nglPath voiceManagerPath = temp;
  voiceManagerPath.AppendComponent(name + QStringLiteral(".zvk"));
  // In the user's own folder, every sub-folder that a kit name leads into is his own as well: one
  // that another user made while the folder was open to him would let him put files in the way.
  if (!tempIsOwn || (tempIsPrivate && !FoldersAreOwn(descriptionPath.ParentFolder(), temp))) {
    mErrorText = PrintFormatted(kFileNotCreated, descriptionPath.WidePath());
    return false;
  }

  // Each intermediate file is complete, or generation ends with that file's own message.
  {
    nglOFile file(descriptionPath);
    if (!file.OpenNow(nglOFile::OpenMode::Replace) || !file.Write(descriptionText.constData(), descriptionText.size()) ||
        !file.CloseNow()) {
      mErrorText = PrintFormatted(kFileNotCreated, descriptionPath.WidePath());
      return false;
    }
  }

  if (mImagePath != nglPath()) {
    nglIFile picture(mImagePath);
    if (!picture.OpenNow()) {
      mErrorText = PrintFormatted(kFileNotOpened, mImagePath.WidePath());
      return false;
    }
    // The copy is made new even when the picture is the copy itself (dropped from the temporary
    // folder): the picture stays readable through its open file.
    nglOFile copy(picturePath);
    if (!copy.OpenNow(nglOFile::OpenMode::Replace)) {
      picture.CloseNow();
      mErrorText = PrintFormatted(kFileNotCreatedAndOpened, picturePath.WidePath());
      return false;
    }
    const CopyResult copied = CopyAll(picture, copy);
    picture.CloseNow();
    if (copied == CopyResult::ReadFailed) {
      mErrorText = PrintFormatted(kFileNotOpened, mImagePath.WidePath());
      return false;
    }
    if (copied != CopyResult::Done || !copy.CloseNow()) {
      mErrorText = PrintFormatted(kFileNotCreatedAndOpened, picturePath.WidePath());
      return false;
    }
  }

  if (!WriteVoiceManager(voiceManagerPath)) return false;

  return WriteArchive(voiceManagerPath, descriptionPath, picturePath);
}

}  // namespace qb
