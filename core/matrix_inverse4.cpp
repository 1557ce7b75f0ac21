// The 4x4 inverse: Gauss-Jordan elimination with partial pivoting on the
// rows of [A | I], in two forms with the same bits.
//
// Per column K, the pivot is the last row below K whose element in column
// K is larger in magnitude than the diagonal one (that rule is the
// elimination's own); it is exchanged with row K, scaled by inv = 1 / pivot
// and subtracted, times each other row's element in column K, from that
// row. Every element goes through the same multiply and subtract, in the
// same order, in both forms, so the results are equal to the last bit.
//
// NaNs too: when both factors of a product are NaN, the processor returns
// the first factor's. The compiler takes a product as commutative and may
// swap its factors, which changes that NaN (the same source gave other NaNs
// at other optimisation levels), so the products are written out with
// their factors in a fixed order: pivot row times inv, inv times the
// inverse's pivot row, and for the other rows scaled pivot row times
// element of A, element times the inverse's scaled pivot row.
#include "core/matrix_inverse4.h"

#include <cstdint>
#include <immintrin.h>

namespace {

// a * b, a's NaN when both are NaN.
inline __m128 MulFirst(__m128 a, __m128 b) {
  asm("mulps %1, %0" : "+x"(a) : "x"(b));
  return a;
}

// The plain form: each row is one 4-wide vector, the eight rows stay in
// registers from the first load to the last store. The column loop is
// unrolled at compile time, so every element read is a fixed lane (a
// shuffle), and the pivot row is chosen and exchanged with masks rather
// than branches or an index into memory.
struct InverseRows {
  __m128 a[4], r[4];  // the rows of A and of the growing inverse
};

template <int K>
inline __m128 Lane(__m128 x) {
  return _mm_shuffle_ps(x, x, _MM_SHUFFLE(K, K, K, K));
}

inline __m128 Select(__m128 mask, __m128 yes, __m128 no) {
  return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
}

template <int K>
inline void EliminateColumn(InverseRows& m) {
  // take[r] is all ones when row r passes the pivot test; row r is the
  // pivot when it passes and no row below it does.
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 diag = _mm_and_ps(Lane<K>(m.a[K]), absMask);
  __m128 take[4];
#pragma GCC unroll 4
  for (int r = K + 1; r < 4; r++) take[r] = Lane<K>(_mm_cmpgt_ps(_mm_and_ps(m.a[r], absMask), diag));
  // The pivot row picked in two steps at most (a pair of candidates each,
  // then one of the pairs).
  __m128 pivotA = m.a[K], pivotR = m.r[K];
  if (K == 0) {
    const __m128 upper = _mm_or_ps(take[2], take[3]);
    pivotA = Select(upper, Select(take[3], m.a[3], m.a[2]), Select(take[1], m.a[1], m.a[0]));
    pivotR = Select(upper, Select(take[3], m.r[3], m.r[2]), Select(take[1], m.r[1], m.r[0]));
  } else {
#pragma GCC unroll 4
    for (int r = K + 1; r < 4; r++) {
      pivotA = Select(take[r], m.a[r], pivotA);
      pivotR = Select(take[r], m.r[r], pivotR);
    }
  }
  __m128 below = _mm_setzero_ps();  // a row further down passes
#pragma GCC unroll 4
  for (int r = 3; r > K; r--) {
    const __m128 isPivot = _mm_andnot_ps(below, take[r]);
    m.a[r] = Select(isPivot, m.a[K], m.a[r]);
    m.r[r] = Select(isPivot, m.r[K], m.r[r]);
    below = _mm_or_ps(below, take[r]);
  }
  const __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), Lane<K>(pivotA));
  m.a[K] = MulFirst(pivotA, inv);
  m.r[K] = MulFirst(inv, pivotR);
#pragma GCC unroll 4
  for (int r = 0; r < 4; r++) {
    if (r == K) continue;
    const __m128 f = Lane<K>(m.a[r]);
    m.a[r] = _mm_sub_ps(m.a[r], MulFirst(m.a[K], f));
    m.r[r] = _mm_sub_ps(m.r[r], MulFirst(f, m.r[K]));
  }
}

}  // namespace

