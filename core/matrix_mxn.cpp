// Dense m x n matrices: sizing, arithmetic, blocks, inversion, determinant,
// rank-one inverse updates and the joint Jacobian blocks.
#include "core/matrix_mxn.h"

#include <climits>
#include <cstring>

void CMatrix_MxN::Init(int r, int c) {
  // The product is taken in 64 bits because it can exceed an int: 65536 x 65536 is 4294967296,
  // above INT_MAX, and ends as an empty matrix instead of a wrapped count.
  long long count = (long long)r * (long long)c;
  if (r < 0 || c < 0 || count > INT_MAX) {
    Free();
    return;
  }
  // Only the element count decides on reallocation: going from 2 x 6 to 3 x 4 keeps the same 12
  // floats, and the shape and zeroes are then set anew.
  if (count != (long long)rows * (long long)cols) {
    delete[] data;
    data = count > 0 ? new float[count] : nullptr;
  }
  rows = r;
  cols = c;
  if (count > 0) std::memset(data, 0, (size_t)count * sizeof(float));
}

void CMatrix_MxN::Free() {
  // Leaves the same state as the constructor, so a second Free, the destructor or a later Init can
  // follow.
  delete[] data;
  data = nullptr;
  rows = cols = 0;
}

void CMatrix_MxN::Id() {
  for (int r = 0; r < rows; r++)
    for (int c = 0; c < cols; c++) at(r, c) = r == c ? 1.0f : 0.0f;
}

void CMatrix_MxN::Zero() {
  if (rows * cols > 0) std::memset(data, 0, (size_t)rows * cols * sizeof(float));
}

void CMatrix_MxN::Mul(float k) {
  for (int i = 0; i < rows * cols; i++) data[i] *= k;
}

void CMatrix_MxN::Swap(int a, int b) {
  if (a == b || rows * cols == 0) return;
  for (int c = 0; c < cols; c++) {
    const float t = at(a, c);
    at(a, c) = at(b, c);
    at(b, c) = t;
  }
}

void CMatrix_MxN::Duplicate(const CMatrix_MxN* m) {
  Init(m->rows, m->cols);
  if (rows * cols > 0) std::memcpy(data, m->data, (size_t)rows * cols * sizeof(float));
}

void CMatrix_MxN::Load4x4(const CMatrix* m) { Load4x4(*m); }

void CMatrix_MxN::Load4x4(const CMatrix& m) {
  Init(4, 4);
  // A straight copy with no transposition: element (r, c) becomes float 4r + c of m.m.
  std::memcpy(data, m.m, 16 * sizeof(float));
}

void CMatrix_MxN::Add(const CMatrix_MxN* m1, const CMatrix_MxN* m2) {
  if (m1->rows != m2->rows || m1->cols != m2->cols) return;
  Init(m1->rows, m1->cols);
  for (int i = 0; i < rows * cols; i++) data[i] = m1->data[i] + m2->data[i];
}

void CMatrix_MxN::Sub(const CMatrix_MxN* m1, const CMatrix_MxN* m2) {
  if (m1->rows != m2->rows || m1->cols != m2->cols) return;
  Init(m1->rows, m1->cols);
  for (int i = 0; i < rows * cols; i++) data[i] = m1->data[i] - m2->data[i];
}

void CMatrix_MxN::Neg(const CMatrix_MxN* m) {
  Init(m->rows, m->cols);
  for (int i = 0; i < rows * cols; i++) data[i] = -m->data[i];
}

void CMatrix_MxN::Div(const CMatrix_MxN* m, float k) {
  Init(m->rows, m->cols);
  for (int i = 0; i < rows * cols; i++) data[i] = m->data[i] / k;
}

void CMatrix_MxN::Mul(const CMatrix_MxN* m1, const CMatrix_MxN* m2) {
  if (m1->cols != m2->rows) return;
  Init(m1->rows, m2->cols);
  for (int i = 0; i < rows; i++)
    for (int j = 0; j < cols; j++) {
      // Summed in single precision from k = 0 upwards; an inner dimension of 0 leaves every
      // element at 0.
      float s = 0.0f;
      for (int k = 0; k < m1->cols; k++) s += m1->at(i, k) * m2->at(k, j);
      at(i, j) = s;
    }
}

void CMatrix_MxN::Line(const CMatrix_MxN* m, int a) {
  Init(1, m->cols);
  for (int c = 0; c < cols; c++) data[c] = m->at(a, c);
}

void CMatrix_MxN::Column(const CMatrix_MxN* m, int i) {
  Init(m->rows, 1);
  for (int r = 0; r < rows; r++) data[r] = m->at(r, i);
}

void CMatrix_MxN::LEn(int n, int i, float x) {
  Init(1, n);
  // The other elements are the zeroes Init wrote; i is used as given and must lie in 0 to n - 1.
  data[i] = x;
}

void CMatrix_MxN::CEn(int n, int i, float x) {
  Init(n, 1);
  data[i] = x;
}

