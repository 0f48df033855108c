#include "KitBuilder.h"

#include "KitFile.h"
#include "KitMessages.h"

#include <QStringList>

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
  for (const QString& part : name.split(QLatin1Char('/'))) {
    if (part == QLatin1String(".") || part == QLatin1String("..")) return true;
  }
  return false;
}

bool KitBuilder::Generate() {
  // What can be refused is refused before anything is written, the destination folder included.
  nglString name = mName, description = mDescription, author = mAuthor, bio = mBio, website = mWebsite;
  SanitizeText(name);
  if (NameLeavesFolder(name)) {
    mErrorText = QString::fromUtf8(kNameLeavesFolder);
    return false;
  }
  SanitizeText(description);
  SanitizeText(author);
  SanitizeText(bio);
  SanitizeText(website);

  const nglPath temp = nglPath::Temp();
  nglPath descriptionPath = temp;
  descriptionPath.AppendComponent(name + QStringLiteral(".info"));
  nglPath picturePath = temp;
  picturePath.AppendComponent(name + QStringLiteral(".png"));
  nglPath voiceManagerPath = temp;
  voiceManagerPath.AppendComponent(name + QStringLiteral(".zvk"));

  // PrintFormatted writes reals with a full stop, so the file reads the same under every locale.
  const QByteArray descriptionText =
      PrintFormatted(kDescriptionFormat, name, description, mBPM, author, bio, website).toUtf8();
  if (!FitsInArchive(name, {{voiceManagerPath, VoiceManagerText().size()},
                            {descriptionPath, descriptionText.size()}})) {
    mErrorText = QString::fromUtf8(kKitTooLarge);
    return false;
  }

  if (!mDestination.IsPresent()) {
    mDestination.MakeFolder(true);
    if (!mDestination.IsPresent()) {
      mErrorText = PrintFormatted("Could not create directory: %ls. %ls", mDestination.WidePath(),
                                  kDiskSpaceSentence);
      return false;
    }
  }

  mName = name;
  mDescription = description;
  mAuthor = author;
  mBio = bio;
  mWebsite = website;

  // Each intermediate file is complete, or generation ends with that file's own message.
  {
    nglOFile file(descriptionPath);
    if (!file.OpenNow() || !file.Write(descriptionText.constData(), descriptionText.size()) ||
        !file.CloseNow()) {
      mErrorText = PrintFormatted("Could not create file: %ls", descriptionPath.WidePath());
      return false;
    }
  }

  if (mImagePath != nglPath()) {
    nglIFile picture(mImagePath);
    if (!picture.OpenNow()) {
      mErrorText = PrintFormatted("Could not open file: %ls", mImagePath.WidePath());
      return false;
    }
    // A picture that already is the copy (dropped from the temporary folder) would be emptied by
    // creating the copy over it; it is in place as it is.
    if (picture.IsSameFileAs(picturePath)) {
      picture.CloseNow();
    } else {
      nglOFile copy(picturePath);
      if (!copy.OpenNow()) {
        picture.CloseNow();
        mErrorText = PrintFormatted("Could not create and open file: %ls", picturePath.WidePath());
        return false;
      }
      const CopyResult copied = CopyAll(picture, copy);
      picture.CloseNow();
      if (copied == CopyResult::ReadFailed) {
        mErrorText = PrintFormatted("Could not open file: %ls", mImagePath.WidePath());
        return false;
      }
      if (copied != CopyResult::Done || !copy.CloseNow()) {
        mErrorText = PrintFormatted("Could not create and open file: %ls", picturePath.WidePath());
        return false;
      }
    }
  }

  if (!WriteVoiceManager(voiceManagerPath)) return false;

  return WriteArchive(voiceManagerPath, descriptionPath, picturePath);
}

}  // namespace qb
