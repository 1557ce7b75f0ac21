// Storage known to be zero. A class whose large tables start at zero gives
// its operator new to ZeroBlockNew: a block from calloc is zero already (a
// large one is fresh pages the system zeroes on first touch), so the
// constructor, asking ZeroBlockTake(this), can leave those tables unwritten
// instead of faulting in every page of them. Objects made any other way (a
// member, a local, an array) are not in such a block and write their tables.
#pragma once

#include <cstddef>

// A zero block of size bytes, remembered for this thread until taken;
// throws std::bad_alloc when none can be had.
void *ZeroBlockNew(size_t size);
// True when p is the block the last ZeroBlockNew of this thread returned
// and nothing took it yet; the block is then taken (false the next time).
bool ZeroBlockTake(const void *p);
// Gives back a block of ZeroBlockNew.
void ZeroBlockDelete(void *p) noexcept;
