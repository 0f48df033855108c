#include "ListingText.h"

#include <nuiXML.h>

#include <cstring>

namespace qb {

bool IsListableName(const char* name, std::size_t length) {
  const auto* s = reinterpret_cast<const unsigned char*>(name);
  for (std::size_t i = 0; i < length; ++i) {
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
  mText.append(head);
  nuiXMLAppendDeclaration(mText, kLineEnd);
  nuiXMLAppendElementStart(mText, 0, kRoot, sizeof kRoot - 1);
  const QByteArray utf8 = name.toUtf8();
  nuiXMLAppendAttribute(mText, kName, sizeof kName - 1, utf8.constData(), std::size_t(utf8.size()));
}

void ListingText::Add(bool folder, const char* name, std::size_t length) {
  if (mFinished) return;
  if (mCount++ == 0) nuiXMLAppendElementEnd(mText, true, kLineEnd);
  if (folder)
    nuiXMLAppendElementStart(mText, 1, "directory", 9);
  else
    nuiXMLAppendElementStart(mText, 1, "file", 4);
  nuiXMLAppendAttribute(mText, kName, sizeof kName - 1, name, length);
  nuiXMLAppendElementEnd(mText, false, kLineEnd);
}

void ListingText::Finish() {
  if (mFinished) return;
  if (mCount)
    nuiXMLAppendClosingTag(mText, 0, kRoot, sizeof kRoot - 1, kLineEnd);
  else
    nuiXMLAppendElementEnd(mText, false, kLineEnd);
  mFinished = true;
  mFolder.reset();
}

std::size_t ListingText::Take(char* out, std::size_t room) {
  const std::size_t n = std::min(room, Waiting());
  if (n == 0) return 0;
  std::memcpy(out, mText.constData(), n);
  // What is left is at most the entry that did not fit: keep it at the front.
  mText.remove(0, qsizetype(n));
  return n;
}

}  // namespace qb
