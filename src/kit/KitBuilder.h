#pragma once
// The kit record and its writer: texts, tempo, picture and sixteen samples, turned by Generate into a
// ".zvkz" archive (a ZIP file) in the Shared folder.
#include "nglPath.h"
#include "nglString.h"

#include <cstdint>
#include <initializer_list>
#include <utility>

// minizip's archive handle (zip.h declares the same type); spelled here so that users of the kit
// builder need not see minizip's include folder.
typedef void* zipFile;

namespace qb {

class KitBuilder {
 public:
  static constexpr int kPadCount = 16;
  // The largest archive minizip writes without ZIP64 records: every offset and size it stores
  // stays below 0xFFFFFFFF while the whole file is no larger than this.
  static constexpr uint64_t kMaxArchiveBytes = 0xFFFFFFFFull;

  // `archiveLimit` lowers the archive's largest size, for tests.
  explicit KitBuilder(const nglPath& destination, uint64_t archiveLimit = kMaxArchiveBytes);
  ~KitBuilder();

  // index = pad number - 1 (0 to 15); other indices are ignored.
  void SetSample(int index, const nglPath& path);

  const nglPath& GetKitPath() const { return mKitPath; }
  const nglString& GetErrorText() const { return mErrorText; }

  // Makes a text safe to put between the tags of the KitDescription file, in place.
  static void SanitizeText(nglString& text);

  // Removes from `folder` itself the hidden part files of any kit's archive that no running Generate
  // can still be writing: those unchanged for more than two minutes, left by a run that was killed.
  static void RemoveStaleParts(const nglPath& folder);

  // Writes the intermediate files into the temporary folder and the archive into mDestination.
  // False with mErrorText set when a step fails.
  bool Generate();

  // The VoiceManager file (".zvk") at `path`, lines ended by "\r\n".
  bool WriteVoiceManager(const nglPath& path);

  // Appends `file` to the open archive as the next entry, named "<kit name>/<file name>" (the file
  // name alone when the kit name is empty). False, with mErrorText set, when it cannot, or when
  // the entry could take the archive past its size limit.
  bool AddToArchive(zipFile archive, const nglPath& file);

  // A name (in normalization form C, as the kit writes it) that a kit holds as it is: no character
  // above U+00FF (an entry name keeps one byte per character) and no control character (U+0000 to
  // U+001F, U+007F to U+009F), which the VoiceManager file cannot carry.
  static bool KitCanHold(const nglString& name);

  // A kit name whose files or entries would leave their folder: it begins with "/", or one of its
  // parts between "/" is "." or "..", or it holds U+0000 (which would cut the file names short).
  static bool NameLeavesFolder(const nglString& name);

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
  // The first two pads, in pad order, whose samples are different files (or one is gone) but would
  // go under entry names in the kit `name` that the phone's file system takes for one: equal once
  // case-folded (it also ignores normalization, and every name here is in form C already); false
  // when there are none.
  bool FindNameClash(const nglString& name, int& first, int& second) const;
  // The first pad whose sample's name a kit cannot hold (KitCanHold); -1 when there is none.
  int FindNameRefused() const;
  // The text of the VoiceManager file.
  QByteArray VoiceManagerText() const;
  // False when the archive of the kit `name` could pass mArchiveLimit: the two XML files, given
  // with their sizes as they will be written, then the samples and the picture as they are now.
  bool FitsInArchive(const nglString& name, std::initializer_list<std::pair<nglPath, int64_t>> texts) const;

  uint64_t mArchiveLimit;
  // What is left of mArchiveLimit while the archive is written.
  uint64_t mArchiveLeft = 0;
  // While the archive is written: set once a write to its file came up short.
  const bool* mArchiveWriteFailed = nullptr;
};

// The tempo typed as text: the longest prefix made of an optional "-", digits, an optional "."
// followed by digits and an optional exponent ("e" or "E", an optional "-", digits), read in the C
// locale whatever the user's; 0 when the text does not begin that way. A value too large for a
// double reads as infinite.
double ParseTempo(const nglString& text);

// The name of `file` as the kit gives it, in its entry name and its `SamplePath`: its last
// component in normalization form C, which is how names written decomposed (as a Mac writes them)
// keep their accented letters as one character each. The file itself is read by its own path.
nglString KitFileName(const nglPath& file);

// The entry name, as bytes, under which `file` is packed in the archive of the kit `kitName`:
// "<kit name>/<file name>", or the file name alone when the kit name is empty.
QByteArray KitEntryName(const nglString& kitName, const nglPath& file);

// The bytes of an entry name: one per UTF-16 unit, its ISO 8859-1 byte up to U+00FF, "_" above
// (and for U+0000), so no unit can end the name early or turn into a "." or "/".
QByteArray KitEntryNameBytes(const nglString& name);

}  // namespace qb
