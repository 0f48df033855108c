#pragma once
// Sentences that several kit messages end with.

namespace qb {

inline constexpr char kDiskSpaceSentence[] =
    "Please verify that you have enough disk space and the permissions to write to the Quillbox "
    "Shared directory.";

inline constexpr char kPermissionsSentence[] =
    "Please verify that you have the necessary permissions to access to this file.";

}  // namespace qb