// New cols x rows record holding sign times the transpose.
static CMatrix_MxN* SignedTranspose(const CMatrix_MxN* m, float sign) {
  CMatrix_MxN* t = new CMatrix_MxN;
  t->Init(m->cols, m->rows);
  for (int i = 0; i < t->rows; i++)
    for (int j = 0; j < t->cols; j++) t->at(i, j) = sign * m->at(j, i);
  return t;
}

CMatrix_MxN* CMatrix_MxN::Transpose() const { return SignedTranspose(this, 1.0f); }
CMatrix_MxN* CMatrix_MxN::TransposeSign() const { return SignedTranspose(this, -1.0f); }

void CMatrix_MxN::Patch(int a, int b, const CMatrix_MxN* m) {
  if (rows * cols == 0 || m->rows * m->cols == 0) return;
  Patch(a, b, m, 0, 0, m->rows, m->cols);
}

void CMatrix_MxN::Patch(int a, int b, const CMatrix_MxN* m, int c, int d, int n, int w) {
  if (rows * cols == 0 || n <= 0 || w <= 0) return;
  // Offsets are not clipped. Storage is row-major, so column 6 of a 6-column matrix would land on
  // column 0 of the next row.
  for (int i = 0; i < n; i++)
    for (int j = 0; j < w; j++) at(a + i, b + j) = m->at(c + i, d + j);
}

CMatrix_MxN* CMatrix_MxN::Inverse() const {
  if (rows != cols) return nullptr;
  const int n = rows, n2 = 2 * n;
  // W is [A | I] with rows of 2n floats, so each row exchange and subtraction carries the right
  // half along.
  float* W = new float[(size_t)n * n2 + 1];
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n2; c++)
      W[r * n2 + c] = c < n ? at(r, c) : (c - n == r ? 1.0f : 0.0f);

  for (int j = 0; j < n; j++) {
    int h = j;
    for (int r = j + 1; r < n; r++)
      if (f_abs(W[r * n2 + j]) > f_abs(W[h * n2 + j])) h = r;
    if (h != j)
      for (int c = 0; c < n2; c++) {
        const float t = W[j * n2 + c];
        W[j * n2 + c] = W[h * n2 + c];
        W[h * n2 + c] = t;
      }
    for (int k = j + 1; k < n; k++) {
      const float wkj = W[k * n2 + j], wjj = W[j * n2 + j];
      // Multiplies before dividing, and the order affects rounding. Column j is left out of the
      // loop and set to exactly 0 below, rather than to a rounded remainder.
      for (int l = j + 1; l < n2; l++) W[k * n2 + l] = W[k * n2 + l] - W[j * n2 + l] * wkj / wjj;
      W[k * n2 + j] = 0.0f;
    }
  }

  CMatrix_MxN* X = new CMatrix_MxN;
  X->Init(n, n);
  // Back substitution, one column of the inverse at a time. Rows go from the bottom up because row
  // u needs the X(k, c) of the rows beneath it; for n = 3 the order is u = 2, 1, 0.
  for (int c = 0; c < n; c++)
    for (int u = n - 1; u >= 0; u--) {
      float s = W[u * n2 + n + c];
      for (int k = u + 1; k < n; k++) s -= X->at(k, c) * W[u * n2 + k];
      X->at(u, c) = s / W[u * n2 + u];
    }
  delete[] W;
  return X;
}

void CMatrix_MxN::Inverse(const CMatrix_MxN* m) {
  // The result is built in a separate record before this matrix is resized, so m may be this
  // matrix itself, unlike the operands of the sizing rule.
  CMatrix_MxN* inv = m->Inverse();
  if (!inv) return;
  Duplicate(inv);
  delete inv;
}

// Determinant of the n x n matrix a (row length n), using one minor buffer
// per level.
static float DeterminantOf(const float* a, int n) {
  // Returns before reading a, which is null for an empty matrix.
  if (n == 0) return 1.0f;
  if (n == 1) return a[0];
  if (n == 2) return a[0] * a[3] - a[1] * a[2];
  const int m = n - 1;
  // One buffer serves all n minors of this level, refilled for each j. The work grows as n
  // factorial: n = 10 comes down to 1814400 determinants of size 2.
  float* minor = new float[(size_t)m * m];
  float det = 0.0f;
  for (int j = 0; j < n; j++) {
    for (int r = 1; r < n; r++) {
      int k = 0;
      for (int c = 0; c < n; c++)
        if (c != j) minor[(r - 1) * m + k++] = a[r * n + c];
    }
    const float term = a[j] * DeterminantOf(minor, m);
    det += (j & 1) ? -term : term;
  }
  delete[] minor;
  return det;
}

float CMatrix_MxN::Determinant() const {
  if (rows != cols) return 0.0f;
  return DeterminantOf(data, rows);
}

// A2 = A with u copied in at (r0, c0); Ainv2 released for its result.
static void StartExchange(const CMatrix_MxN* A, const CMatrix_MxN* u, int r0, int c0, CMatrix_MxN* A2,
                          CMatrix_MxN* Ainv2) {
  // Both results are emptied before A is read, so neither may be A, Ainv or u.
  A2->Free();
  Ainv2->Free();
  A2->Duplicate(A);
  A2->Patch(r0, c0, u);
}

