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
// ended by "\n". Each call writes straight into the room that the client has freed (Open), and
// only the part of a line that did not fit waits for the next call: a listing holds its folder and
// a line, whatever the folder's size. The folder stays open until the listing ends, and a change of
// the Shared folder meanwhile leaves it listing the folder it opened.
class ListingText {
 public:
  // `folder` is null for a folder with nothing to list (it cannot be read, or everything in it is
  // hidden). `hideDotNames`: names that begin with "." are left out (the Shared folder's root).
  ListingText(const char* head, const nglString& name, std::unique_ptr<nglNativeVolume::Folder> folder,
              bool hideDotNames);

  nglNativeVolume::Folder* GetFolder() const { return mFolder.get(); }
  bool HidesDotNames() const { return mHideDotNames; }

  // Starts a call's output: up to `room` bytes at `out`, beginning with what waited from the last.
  void Open(char* out, std::size_t room);
  // The room is used up: further text waits for the next call.
  bool Full() const { return mWritten == mRoom; }
  // Bytes written into this call's room.
  std::size_t Written() const { return mWritten; }
  // One element, `directory` or `file`, named by `length` bytes of UTF-8 at `name`.
  void Add(bool folder, const char* name, std::size_t length);
  // Ends the root element and lets the folder go; nothing is added after it.
  void Finish();
  bool Finished() const { return mFinished; }
  // Finished, and no byte waits any more.
  bool Done() const { return mFinished && mWaiting.isEmpty(); }

  // The folder could not be opened for want of descriptors: the listing would be a lie.
  void SetOutOfDescriptors() { mOutOfDescriptors = true; }
  bool OutOfDescriptors() const { return mOutOfDescriptors; }

 private:
  // Writes `mLine` into the room, and what does not fit behind what waits.
  void Put();

  QByteArray mLine;     // the text being written, at most the reply's start or one entry's line
  QByteArray mWaiting;  // what did not fit the last room
  char* mOut = nullptr;
  std::size_t mRoom = 0;
  std::size_t mWritten = 0;
  std::unique_ptr<nglNativeVolume::Folder> mFolder;
  std::size_t mCount = 0;
  bool mHideDotNames;
  bool mFinished = false;
  bool mOutOfDescriptors = false;
};

}  // namespace qb
