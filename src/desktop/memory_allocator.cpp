#include "memory_allocator.h"

#include "work_pool.h"

#include <QThread>
#include <cstdlib> // says whether the C library is glibc
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int largeBlockBytes = 256 * 1024;

} // namespace

int allocatorArenas(int processors) {
    // The user-interface thread's, one for each thread of the work pool,
    // and one the highlighting and state writing threads share.
    return 1 + workPoolThreads(processors) + 1;
}

void tuneMemoryAllocator() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
    mallopt(M_ARENA_MAX, allocatorArenas(QThread::idealThreadCount()));
#endif
}