void CMatrix_MxN::InvExchangeColumn(int a, const CMatrix_MxN* A, const CMatrix_MxN* Ainv, const CMatrix_MxN* u,
                                    CMatrix_MxN* A2, CMatrix_MxN* Ainv2) {
  StartExchange(A, u, 0, a, A2, Ainv2);

  // With v = u minus the old column a and w = row a of Ainv, the update is Ainv - (Ainv v) w / (1
  // + w v). For A = [2], u = [4]: v = 2, w = 0.5, x = 1, and 0.5 - 1 * 0.5 / 2 = 0.25.
  CMatrix_MxN v, w, d, e, outer;
  v.Init(u->rows, 1);
  for (int i = 0; i < u->rows; i++) v.data[i] = u->at(i, 0) - A->at(i, a);
  w.Line(Ainv, a);
  float x = 0.0f;
  for (int i = 0; i < v.rows; i++) x += w.data[i] * v.data[i];
  d.Mul(Ainv, &v);
  // x + 1 is the ratio of the determinants of A2 and A, so it is 0 when the exchange makes the
  // matrix singular, and the division then gives non-finite elements.
  e.Div(&d, x + 1.0f);
  outer.Mul(&e, &w);
  Ainv2->Sub(Ainv, &outer);
}

void CMatrix_MxN::InvExchangeLine(int a, const CMatrix_MxN* A, const CMatrix_MxN* Ainv, const CMatrix_MxN* u,
                                  CMatrix_MxN* A2, CMatrix_MxN* Ainv2) {
  StartExchange(A, u, a, 0, A2, Ainv2);

  // The mirror of the column form: r is the change of row a, c is column a of Ainv, and c (r Ainv)
  // / (1 + r c) is subtracted.
  CMatrix_MxN r, c, e, f, outer;
  r.Init(1, u->cols);
  for (int j = 0; j < u->cols; j++) r.data[j] = u->at(0, j) - A->at(a, j);
  c.Column(Ainv, a);
  float x = 0.0f;
  for (int i = 0; i < r.cols; i++) x += r.data[i] * c.data[i];
  e.Mul(&r, Ainv);
  f.Div(&e, x + 1.0f);
  outer.Mul(&c, &f);
  Ainv2->Sub(Ainv, &outer);
}

// Rows 0-2 of a 3D block: s (v + o x r) for the body's velocities.
static void WriteAnchorRows(CMatrix_MxN* m, const CVector& r, float s) {
  // Only nonzero positions are written; the rest rely on the caller's Init. With r = (1, 2, 3) and
  // s = -1, row 0 is 0, -3, 2, -1, 0, 0.
  m->at(0, 1) = s * r.z;  m->at(0, 2) = -s * r.y; m->at(0, 3) = s;
  m->at(1, 0) = -s * r.z; m->at(1, 2) = s * r.x;  m->at(1, 4) = s;
  m->at(2, 0) = s * r.y;  m->at(2, 1) = -s * r.x; m->at(2, 5) = s;
}

void CMatrix_MxN::Jacobian3(const CVector& r, float s) {
  Init(3, 6);
  WriteAnchorRows(this, r, s);
}

void CMatrix_MxN::Jacobian(const CVector& r, float s) {
  Init(4, 6);
  WriteAnchorRows(this, r, s);
  // This row touches the angular columns alone, and s does not enter it.
  at(3, 0) = r.x; at(3, 1) = r.y; at(3, 2) = r.z;
}

void CMatrix_MxN::JacobianPivot(const CVector& r, float s) {
  Init(5, 6);
  WriteAnchorRows(this, r, s);
  // Normalised in a copy, since rows 0-2 need r at its full length. Rows 3 and 4 keep zeroes in
  // the linear columns.
  CVector n = r;
  n.Normalise();
  CVector t1, t2;
  t1.Base(n, 0);
  t2.Base(n, 1);
  at(3, 0) = t1.x; at(3, 1) = t1.y; at(3, 2) = t1.z;
  at(4, 0) = t2.x; at(4, 1) = t2.y; at(4, 2) = t2.z;
}

void CMatrix_MxN::Jacobian2D(float x, float y, float s) {
  Init(2, 3);
  // Column 0 is the single angular term, columns 1 and 2 the linear ones. x = 2, y = 3, s = 1
  // gives rows 3, 1, 0 and -2, 0, 1; the angular sign is opposite to that of column 2 in the 3D
  // blocks.
  at(0, 0) = y * s;  at(0, 1) = s;
  at(1, 0) = -x * s; at(1, 2) = s;
}

void CMatrix_MxN::JacobianContact(const CVector& a, const CVector& b, const CVector& c, float s) {
  Init(1, 6);
  // Only the offset c - a counts, so shifting both points together changes nothing. b is used at
  // its given length, which scales the whole row.
  const CVector e = CrossProduct(b, c - a);
  data[0] = s * b.x; data[1] = s * b.y; data[2] = s * b.z;
  data[3] = s * e.x; data[4] = s * e.y; data[5] = s * e.z;
}
