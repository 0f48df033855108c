/*
 * Builds a folder listing as XML text, written straight into buffers that the caller hands over
 * one at a time. The constructor queues the reply head, the declaration and the root start tag in
 * mWaiting. Each call first runs Open, which empties as much of mWaiting as fits. Add and Finish
 * then build one line in mLine, and Put copies it into the room.
 */
#include "ListingText.h"

#include <nuiXML.h>

#include <algorithm>
#include <cstring>

namespace qb {

bool IsListableName(const char* name, std::size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length; ++i) {
    // Control bytes are rejected; every byte of a multi-byte UTF-8 character is 0x80 or more, so
    // none of them trips this test.
    if (s[i] < 0x20) return false;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF; in valid UTF-8 EF only ever starts a character.
    if (s[i] == 0xEF && i + 2 < length && s[i + 1] == 0xBF && (s[i + 2] == 0xBE || s[i + 2] == 0xBF)) return false;
  }
  return true;
}

namespace {
const char kRoot[] = "dir";
const char kName[] = "name";
const char kLineEnd[] = "\n";
}  // namespace

ListingText::ListingText(const char* head, const nglString& name, std::unique_ptr<nglNativeVolume::Folder> folder,
                         bool hideDotNames)
    : mFolder(std::move(folder)), mHideDotNames(hideDotNames) {
  mWaiting.append(head);
  nuiXMLAppendDeclaration(mWaiting, kLineEnd);
  nuiXMLAppendElementStart(mWaiting, 0, kRoot, sizeof kRoot - 1);
  const QByteArray utf8 = name.toUtf8();
  nuiXMLAppendAttribute(mWaiting, kName, sizeof kName - 1, utf8.constData(), std::size_t(utf8.size()));
}

void ListingText::Open(char* out, std::size_t room) {
  mOut = out;
  mRoom = room;
  // For example, with room 100 and 30 bytes waiting, 30 are copied and 70 bytes of room remain.
  mWritten = std::min(room, std::size_t(mWaiting.size()));
  std::memcpy(out, mWaiting.constData(), mWritten);
  mWaiting.remove(0, qsizetype(mWritten));
}

void ListingText::Put() {
  // While anything still waits, n is 0 and the whole line queues behind it, keeping the text in
  // order. Otherwise, with room 10, 6 written and a 12-byte line, 4 bytes go out and 8 wait.
  const std::size_t n = mWaiting.isEmpty() ? std::min(mRoom - mWritten, std::size_t(mLine.size())) : 0;
  std::memcpy(mOut + mWritten, mLine.constData(), n);
  mWritten += n;
  mWaiting.append(mLine.constData() + n, qsizetype(std::size_t(mLine.size()) - n));
  mLine.resize(0);
}

void ListingText::Add(bool folder, const char* name, std::size_t length) {
  if (mFinished) return;
  // The first entry ends the root's start tag so that it can hold child elements.
  if (mCount++ == 0) nuiXMLAppendElementEnd(mLine, true, kLineEnd);
  if (folder)
    nuiXMLAppendElementStart(mLine, 1, "directory", 9);
  else
    nuiXMLAppendElementStart(mLine, 1, "file", 4);
  nuiXMLAppendAttribute(mLine, kName, sizeof kName - 1, name, length);
  nuiXMLAppendElementEnd(mLine, false, kLineEnd);
  Put();
}

void ListingText::Finish() {
  if (mFinished) return;
  // With no entries the root start tag is still unended, so it is ended here instead of closed by
  // a tag.
  if (mCount)
    nuiXMLAppendClosingTag(mLine, 0, kRoot, sizeof kRoot - 1, kLineEnd);
  else
    nuiXMLAppendElementEnd(mLine, false, kLineEnd);
  Put();
  mFinished = true;
  // The folder is released as soon as the listing ends, not when the object goes.
  mFolder.reset();
}

}  // namespace qb
