#include "memory_allocator.h"

#include <cstdlib> // says whether the C library is glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int largeBlockBytes = 256 * 1024;

} // namespace

void tuneMemoryAllocator() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}
