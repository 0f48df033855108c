/*
 * Answers whether an extension names a shared or an audio file type by matching it, case-blind,
 * against kFileTypes; the byte version stays off QString for pure ASCII.
 */
#include "FileTypes.h"

#include <cstring>

namespace qb {
namespace {

// With audioOnly the non-audio rows are skipped, so "ZV" fails here while "WAV" matches once
// lower-cased.
bool Find(const QString& extension, bool audioOnly) {
  const QString lower = extension.toLower();
  for (const FileType& type : kFileTypes)
    if ((type.audio || !audioOnly) && lower == QLatin1String(type.extension)) return true;
  return false;
}

}  // namespace

bool IsSharedExtension(const QString& extension) { return Find(extension, false); }

bool IsAudioExtension(const QString& extension) { return Find(extension, true); }

bool IsSharedExtension(const char* extension, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i)
    if (static_cast<unsigned char>(extension[i]) >= 0x80) return IsSharedExtension(QString::fromUtf8(extension, int(length)));
  char lower[8];
  if (length == 0 || length > sizeof lower) return false;  // none, or longer than any in the table
  for (std::size_t i = 0; i < length; ++i) {
    const char c = extension[i];
    lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  for (const FileType& type : kFileTypes)
    if (std::strlen(type.extension) == length && std::memcmp(type.extension, lower, length) == 0) return true;
  return false;
}

}  // namespace qb
