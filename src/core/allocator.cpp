#include "core/allocator.h"

#include <cstdlib>  // defines __GLIBC__ where the library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tessavon {

void keep_freed_memory() {
#if defined(__GLIBC__)
  // 32 MiB is the largest threshold glibc takes on a 64-bit system; blocks
  // beyond it (a sync file, a large shape archive) still come from the
  // system and go back to it at once. Setting either value also ends
  // glibc's own adjustment of both.
  constexpr int kHeapBlocksUpTo = 32 * 1024 * 1024;
  constexpr int kKeepFreeUpTo = 64 * 1024 * 1024;
  (void)::mallopt(M_MMAP_THRESHOLD, kHeapBlocksUpTo);
  (void)::mallopt(M_TRIM_THRESHOLD, kKeepFreeUpTo);
#endif
}

}  // namespace tessavon
