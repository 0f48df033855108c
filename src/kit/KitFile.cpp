/*
 * Streams what is left of a file into another through one stack buffer, stopping at the first
 * short read or refused write.
 */
#include "KitFile.h"

namespace qb {

CopyResult CopyAll(nglIFile& in, nglOFile& out) {
  char buffer[kKitBlockSize];
  while (in.BytesLeft() > 0) {
    const int64_t n = in.ReadBlock(buffer, int64_t(sizeof buffer));
    if (n <= 0) return CopyResult::ReadFailed;
    if (!out.Write(buffer, n)) return CopyResult::WriteFailed;
  }
  return CopyResult::Done;
}

}  // namespace qb
