// The allocator policy of the stages that free and allocate many megabytes
// at a time (a scene load after the previous scene's meshes were freed, the
// halves of a boolean). With the C library's default policy blocks above
// 128 KB are mapped and unmapped one by one and freed memory at the heap's
// top goes back to the system, so that every load faults the same pages in
// afresh, which costs more than writing the records themselves.
#pragma once

// Sets, once for the process: blocks up to 32 MB come from the heaps, and up
// to 256 MB free at a heap's top stays there for the next allocations.
void KeepFreedBlocks();
