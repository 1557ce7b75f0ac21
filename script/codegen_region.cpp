/*
 * Maps, fills and seals the memory that a function's native code runs from. CodeRegionOpen makes
 * it writable and rewinds the fill position, CodeRegionAppend copies pieces in one after another,
 * and CodeRegionSeal trades write access for execute. Code can therefore run only after sealing,
 * and a reopened region is filled again from its start, over the old pieces.
 */
#include "script/codegen_region.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

static int page_round(int size) {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) page = 4096;
    return (int)((size + page - 1) / page * page);
}

bool CodeRegionOpen(FonctionCodeGen *cg, int size) {
    if (size <= 0) return false;
    if (cg->region && size > cg->region_capacity) CodeRegionRelease(cg);
    if (!cg->region) {
        int capacity = page_round(size);
        void *p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        cg->region = (uint8_t *)p;
        cg->region_capacity = capacity;
    } else if (mprotect(cg->region, cg->region_capacity, PROT_READ | PROT_WRITE) != 0) {
        return false;
    }
    cg->region_size = size;
    cg->fill_position = 0;
    return true;
}

uint8_t *CodeRegionAppend(FonctionCodeGen *cg, const uint8_t *piece, int size, int align) {
    if (!cg->region || size < 0 || align < 1 || (align & (align - 1))) return nullptr;
    // With 37 bytes filled and align 32, start becomes 64 and the gap takes 27 bytes.
    const int start = (cg->fill_position + align - 1) & ~(align - 1);
    // Subtracting from region_size avoids the overflow that start + size could reach.
    if (start > cg->region_size || size > cg->region_size - start) return nullptr;
    memset(cg->region + cg->fill_position, 0xCC, start - cg->fill_position);
    cg->fill_position = start;
    uint8_t *at = cg->region + cg->fill_position;
    memcpy(at, piece, size);
    cg->fill_position += size;
    return at;
}

bool CodeRegionSeal(FonctionCodeGen *cg) {
    if (!cg->region) return false;
    return mprotect(cg->region, cg->region_capacity, PROT_READ | PROT_EXEC) == 0;
}

void CodeRegionRelease(FonctionCodeGen *cg) {
    if (cg->region) munmap(cg->region, cg->region_capacity);
    cg->region = nullptr;
    cg->region_size = 0;
    cg->fill_position = 0;
    cg->region_capacity = 0;
}
