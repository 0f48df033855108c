#pragma once
// The kit record and its writer: texts, tempo, picture and sixteen samples, turned by Generate into a
// ".zvkz" archive (a ZIP file) in the Shared folder.
#include "nglPath.h"
#include "nglString.h"

// minizip's archive handle (zip.h declares the same type); spelled here so that users of the kit
// builder need not see minizip's include folder.
typedef void* zipFile;

namespace qb {

class KitBuilder {
 public:
  static constexpr int kPadCount = 16;

  explicit KitBuilder(const nglPath& destination);
  ~KitBuilder();

  // index = pad number - 1 (0 to 15); other indices are ignored.
  void SetSample(int index, const nglPath& path);

  const nglPath& GetKitPath() const { return mKitPath; }
  const nglString& GetErrorText() const { return mErrorText; }

  // Makes a text safe to put between the tags of the KitDescription file, in place.
  static void SanitizeText(nglString& text);

  // Writes the intermediate files into the temporary folder and the archive into mDestination.
  // False with mErrorText set when a step fails.
  bool Generate();

  // The VoiceManager file (".zvk") at `path`, lines ended by "\r\n".
  bool WriteVoiceManager(const nglPath& path);

  // Appends `file` to the open archive as the next entry, named "<kit name>/<file name>".
  bool AddToArchive(zipFile archive, const nglPath& file);

  // Written directly by the Generate handler.
  nglString mName;
  nglString mDescription;
  double mBPM = 120.0;
  nglString mAuthor;
  nglString mBio;
  nglString mWebsite;
  nglPath mImagePath;
  nglPath mSamples[kPadCount];
  nglPath mDestination;
  nglPath mKitPath;
  nglString mErrorText;

 private:
  // The archive steps: create it, add the files in their order, close it.
  bool WriteArchive(const nglPath& voiceManager, const nglPath& description, const nglPath& picture);
};

// The bytes of an entry name: one per UTF-16 unit, its ISO 8859-1 byte up to U+00FF, "_" above
// (and for U+0000), so no unit can end the name early.
QByteArray KitEntryNameBytes(const nglString& name);

}  // namespace qb