void Inverse4x4RowsPlain(const float* in, float* out) {
  InverseRows rows;
  for (int r = 0; r < 4; r++) rows.a[r] = _mm_loadu_ps(in + 4 * r);
  rows.r[0] = _mm_setr_ps(1.0f, 0.0f, 0.0f, 0.0f);
  rows.r[1] = _mm_setr_ps(0.0f, 1.0f, 0.0f, 0.0f);
  rows.r[2] = _mm_setr_ps(0.0f, 0.0f, 1.0f, 0.0f);
  rows.r[3] = _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f);
  EliminateColumn<0>(rows);
  EliminateColumn<1>(rows);
  EliminateColumn<2>(rows);
  EliminateColumn<3>(rows);
  for (int r = 0; r < 4; r++) _mm_storeu_ps(out + 4 * r, rows.r[r]);
}

// The AVX-512 form. The inverse is held by columns in one register (lane
// 4c + r is row r of column c: each 128-bit group is a column), and each
// column of A that is still to be eliminated in a register of its own,
// repeated in all four groups. Then every move of a step is within the
// groups, and the step's chain is short:
// - the reciprocals of all four candidates of column K in one division,
//   and every row of A and of the inverse scaled by its own candidate's
//   reciprocal in one product each, while the pivot is being chosen;
// - the pivot test on 128-bit vectors (a compare there gives a vector,
//   not a mask register, and is quicker), its mask the index into a table
//   of pivots and exchanges;
// - the scaled pivot row is that permute of the scaled rows; the other
//   rows are updated where they are and exchanged afterwards, that
//   exchange merged with the placing of the pivot row into row K.
// The values are the plain form's: the same factors of each product, the
// same differences, only the rows moved at another moment.
#pragma GCC diagnostic push
// GCC 12's AVX-512 headers start many intrinsics from a self-initialised
// "undefined" vector.
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define INVERSE_AVX512 __attribute__((target("avx512f")))

