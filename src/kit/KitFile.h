#pragma once
// The kit builder's file helpers. Its output files are nglOFile: the temporary folder may be shared
// with other users, and that stream never follows a link planted at the name.
#include "nglFile.h"

#include <cstddef>

namespace qb {

// Every file is streamed through one buffer of this size.
constexpr std::size_t kKitBlockSize = 8192;

enum class CopyResult {
  Done,
  ReadFailed,   // the input came up short: a read error, or a file cut while it was read
  WriteFailed,  // the output took fewer bytes than it was given: a full disk
};

// Copies what is left of `in` into `out` in blocks of the kit's buffer size.
[[nodiscard]] CopyResult CopyAll(nglIFile& in, nglOFile& out);

}  // namespace qb
