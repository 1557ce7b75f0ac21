// The 4x4 inverse by Gauss-Jordan elimination on [A | I], sixteen floats
// row by row in and out (in may be out). Two forms with the same bits,
// NaNs included: a plain one with 128-bit vectors, and one with AVX-512F
// taken where the processor has it.
#pragma once

#include <atomic>

void Inverse4x4RowsPlain(const float* in, float* out);
bool Inverse4x4HaveAvx512();
// Only where Inverse4x4HaveAvx512().
void Inverse4x4RowsAvx512(const float* in, float* out);

// The form this processor runs: at first a function that chooses it,
// stores it here and runs it (set before any static initialiser runs, so
// those may invert too).
extern std::atomic<void (*)(const float*, float*)> gInverse4x4Rows;

inline void Inverse4x4Rows(const float* in, float* out) { gInverse4x4Rows.load(std::memory_order_relaxed)(in, out); }
