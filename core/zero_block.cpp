#include "core/zero_block.h"

#include <cstdlib>
#include <new>

namespace {

// The block the last ZeroBlockNew of this thread returned, until the
// constructor that runs in it takes it.
thread_local const void *FreshZeroBlock = nullptr;

}  // namespace

void *ZeroBlockNew(size_t size) {
    void *p = calloc(1, size);
    if (!p) throw std::bad_alloc();
    FreshZeroBlock = p;
    return p;
}

bool ZeroBlockTake(const void *p) {
    const bool fresh = p && p == FreshZeroBlock;
    if (fresh) FreshZeroBlock = nullptr;
    return fresh;
}

void ZeroBlockDelete(void *p) noexcept { free(p); }
