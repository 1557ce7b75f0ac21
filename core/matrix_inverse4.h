// The 4x4 inverse by Gauss-Jordan elimination on [A | I], sixteen floats
// row by row in and out (in may be out). Two forms with the same bits,
// NaNs included: a plain one with 128-bit vectors, and one with AVX-512
// (F and BW) taken where the processor has it.
#pragma once

// The form this processor runs.
void Inverse4x4Rows(const float* in, float* out);

void Inverse4x4RowsPlain(const float* in, float* out);
bool Inverse4x4HaveAvx512();
// Only where Inverse4x4HaveAvx512().
void Inverse4x4RowsAvx512(const float* in, float* out);
