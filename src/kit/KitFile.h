#pragma once
// The kit builder's file helpers. Its output files are nglOFile: the temporary folder may be shared
// with other users, and that stream never follows a link planted at the name.
#include "nglFile.h"

#include <cstddef>

namespace qb {

// Every file is streamed through one buffer of this size.
constexpr std::size_t kKitBlockSize = 8192;

// Copies what is left of `in` into `out` in blocks of the kit's buffer size; false when a read or a
// write failed or came up short.
[[nodiscard]] bool CopyAll(nglIFile& in, nglOFile& out);

}  // namespace qb
