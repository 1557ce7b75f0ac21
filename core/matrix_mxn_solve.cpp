// Solvers on dense matrices: the linear system solve of the joint systems
// (growing scratch storage of the calling thread) and the linear
// complementarity solver by complementary pivoting.
#include "core/matrix_mxn.h"

#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------
// ResolveAXB

namespace {

// The working matrix [A | b] of the calling thread, grown to the largest
// system it has solved. Each thread owns its own, so steps running on
// different threads never share it.
thread_local std::vector<float> Ma;

}  // namespace

// The result record of the calling thread owns the solution storage
// (new[]'d, released by its destructor when the thread ends) and keeps it
// between solves; its capacity in floats lives beside it.
thread_local CMatrix_MxN tempmatrixmxn;

namespace {
thread_local int floatbank_capacity = 0;
}  // namespace

CMatrix_MxN* CMatrix_MxN::ResolveAXB(const CMatrix_MxN* b) const {
  const int n = rows;
  if (cols != n || b->cols != 1 || b->rows != n) return nullptr;
  if (n > RESOLVE_AXB_MAX_EQUATIONS) return nullptr;

  const size_t cells = (size_t)n * (size_t)(n + 1);
  if (Ma.size() < cells) Ma.resize(cells);
  if (!tempmatrixmxn.data || floatbank_capacity < n) {
    delete[] tempmatrixmxn.data;
    tempmatrixmxn.data = new float[n];
    floatbank_capacity = n;
  }
  float* const floatbank = tempmatrixmxn.data;

  float* const M = Ma.data();
  const int w = n + 1;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) M[i * w + j] = at(i, j);
    M[i * w + n] = b->data[i];
  }

  bool singular = false;
  for (int e = 0; e < n && !singular; e++) {
    int h = e;
    for (int k = e + 1; k < n; k++)
      if (std::fabs(M[k * w + e]) > std::fabs(M[h * w + e])) h = k;
    if (h != e)
      for (int j = 0; j < w; j++) {
        const float t = M[e * w + j];
        M[e * w + j] = M[h * w + j];
        M[h * w + j] = t;
      }
    const float pivot = M[e * w + e];
    if (pivot == 0.0f || !std::isfinite(pivot)) {
      singular = true;
      break;
    }
    const float f = 1.0f / pivot;
    for (int k = e + 1; k < n; k++) {
      const float g = M[k * w + e] * f;
      for (int j = e + 1; j <= n; j++) M[k * w + j] -= g * M[e * w + j];
      M[k * w + e] = 0.0f;
    }
  }

  if (!singular) {
    for (int i = n - 1; i >= 0; i--) {
      float s = M[i * w + n];
      for (int k = i + 1; k < n; k++) s -= floatbank[k] * M[i * w + k];
      floatbank[i] = s / M[i * w + i];
      if (!std::isfinite(floatbank[i])) {
        singular = true;
        break;
      }
    }
  }

  tempmatrixmxn.cols = 1;
  if (singular) {
    // The previous solution is gone: leave an empty view rather than a
    // half-written one.
    tempmatrixmxn.rows = 0;
    return nullptr;
  }
  tempmatrixmxn.rows = n;
  return &tempmatrixmxn;
}

// ---------------------------------------------------------------------------
// ResolveLCP

namespace {

// Basis codes: w_i is -(i + 1), z_j is j + 1, the artificial z0 is 0.

// Column of the variable coded `code` in the tableau w - M z - e z0 = q.
void TableauColumn(int code, const CMatrix_MxN* M, CMatrix_MxN* col) {
  const int n = M->rows;
  col->Init(n, 1);
  if (code < 0) {
    col->data[-code - 1] = 1.0f;
  } else if (code > 0) {
    for (int i = 0; i < n; i++) col->data[i] = -M->at(i, code - 1);
  } else {
    for (int i = 0; i < n; i++) col->data[i] = -1.0f;
  }
}

void WriteBasisValues(const int* codes, const CMatrix_MxN* xB, CMatrix_MxN* z, CMatrix_MxN* w) {
  z->Zero();
  w->Zero();
  for (int k = 0; k < xB->rows; k++) {
    if (codes[k] > 0) z->data[codes[k] - 1] = xB->data[k];
    else if (codes[k] < 0) w->data[-codes[k] - 1] = xB->data[k];
  }
}

// Smallest non-negative finite ratio num_i / d_i below 1e9; -1 when none.
int RatioTest(const float* num, int stride, const CMatrix_MxN* d) {
  float best = 1000000000.0f;
  int l = -1;
  for (int i = 0; i < d->rows; i++) {
    const float t = num[i * stride] / d->data[i];
    if (std::isfinite(t) && t >= 0.0f && t < best) {
      best = t;
      l = i;
    }
  }
  return l;
}

}  // namespace