namespace {

INVERSE_AVX512 inline __m512 MulFirst(__m512 a, __m512 b) {
  __m512 p;
  asm("vmulps %2, %1, %0" : "=v"(p) : "v"(a), "v"(b));
  return p;
}

// The pivot of column K (0 to 2) for each compare mask of its candidates
// (bit r set where row r passes; only the bits above K count), and the
// index that exchanges it with row K: looked up rather than worked out on
// vectors, which took a dozen shuffles, and shuffles are what this form
// has most of.
struct alignas(16) PivotChoice {
  int32_t exchange[4];  // the row each row takes
  int32_t pivot;
  int32_t unused[3];
};

const PivotChoice kPivotChoices[3][16] = {
    {  // column 0
     {{0, 1, 2, 3}, 0, {}}, {{0, 1, 2, 3}, 0, {}}, {{1, 0, 2, 3}, 1, {}}, {{1, 0, 2, 3}, 1, {}},
     {{2, 1, 0, 3}, 2, {}}, {{2, 1, 0, 3}, 2, {}}, {{2, 1, 0, 3}, 2, {}}, {{2, 1, 0, 3}, 2, {}},
     {{3, 1, 2, 0}, 3, {}}, {{3, 1, 2, 0}, 3, {}}, {{3, 1, 2, 0}, 3, {}}, {{3, 1, 2, 0}, 3, {}},
     {{3, 1, 2, 0}, 3, {}}, {{3, 1, 2, 0}, 3, {}}, {{3, 1, 2, 0}, 3, {}}, {{3, 1, 2, 0}, 3, {}}},
    {  // column 1
     {{0, 1, 2, 3}, 1, {}}, {{0, 1, 2, 3}, 1, {}}, {{0, 1, 2, 3}, 1, {}}, {{0, 1, 2, 3}, 1, {}},
     {{0, 2, 1, 3}, 2, {}}, {{0, 2, 1, 3}, 2, {}}, {{0, 2, 1, 3}, 2, {}}, {{0, 2, 1, 3}, 2, {}},
     {{0, 3, 2, 1}, 3, {}}, {{0, 3, 2, 1}, 3, {}}, {{0, 3, 2, 1}, 3, {}}, {{0, 3, 2, 1}, 3, {}},
     {{0, 3, 2, 1}, 3, {}}, {{0, 3, 2, 1}, 3, {}}, {{0, 3, 2, 1}, 3, {}}, {{0, 3, 2, 1}, 3, {}}},
    {  // column 2
     {{0, 1, 2, 3}, 2, {}}, {{0, 1, 2, 3}, 2, {}}, {{0, 1, 2, 3}, 2, {}}, {{0, 1, 2, 3}, 2, {}},
     {{0, 1, 2, 3}, 2, {}}, {{0, 1, 2, 3}, 2, {}}, {{0, 1, 2, 3}, 2, {}}, {{0, 1, 2, 3}, 2, {}},
     {{0, 1, 3, 2}, 3, {}}, {{0, 1, 3, 2}, 3, {}}, {{0, 1, 3, 2}, 3, {}}, {{0, 1, 3, 2}, 3, {}},
     {{0, 1, 3, 2}, 3, {}}, {{0, 1, 3, 2}, 3, {}}, {{0, 1, 3, 2}, 3, {}}, {{0, 1, 3, 2}, 3, {}}}};

struct InverseColumns {
  __m512 a[4];  // column j of A, lane 4g + r = row r, for every group g
  __m512 r;     // the inverse, lane 4c + r = row r of column c
};

template <int K>
INVERSE_AVX512 inline void EliminateColumnAvx512(InverseColumns& m) {
  const __m512 f = m.a[K];
  const __m512 rc = _mm512_div_ps(_mm512_set1_ps(1.0f), f);  // each row's own candidate's reciprocal
  const __mmask16 notK = (__mmask16)~(0x1111 << K);
  if (K == 3) {
    const __m512 scaled = _mm512_permute_ps(MulFirst(rc, m.r), 0xFF);
    m.r = _mm512_mask_sub_ps(scaled, notK, m.r, MulFirst(f, scaled));
    return;
  }
  const __m128 magnitude = _mm_and_ps(_mm512_castps512_ps128(f), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
  const PivotChoice& choice =
      kPivotChoices[K][_mm_movemask_ps(_mm_cmpgt_ps(magnitude, _mm_permute_ps(magnitude, K * 0x55)))];
  const __m512i key = _mm512_set1_epi32(choice.pivot);
  const __m512i exchange = _mm512_broadcast_i32x4(_mm_load_si128((const __m128i*)choice.exchange));
#pragma GCC unroll 4
  for (int j = K + 1; j < 4; j++) {
    const __m512 scaled = _mm512_permutevar_ps(MulFirst(m.a[j], rc), key);
    m.a[j] = _mm512_mask_permutevar_ps(scaled, notK, _mm512_sub_ps(m.a[j], MulFirst(scaled, f)), exchange);
  }
  const __m512 scaled = _mm512_permutevar_ps(MulFirst(rc, m.r), key);
  m.r = _mm512_mask_permutevar_ps(scaled, notK, _mm512_sub_ps(m.r, MulFirst(f, scaled)), exchange);
}

}  // namespace

INVERSE_AVX512 void Inverse4x4RowsAvx512(const float* in, float* out) {
  const __m512 rows = _mm512_loadu_ps(in);
  InverseColumns m;
  m.a[0] = _mm512_permutexvar_ps(_mm512_set4_epi32(12, 8, 4, 0), rows);
  m.a[1] = _mm512_permutexvar_ps(_mm512_set4_epi32(13, 9, 5, 1), rows);
  m.a[2] = _mm512_permutexvar_ps(_mm512_set4_epi32(14, 10, 6, 2), rows);
  m.a[3] = _mm512_permutexvar_ps(_mm512_set4_epi32(15, 11, 7, 3), rows);
  m.r = _mm512_setr_ps(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  EliminateColumnAvx512<0>(m);
  EliminateColumnAvx512<1>(m);
  EliminateColumnAvx512<2>(m);
  EliminateColumnAvx512<3>(m);
  const __m512i transpose = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  _mm512_storeu_ps(out, _mm512_permutexvar_ps(transpose, m.r));
}

#pragma GCC diagnostic pop

bool Inverse4x4HaveAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f");
}

namespace {

void ChooseInverse4x4Rows(const float* in, float* out) {
  const auto form = Inverse4x4HaveAvx512() ? Inverse4x4RowsAvx512 : Inverse4x4RowsPlain;
  gInverse4x4Rows.store(form, std::memory_order_relaxed);
  form(in, out);
}

}  // namespace

std::atomic<void (*)(const float*, float*)> gInverse4x4Rows{ChooseInverse4x4Rows};
