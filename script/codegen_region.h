// The executable region of a compiled function. It is never writable and
// executable at once: it is mapped writable, filled, then made read and
// execute only; refilling makes it writable again until it is sealed.
#pragma once

#include "script/codegen_state.h"

// Loop and whole pieces start at a multiple of this many bytes, the blocks
// the processor's decoders fetch and cache code by, so that a piece can
// place its loops and branches inside them.
const int kLoopPieceAlign = 32;

// Makes room for `size` bytes of code and opens the region for writing, the
// fill position at 0. Maps a region when there is none or it is too small.
bool CodeRegionOpen(FonctionCodeGen *cg, int size);
// Copies a piece at the fill position, first moved up to a multiple of
// `align` (a power of two; the gap filled with int3), and returns its
// address in the region, or null when the region is not open or the piece
// does not fit.
uint8_t *CodeRegionAppend(FonctionCodeGen *cg, const uint8_t *piece, int size, int align = 1);
// Makes the region read and execute only.
bool CodeRegionSeal(FonctionCodeGen *cg);
// Unmaps the region and clears its fields.
void CodeRegionRelease(FonctionCodeGen *cg);
