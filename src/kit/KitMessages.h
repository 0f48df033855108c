#pragma once
// Every message of a kit's generation: the sentences that several end with, the formats of those
// that name a file, and the kit's own refusals.

namespace qb {

inline constexpr char kDiskSpaceSentence[] =
    "Please verify that you have enough disk space and the permissions to write to the Quillbox "
    "Shared directory.";

inline constexpr char kPermissionsSentence[] =
    "Please verify that you have the necessary permissions to access to this file.";

// The formats; "%s" takes wide text as "%ls" does.

// The Shared folder could not be made: its path, the disk-space sentence.
inline constexpr char kFolderNotCreated[] = "Could not create directory: %ls. %ls";
// The KitDescription file, or a temporary folder that cannot be used: the file's path.
inline constexpr char kFileNotCreated[] = "Could not create file: %ls";
// The picture could not be read: its path.
inline constexpr char kFileNotOpened[] = "Could not open file: %ls";
// The picture's copy: its path.
inline constexpr char kFileNotCreatedAndOpened[] = "Could not create and open file: %ls";
// The VoiceManager file: its path, the disk-space sentence (although it lies in the temporary folder).
inline constexpr char kVoiceManagerNotCreated[] = "Could not create and open file: %ls. %ls";
// The archive itself (no colon after "file"): its path, the disk-space sentence.
inline constexpr char kArchiveNotCreated[] = "Could not create file %ls. %ls";
// A file to pack could not be opened: its path, the permissions sentence.
inline constexpr char kPackedFileNotOpened[] = "Could not open file: %ls. %s";
// An entry could not be written whole: the disk-space sentence.
inline constexpr char kKitNotCreated[] = "Could not create kit. %s";

// A name whose files would land outside the temporary and Shared folders, or whose archive entries
// would unpack outside the kit's folder on the phone.
inline constexpr char kNameLeavesFolder[] =
    "Could not create kit. A kit name cannot begin with \"/\", and none of its parts between \"/\" "
    "can be \".\" or \"..\". Please choose another kit name.";

// The kit archive is a plain ZIP file, which cannot describe more than 4 GB.
inline constexpr char kKitTooLarge[] =
    "Could not create kit. A kit archive cannot be larger than 4 GB. Please use fewer or shorter "
    "samples.";

// Two different sample files that would be packed under one name, or under names that the phone's
// file system takes for one (they differ only in letter case or Unicode normalization): only one
// of them survives the unpacking, so two pads would play the same sound. Formatted with the two
// files' paths.
inline constexpr char kSameEntryName[] =
    "Could not create kit. The samples \"%ls\" and \"%ls\" would have the same name in the kit. "
    "Please rename one of them.";

// A kit's entry names hold one byte per character, so only the characters of ISO 8859-1 (Latin-1)
// keep their name in the kit; a control character would make the VoiceManager file unreadable, or
// be read as a space. The phone looks a sample up by the name the VoiceManager file gives it: a name
// the kit cannot hold as it is would leave its pad silent. The first is formatted with the sample's
// path.
inline constexpr char kSampleNameRefused[] =
    "Could not create kit. The name of the sample \"%ls\" holds a character that a kit cannot hold: "
    "names in a kit can only use Latin-1 characters (the letters of Western European languages, digits "
    "and signs), and no control characters. Please rename the file.";

inline constexpr char kKitNameRefused[] =
    "Could not create kit. The kit name holds a character that a kit cannot hold: names in a kit can "
    "only use Latin-1 characters (the letters of Western European languages, digits and signs), and no "
    "control characters. Please choose another kit name.";

}  // namespace qb
