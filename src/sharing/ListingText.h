#pragma once
// A folder listing's reply, written a slice at a time as the client takes it.
#include <nglNativeVolume.h>
#include <nglString.h>

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace qb {

// XML 1.0 carries neither U+0000-U+001F as they stand in an attribute (tab, newline and carriage
// return would be read back as spaces, the others not at all) nor U+FFFE and U+FFFF: a name that
// holds one would make the whole listing unreadable, or be read back as another name. `name` is
// `length` bytes of valid UTF-8.
bool IsListableName(const char* name, std::size_t length);

// The listing of one open folder: the reply head, the declaration, the root element `dir` with its
// name, one element per entry, and the root's end, in the toolkit's XML text form with every line
// ended by "\n". The text is written as the entries come and handed over as the client takes it,
// so that it holds no more than a slice and the entry that did not fit. The folder stays open until
// the listing goes, and a change of the Shared folder meanwhile leaves it listing that folder.
class ListingText {
 public:
  // `folder` is null for a folder with nothing to list (it cannot be read, or everything in it is
  // hidden). `hideDotNames`: names that begin with "." are left out (the Shared folder's root).
  ListingText(const char* head, const nglString& name, std::unique_ptr<nglNativeVolume::Folder> folder,
              bool hideDotNames);

  nglNativeVolume::Folder* GetFolder() const { return mFolder.get(); }
  bool HidesDotNames() const { return mHideDotNames; }
  // One element, `directory` or `file`, named by `length` bytes of UTF-8 at `name`.
  void Add(bool folder, const char* name, std::size_t length);
  // Ends the root element and lets the folder go; nothing is added after it.
  void Finish();
  bool Finished() const { return mFinished; }
  std::size_t Count() const { return mCount; }
  // Bytes written and not taken yet.
  std::size_t Waiting() const { return std::size_t(mText.size()); }
  // Moves up to `room` waiting bytes to `out`; returns how many.
  std::size_t Take(char* out, std::size_t room);
  // Finished and every byte taken.
  bool Done() const { return mFinished && mText.isEmpty(); }

  // The folder could not be opened for want of descriptors: the listing would be a lie.
  void SetOutOfDescriptors() { mOutOfDescriptors = true; }
  bool OutOfDescriptors() const { return mOutOfDescriptors; }

 private:
  QByteArray mText;
  std::unique_ptr<nglNativeVolume::Folder> mFolder;
  std::size_t mCount = 0;
  bool mHideDotNames;
  bool mFinished = false;
  bool mOutOfDescriptors = false;
};

}  // namespace qb
