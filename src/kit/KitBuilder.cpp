#include "KitBuilder.h"

#include "KitFile.h"
#include "KitMessages.h"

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

KitBuilder::KitBuilder(const nglPath& destination) : mDestination(destination) {}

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

bool KitBuilder::Generate() {
  if (!mDestination.IsPresent()) {
    mDestination.MakeFolder(true);
    if (!mDestination.IsPresent()) {
      mErrorText = PrintFormatted("Could not create directory: %ls. %ls", mDestination.WidePath(),
                                  kDiskSpaceSentence);
      return false;
    }
  }

  SanitizeText(mName);
  SanitizeText(mDescription);
  SanitizeText(mAuthor);
  SanitizeText(mBio);
  SanitizeText(mWebsite);

  const nglPath temp = nglPath::Temp();

  nglPath descriptionPath = temp;
  descriptionPath.AppendComponent(mName + QStringLiteral(".info"));
  {
    nglOFile file(descriptionPath);
    if (!file.OpenNow()) {
      mErrorText = PrintFormatted("Could not create file: %ls", descriptionPath.WidePath());
      return false;
    }
    // PrintFormatted writes reals with a full stop, so the file reads the same under every locale.
    const QByteArray text =
        PrintFormatted(kDescriptionFormat, mName, mDescription, mBPM, mAuthor, mBio, mWebsite).toUtf8();
    (void)file.Write(text.constData(), text.size());
  }

  nglPath picturePath = temp;
  picturePath.AppendComponent(mName + QStringLiteral(".png"));
  if (mImagePath != nglPath()) {
    nglIFile picture(mImagePath);
    if (!picture.OpenNow()) {
      mErrorText = PrintFormatted("Could not open file: %ls", mImagePath.WidePath());
      return false;
    }
    // A picture that already is the copy (dropped from the temporary folder) would be emptied by
    // creating the copy over it; it is in place as it is.
    nglOFile copy(picturePath);
    if (picture.IsSameFileAs(picturePath)) {
      picture.CloseNow();
    } else if (!copy.OpenNow()) {
      picture.CloseNow();
      mErrorText = PrintFormatted("Could not create and open file: %ls", picturePath.WidePath());
      return false;
    } else {
      (void)CopyAll(picture, copy);
    }
  }

  nglPath voiceManagerPath = temp;
  voiceManagerPath.AppendComponent(mName + QStringLiteral(".zvk"));
  if (!WriteVoiceManager(voiceManagerPath)) return false;

  return WriteArchive(voiceManagerPath, descriptionPath, picturePath);
}

}  // namespace qb
