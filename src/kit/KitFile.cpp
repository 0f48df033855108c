#include "KitFile.h"

namespace qb {

bool CopyAll(nglIFile& in, nglOFile& out) {
  char buffer[kKitBlockSize];
  while (in.BytesLeft() > 0) {
    const int64_t n = in.ReadBlock(buffer, int64_t(sizeof buffer));
    if (n <= 0 || !out.Write(buffer, n)) return false;
  }
  return true;
}

}  // namespace qb