bool CMatrix_MxN::ResolveLCP(const CMatrix_MxN* A, const CMatrix_MxN* C, const CMatrix_MxN* D,
                             const CMatrix_MxN* B, const CMatrix_MxN* a, const CMatrix_MxN* b, CMatrix_MxN* x,
                             CMatrix_MxN* z, CMatrix_MxN* w, bool /*unused*/) {
  const int m = A->rows;
  const int n = B->rows;

  // Reduced problem w = M z + q with M = B - D Ai C and q = b - D Ai a.
  CMatrix_MxN Ai, M, q;
  if (m > 0) {
    Ai.Inverse(A);
    CMatrix_MxN T, TC, Ta;
    T.Mul(D, &Ai);
    TC.Mul(&T, C);
    M.Sub(B, &TC);
    Ta.Mul(&T, a);
    q.Sub(b, &Ta);
  } else {
    M.Duplicate(B);
    q.Duplicate(b);
  }

  z->Init(n, 1);
  w->Init(n, 1);
  bool solved = true;

  int r = -1;
  float smallest = 10000.0f;
  for (int i = 0; i < n; i++)
    if (q.data[i] < smallest) {
      smallest = q.data[i];
      r = i;
    }

  if (r < 0 || q.data[r] >= 0.0f) {
    // Every q_i >= 0: the trivial solution.
    for (int i = 0; i < n; i++) w->data[i] = q.data[i];
  } else {
    int* codes = new int[n];
    for (int i = 0; i < n; i++) codes[i] = -(i + 1);
    codes[r] = 0;

    CMatrix_MxN* Bm = new CMatrix_MxN;
    Bm->Init(n, n);
    CMatrix_MxN col, xB, d;
    for (int k = 0; k < n; k++) {
      TableauColumn(codes[k], &M, &col);
      Bm->Patch(0, k, &col);
    }
    CMatrix_MxN* Bi = Bm->Inverse();
    xB.Mul(Bi, &q);
    WriteBasisValues(codes, &xB, z, w);

    int entering = r + 1;
    solved = false;
    for (int counter = 0; counter < 50; counter++) {
      TableauColumn(entering, &M, &col);
      xB.Mul(Bi, &q);
      d.Mul(Bi, &col);
      int l = RatioTest(xB.data, 1, &d);
      if (l < 0) {
        counter = 50;
        for (int j = 0; j < n && l < 0; j++) l = RatioTest(Bi->data + j, n, &d);
      }
      if (l >= 0) {
        const int old = codes[l];
        codes[l] = entering;
        CMatrix_MxN* Bm2 = new CMatrix_MxN;
        CMatrix_MxN* Bi2 = new CMatrix_MxN;
        InvExchangeColumn(l, Bm, Bi, &col, Bm2, Bi2);
        delete Bm;
        delete Bi;
        Bm = Bm2;
        Bi = Bi2;
        entering = -old;
      }
      xB.Mul(Bi, &q);
      WriteBasisValues(codes, &xB, z, w);
      if (l == r) {
        solved = true;
        break;
      }
    }
    delete Bm;
    delete Bi;
    delete[] codes;
  }

  // x = -(Ai (a + C z)).
  if (m > 0) {
    CMatrix_MxN Cz, sum, prod;
    Cz.Mul(C, z);
    sum.Add(a, &Cz);
    prod.Mul(&Ai, &sum);
    x->Neg(&prod);
  } else {
    x->Init(0, 1);
  }
  return solved;
}
