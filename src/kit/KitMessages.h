#pragma once
// Sentences that several kit messages end with, and the kit's own refusals.

namespace qb {

inline constexpr char kDiskSpaceSentence[] =
    "Please verify that you have enough disk space and the permissions to write to the Quillbox "
    "Shared directory.";

inline constexpr char kPermissionsSentence[] =
    "Please verify that you have the necessary permissions to access to this file.";

// A name whose files would land outside the temporary and Shared folders, or whose archive entries
// would unpack outside the kit's folder on the phone.
inline constexpr char kNameLeavesFolder[] =
    "Could not create kit. A kit name cannot begin with \"/\", and none of its parts between \"/\" "
    "can be \".\" or \"..\". Please choose another kit name.";

// The kit archive is a plain ZIP file, which cannot describe more than 4 GB.
inline constexpr char kKitTooLarge[] =
    "Could not create kit. A kit archive cannot be larger than 4 GB. Please use fewer or shorter "
    "samples.";

// Two different sample files that would be packed under one name: a ZIP reader keeps only one of
// them, so two pads would play the same sound. Formatted with the two files' paths.
inline constexpr char kSameEntryName[] =
    "Could not create kit. The samples \"%ls\" and \"%ls\" would have the same name in the kit. "
    "Please rename one of them.";

}  // namespace qb
