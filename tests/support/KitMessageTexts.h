#pragma once
// The messages of a kit's generation as the tests expect them, for the kit builder's tests and the
// window's. The fixed sentences are the program's own (KitMessages.h), held word for word by one
// test of the kit builder; the messages that name a file are formed here around its path.
#include <string>

#include "KitMessages.h"

namespace qbtest {

inline const std::string kDisk = qb::kDiskSpaceSentence;
inline const std::string kPermissions = qb::kPermissionsSentence;
inline const std::string kNameRefused = qb::kNameLeavesFolder;
inline const std::string kTooLarge = qb::kKitTooLarge;
inline const std::string kKitNameRefused = qb::kKitNameRefused;

// A write into the archive failed.
inline std::string KitNotCreated() { return "Could not create kit. " + kDisk; }
// The Shared folder, its archive, and the intermediate files.
inline std::string FolderNotCreated(const std::string& path) {
  return "Could not create directory: " + path + ". " + kDisk;
}
inline std::string ArchiveNotCreated(const std::string& path) {
  return "Could not create file " + path + ". " + kDisk;
}
inline std::string FileNotCreated(const std::string& path) { return "Could not create file: " + path; }
inline std::string FileNotCreatedAndOpened(const std::string& path) {
  return "Could not create and open file: " + path;
}
inline std::string VoiceManagerNotCreated(const std::string& path) {
  return FileNotCreatedAndOpened(path) + ". " + kDisk;
}
// The picture, and a sample while it is packed.
inline std::string FileNotOpened(const std::string& path) { return "Could not open file: " + path; }
inline std::string SampleNotOpened(const std::string& path) { return FileNotOpened(path) + ". " + kPermissions; }

// Two different samples that would have one name in the kit.
inline std::string SameEntryName(const std::string& first, const std::string& second) {
  std::string text = qb::kSameEntryName;
  for (const std::string* path : {&first, &second}) {
    const std::size_t at = text.find("%ls");
    if (at != std::string::npos) text.replace(at, 3, *path);
  }
  return text;
}

// A sample whose name a kit cannot hold.
inline std::string SampleNameRefused(const std::string& path) {
  std::string text = qb::kSampleNameRefused;
  text.replace(text.find("%ls"), 3, path);
  return text;
}

// What the window shows once the kit is written.
inline std::string Generated(const std::string& archive) {
  return "Your kit has been sucessfully generated in your\nShared directory at:\n" + archive;
}

}  // namespace qbtest
