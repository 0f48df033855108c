#pragma once
// The file types the phone application takes, in one table: the sharing service lists and serves
// all of them, the pads take the audio ones.
#include <QString>
#include <cstddef>

namespace qb {

struct FileType {
  const char* extension;  // lower case, without the dot
  bool audio;
};

inline constexpr FileType kFileTypes[] = {
    {"zv", false},  {"zvk", false}, {"zvkz", false}, {"zvs", false},
    {"aiff", true}, {"aif", true},  {"wave", true},  {"wav", true},
};

// `extension` without its dot, compared without case (Unicode's lower case).
bool IsSharedExtension(const QString& extension);
bool IsAudioExtension(const QString& extension);
// The same over `length` bytes of UTF-8; ASCII, the usual case, is compared without a QString.
bool IsSharedExtension(const char* extension, std::size_t length);

}  // namespace qb
