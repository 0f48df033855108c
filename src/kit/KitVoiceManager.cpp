/*
 * Builds the VoiceManager XML text from the builder's tempo and its sixteen samples, and writes it
 * whole to a file, reporting any failure through mErrorText. Generate also calls VoiceManagerText
 * before anything is written, to size the archive, so both calls must produce the same bytes from
 * the same fields.
 */
#include "KitBuilder.h"
#include "KitFile.h"
#include "KitMessages.h"

#include "nuiXML.h"

namespace qb {

bool KitBuilder::WriteVoiceManager(const nglPath& path) {
  nglOFile file(path);
  if (!file.OpenNow(nglOFile::OpenMode::Replace)) {
    mErrorText = PrintFormatted(kVoiceManagerNotCreated, path.WidePath(), kDiskSpaceSentence);
    return false;
  }
  // A file cut short by a full disk would be packed as it is: every byte must have been taken.
  const QByteArray text = VoiceManagerText();
  if (!file.Write(text.constData(), text.size()) || !file.CloseNow()) {
    mErrorText = PrintFormatted(kVoiceManagerNotCreated, path.WidePath(), kDiskSpaceSentence);
    return false;
  }
  return true;
}

QByteArray KitBuilder::VoiceManagerText() const {
  nuiXML root(QStringLiteral("VoiceManager"));
  root.PutAttribute(QStringLiteral("BPM"), mBPM);
  root.PutAttribute(QStringLiteral("Bypass"), 0);
  root.PutAttribute(QStringLiteral("Name"), QStringLiteral("VMPads"));
  root.PutAttribute(QStringLiteral("Volume"), 1.0);

  for (int i = 0; i < kPadCount; ++i) {
    // A Trigger is written for every pad, whether or not it has a sample; a pad without one gets
    // the name of an empty path as its SamplePath.
    auto* trigger = new nuiXMLNode(QStringLiteral("Trigger"), &root);
    trigger->PutAttribute(QStringLiteral("Bus"), QStringLiteral("Aux0"));
    trigger->PutAttribute(QStringLiteral("Bypass"), 0);
    // The phone's keys: pad i plays from key i up to i + 1, velocities 0 to 128.
    trigger->PutAttribute(QStringLiteral("HighKey"), i + 1);
    trigger->PutAttribute(QStringLiteral("HighVel"), 128);
    trigger->PutAttribute(QStringLiteral("LowKey"), i);
    trigger->PutAttribute(QStringLiteral("LowVel"), 0);
    trigger->PutAttribute(QStringLiteral("Mute"), 0);
    // Pads are named by index, Pad0 to Pad15, not by pad number.
    trigger->PutAttribute(QStringLiteral("Name"), PrintFormatted("Pad%d", i));
    trigger->PutAttribute(QStringLiteral("Pitch"), 1.0);
    trigger->PutAttribute(QStringLiteral("Polyphony"), 1);
    trigger->PutAttribute(QStringLiteral("Reverse"), 0);
    trigger->PutAttribute(QStringLiteral("Volume"), 1.0);

    auto* generator = new nuiXMLNode(QStringLiteral("SampleGen"), trigger);
    generator->PutAttribute(QStringLiteral("Bypass"), 0);
    generator->PutAttribute(QStringLiteral("Looped"), 0);
    generator->PutAttribute(QStringLiteral("Name"), QStringLiteral("Gen"));
    // This is the same name KitEntryName packs the file under, so the phone finds it;
    // FindNameRefused has already refused names that are not Latin-1 or that hold control
    // characters.
    generator->PutAttribute(QStringLiteral("SamplePath"), KitFileName(mSamples[i]));
    generator->PutAttribute(QStringLiteral("Streaming"), 0);
  }

  return root.DocumentText("\r\n");
}

}  // namespace qb
