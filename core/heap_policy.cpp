/*
 * Raises glibc's mmap and trim thresholds once per process; elsewhere the call does nothing.
 */
#include "core/heap_policy.h"

#include <mutex>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

void KeepFreedBlocks() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    });
#endif
}
