// Dense matrices and their solvers, checked against Eigen in double
// precision.
#include <gtest/gtest.h>

#include <eigen3/Eigen/Dense>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "core/matrix_mxn.h"

namespace {

using Eigen::MatrixXd;

// Values go in row by row: Fill(&m, 3, 2, {1, 2, 3, 4, 5, 6}) puts 3 at (1, 0). Init must come
// first because it sets the storage size. The list must hold no more than r * c values, as the
// loop checks no bound; a shorter list leaves the zeros from Init in the rest.
void Fill(CMatrix_MxN* m, int r, int c, std::initializer_list<float> v) {
  m->Init(r, c);
  int i = 0;
  for (float x : v) m->data[i++] = x;
}

// Widening float to double is exact, so a comparison through this copy with tolerance 0 is a test
// for equal values. The copy also serves as a snapshot, since later changes to m do not reach it.
MatrixXd ToEigen(const CMatrix_MxN& m) {
  MatrixXd e(m.rows, m.cols);
  for (int r = 0; r < m.rows; r++)
    for (int c = 0; c < m.cols; c++) e(r, c) = m.at(r, c);
  return e;
}

// Entries lie in [-1, 1), and diag then shifts the diagonal: 4 puts it in about [3, 5), which
// keeps small systems well away from singular. Each call takes its draws from the shared rng, so
// adding or reordering calls changes the data of the calls after it.
void Random(CMatrix_MxN* m, int r, int c, std::mt19937& rng, float diag = 0.0f) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  m->Init(r, c);
  for (int i = 0; i < r * c; i++) m->data[i] = u(rng);
  for (int i = 0; i < r && i < c; i++) m->at(i, i) += diag;
}

// The shape is checked before any element, so a wrong size cannot lead to reads out of range.
// ASSERT_EQ returns from this helper only; the calling test carries on. A tolerance of 0 demands
// equal values, and a NaN element fails at any tolerance.
void ExpectNear(const CMatrix_MxN& m, const MatrixXd& ref, double tol) {
  ASSERT_EQ(m.rows, ref.rows());
  ASSERT_EQ(m.cols, ref.cols());
  for (int r = 0; r < m.rows; r++)
    for (int c = 0; c < m.cols; c++) EXPECT_NEAR(m.at(r, c), ref(r, c), tol) << r << "," << c;
}

TEST(MatrixMxN, SizingRule) {
  CMatrix_MxN m;
  EXPECT_EQ(m.rows, 0);
  EXPECT_EQ(m.data, nullptr);
  Fill(&m, 3, 2, {1, 2, 3, 4, 5, 6});
  float* storage = m.data;
  m.Init(2, 3);  // same element count: storage kept, shape set, zeros
  EXPECT_EQ(m.data, storage);
  EXPECT_EQ(m.rows, 2);
  EXPECT_EQ(m.cols, 3);
  for (int i = 0; i < 6; i++) EXPECT_EQ(m.data[i], 0.0f);
  m.Init(4, 4);
  EXPECT_EQ(m.rows * m.cols, 16);
  m.Init(0, 5);
  EXPECT_EQ(m.data, nullptr);
  // A negative or overflowing count gives an empty matrix.
  m.Init(-1, 3);
  EXPECT_EQ(m.rows * m.cols, 0);
  EXPECT_EQ(m.data, nullptr);
  // The count would be 2^40, which does not fit in a 32-bit int.
  m.Init(1 << 20, 1 << 20);
  EXPECT_EQ(m.rows * m.cols, 0);
  m.Free();
  EXPECT_EQ(m.data, nullptr);
  EXPECT_EQ(m.cols, 0);

  // The nines make sure that Id has to clear the elements off the diagonal as well as set the
  // ones. In row order with 3 columns, (1, 1) is index 1 * 3 + 1 = 4.
  Fill(&m, 2, 3, {9, 9, 9, 9, 9, 9});
  m.Id();
  const float id[6] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(m.data[i], id[i]);
  m.Mul(3.0f);
  EXPECT_EQ(m.at(1, 1), 3.0f);
  // The rows (3, 0, 0), (0, 3, 0) become (0, 3, 0), (3, 0, 0).
  m.Swap(0, 1);
  EXPECT_EQ(m.at(0, 1), 3.0f);
  EXPECT_EQ(m.at(1, 0), 3.0f);
  m.Zero();
  EXPECT_EQ(m.at(0, 1), 0.0f);

  CMatrix q;
  q.Id();
  q.Translation(4, 5, 6);
  m.Load4x4(q);
  EXPECT_EQ(m.rows, 4);
  EXPECT_EQ(m.at(3, 0), 4.0f);  // row 3 holds the translation
  EXPECT_EQ(m.at(3, 2), 6.0f);
  CMatrix_MxN d;
  d.Load4x4(&q);
  d.Duplicate(&m);
  // The copy must have its own storage, or both matrices would refer to the same elements.
  EXPECT_NE(d.data, m.data);
  EXPECT_EQ(d.at(3, 1), 5.0f);
}

TEST(MatrixMxN, ArithmeticAndShapeMismatches) {
  std::mt19937 rng(21);
  CMatrix_MxN a, b, c, r;
  Random(&a, 2, 3, rng);
  Random(&b, 2, 3, rng);
  Random(&c, 3, 4, rng);
  r.Add(&a, &b);
  ExpectNear(r, ToEigen(a) + ToEigen(b), 1e-6);
  r.Sub(&a, &b);
  ExpectNear(r, ToEigen(a) - ToEigen(b), 1e-6);
  // Flipping a sign involves no rounding, hence the tolerance of 0 here, while the sums above may
  // round.
  r.Neg(&a);
  ExpectNear(r, -ToEigen(a), 0);
  r.Div(&a, 4.0f);
  ExpectNear(r, ToEigen(a) / 4.0, 1e-7);
  r.Mul(&a, &c);
  ExpectNear(r, ToEigen(a) * ToEigen(c), 1e-6);
  EXPECT_EQ(r.rows, 2);
  EXPECT_EQ(r.cols, 4);

  // Mismatched shapes leave the result untouched.
  CMatrix_MxN t;
  Random(&t, 3, 2, rng);
  // This snapshot is the 2 x 4 product from above. The three calls that follow are given shapes
  // that do not fit (2 x 3 with 3 x 2 for the sums, 2 x 3 times 2 x 3 for the product), and r must
  // keep both its shape and its values.
  const MatrixXd before = ToEigen(r);
  r.Add(&a, &t);
  ExpectNear(r, before, 0);
  r.Sub(&a, &t);
  ExpectNear(r, before, 0);
  r.Mul(&a, &b);
  ExpectNear(r, before, 0);

  r.Line(&c, 1);
  ExpectNear(r, ToEigen(c).row(1), 0);
  r.Column(&c, 2);
  ExpectNear(r, ToEigen(c).col(2), 0);
  // LEn builds a row and CEn a column, each zero but for one element: here length 4 with 7 at
  // index 2.
  r.LEn(4, 2, 7.0f);
  ExpectNear(r, (MatrixXd(1, 4) << 0, 0, 7, 0).finished(), 0);
  r.CEn(3, 0, -1.0f);
  ExpectNear(r, (MatrixXd(3, 1) << -1, 0, 0).finished(), 0);

  // Transpose and TransposeSign return a new matrix that the caller must delete, even when the
  // source is empty.
  CMatrix_MxN* tr = c.Transpose();
  ExpectNear(*tr, ToEigen(c).transpose(), 0);
  delete tr;
  CMatrix_MxN* ts = c.TransposeSign();
  ExpectNear(*ts, -ToEigen(c).transpose(), 0);
  delete ts;
  CMatrix_MxN empty;
  ts = empty.TransposeSign();
  EXPECT_EQ(ts->rows * ts->cols, 0);
  EXPECT_EQ(ts->data, nullptr);
  delete ts;
}

TEST(MatrixMxN, Patch) {
  CMatrix_MxN big, blk;
  big.Init(4, 5);
  Fill(&blk, 2, 2, {1, 2, 3, 4});
  // The block's top left corner lands on (1, 2), so its last element, 4, ends up at (1 + 1, 2 + 1)
  // = (2, 3).
  big.Patch(1, 2, &blk);
  EXPECT_EQ(big.at(1, 2), 1.0f);
  EXPECT_EQ(big.at(2, 3), 4.0f);
  EXPECT_EQ(big.at(0, 0), 0.0f);
  // The last four arguments pick the source corner (1, 0) and a block of 1 row by 2 columns. Row 3
  // is the last row of big, so the whole 2-row block would not fit there.
  big.Patch(3, 0, &blk, 1, 0, 1, 2);  // row 1 of blk
  EXPECT_EQ(big.at(3, 0), 3.0f);
  EXPECT_EQ(big.at(3, 1), 4.0f);
  // Empty source or destination, or a non-positive block: nothing happens.
  CMatrix_MxN empty;
  big.Patch(0, 0, &empty);
  empty.Patch(0, 0, &blk);
  big.Patch(0, 0, &blk, 0, 0, 0, 2);
  EXPECT_EQ(big.at(0, 0), 0.0f);
  EXPECT_EQ(empty.data, nullptr);
}

TEST(MatrixMxN, InverseAndDeterminantAgainstReference) {
  std::mt19937 rng(23);
  for (int n = 1; n <= 7; n++) {
    for (int k = 0; k < 5; k++) {
      CMatrix_MxN a;
      // Odd k gives a strong diagonal; even k leaves plain random entries, where the largest pivot
      // is often off the diagonal.
      Random(&a, n, n, rng, k & 1 ? 3.0f : 0.0f);
      const MatrixXd ref = ToEigen(a);
      // Near-singular draws are skipped because float rounding errors grow with the size of the
      // inverse.
      if (std::fabs(ref.determinant()) < 1e-2) continue;
      CMatrix_MxN* inv = a.Inverse();
      ASSERT_NE(inv, nullptr);
      const MatrixXd refInv = ref.inverse();
      // The tolerance scales with the largest element of the inverse: if that is 50, the limit is
      // 2e-4 * 51, about 0.01.
      ExpectNear(*inv, refInv, 2e-4 * (1 + refInv.cwiseAbs().maxCoeff()));
      delete inv;
      ExpectNear(a, ref, 0);  // unchanged
      CMatrix_MxN b;
      // This overload writes into b, whereas the one above allocates its result.
      b.Inverse(&a);
      ExpectNear(b, refInv, 2e-4 * (1 + refInv.cwiseAbs().maxCoeff()));
      if (n >= 2) {
        EXPECT_NEAR(a.Determinant(), ref.determinant(), 1e-4 * (1 + std::fabs(ref.determinant())));
      }
    }
  }
  // Rows (0, 1), (1, 0): the first column needs a row exchange.
  CMatrix_MxN s;
  Fill(&s, 2, 2, {0, 1, 1, 0});
  CMatrix_MxN* inv = s.Inverse();
  ExpectNear(*inv, ToEigen(s), 0);
  delete inv;
  // Non-square: null and 0. Singular: non-finite elements, not null.
  CMatrix_MxN r;
  r.Init(2, 3);
  EXPECT_EQ(r.Inverse(), nullptr);
  EXPECT_EQ(r.Determinant(), 0.0f);
  // The row (2, 4) is taken as pivot, which leaves 2 - 4 * 1 / 2 = 0 as the second pivot. Dividing
  // by it gives infinities or NaN, so callers cannot rely on a null check to detect a singular
  // matrix.
  Fill(&s, 2, 2, {1, 2, 2, 4});
  inv = s.Inverse();
  ASSERT_NE(inv, nullptr);
  bool finite = true;
  for (int i = 0; i < 4; i++) finite = finite && std::isfinite(inv->data[i]);
  EXPECT_FALSE(finite);
  delete inv;
  CMatrix_MxN e;
  // An empty matrix has determinant 1, the value of a product with no factors.
  EXPECT_EQ(e.Determinant(), 1.0f);
}

// The elimination subtracts W(j, l) W(k, j) / W(j, j) as written, product
// first: the inverse is the same to the last bit as that order gives.
TEST(MatrixMxN, InverseEliminatesProductThenQuotient) {
  std::mt19937 rng(31);
  for (int k = 0; k < 50; k++) {
    const int n = 5, n2 = 2 * n;
    CMatrix_MxN a;
    Random(&a, n, n, rng, 2.0f);
    // W is the n x 2n matrix (a | identity), stored by rows. The loops below reduce its left half
    // to upper triangular form and apply the same steps to the right half.
    std::vector<float> W((size_t)n * n2);
    for (int r = 0; r < n; r++)
      for (int c = 0; c < n2; c++) W[r * n2 + c] = c < n ? a.at(r, c) : (c - n == r ? 1.0f : 0.0f);
    for (int j = 0; j < n; j++) {
      // The strict comparison keeps the first row when two candidates tie. The choice of row
      // affects the rounding, so it matters for a match to the last bit.
      int h = j;
      for (int r = j + 1; r < n; r++)
        if (std::fabs(W[r * n2 + j]) > std::fabs(W[h * n2 + j])) h = r;
      for (int c = 0; c < n2; c++) std::swap(W[j * n2 + c], W[h * n2 + c]);
      for (int r = j + 1; r < n; r++) {
        // Column j is skipped here because W(r, j) is a factor in every step of this loop; it may
        // be zeroed only once the loop is done.
        for (int l = j + 1; l < n2; l++) {
          // The volatile store forces the product to be rounded to float before the division, so
          // the compiler cannot regroup the expression or keep extra precision.
          const volatile float product = W[j * n2 + l] * W[r * n2 + j];
          W[r * n2 + l] = W[r * n2 + l] - product / W[j * n2 + j];
        }
        W[r * n2 + j] = 0.0f;
      }
    }
    CMatrix_MxN* inv = a.Inverse();
    ASSERT_NE(inv, nullptr);
    for (int c = 0; c < n; c++)
      for (int u = n - 1; u >= 0; u--) {
        // Back substitution runs from the last row up, since row u needs the elements of the
        // inverse below it. Those are read from inv itself; each has already been compared with
        // its expected value.
        float sum = W[u * n2 + n + c];
        for (int m = u + 1; m < n; m++) sum -= inv->at(m, c) * W[u * n2 + m];
        const float want = sum / W[u * n2 + u];
        EXPECT_EQ(inv->at(u, c), want) << k << " " << u << " " << c;
      }
    delete inv;
  }
}

TEST(MatrixMxN, RankOneInverseUpdates) {
  std::mt19937 rng(29);
  for (int n = 2; n <= 6; n++) {
    CMatrix_MxN A, u, ur, A2, Ai2;
    Random(&A, n, n, rng, 3.0f);
    CMatrix_MxN* Ai = A.Inverse();
    Random(&u, n, 1, rng);
    // Column n / 2 of A is about to be replaced by u. Raising the entry that lands on the diagonal
    // to at least 2 keeps the new matrix away from singular, where the update would have no
    // inverse to produce.
    u.at(n / 2, 0) += 3.0f;
    A.InvExchangeColumn(n / 2, &A, Ai, &u, &A2, &Ai2);
    MatrixXd ref = ToEigen(A);
    ref.col(n / 2) = ToEigen(u);
    ExpectNear(A2, ref, 0);
    ExpectNear(Ai2, ref.inverse(), 1e-4);
    CMatrix_MxN prod;
    prod.Mul(&A2, &Ai2);
    ExpectNear(prod, MatrixXd::Identity(n, n), 1e-5);

    Random(&ur, 1, n, rng);
    ur.at(0, 0) += 3.0f;
    // The row update starts again from A and Ai, not from the column result, so both must still
    // hold their original values. A2 and Ai2 are simply overwritten.
    A.InvExchangeLine(0, &A, Ai, &ur, &A2, &Ai2);
    ref = ToEigen(A);
    ref.row(0) = ToEigen(ur);
    ExpectNear(A2, ref, 0);
    ExpectNear(Ai2, ref.inverse(), 1e-4);
    delete Ai;
  }
}

TEST(MatrixMxN, JacobianBlocks) {
  const CVector r = MakeVector(1, 2, 3);
  CMatrix_MxN j;
  j.Jacobian3(r, -1.0f);
  // Rows 0-2 give s (v + o x r) for the velocities (o, v).
  Eigen::Vector3d o(0.3, -0.2, 0.5), v(1, 2, -1), rr(1, 2, 3);
  Eigen::VectorXd ov(6);
  ov << o, v;
  // With these numbers o x r = (-1.6, -0.4, 0.8), so the expected result is -(-0.6, 1.6, -0.2) =
  // (0.6, -1.6, 0.2).
  const Eigen::Vector3d expect = -(v + o.cross(rr));
  const Eigen::VectorXd got = ToEigen(j) * ov;
  for (int i = 0; i < 3; i++) EXPECT_NEAR(got(i), expect(i), 1e-6);
  EXPECT_EQ(j.rows, 3);
  EXPECT_EQ(j.cols, 6);

  // Jacobian adds a fourth row to the three above: r itself in the first three columns and zeros
  // in the last three.
  j.Jacobian(r, -1.0f);
  EXPECT_EQ(j.rows, 4);
  EXPECT_EQ(j.at(3, 0), 1.0f);  // not scaled by s
  EXPECT_EQ(j.at(3, 2), 3.0f);
  EXPECT_EQ(j.at(3, 3), 0.0f);
  EXPECT_EQ(j.at(0, 3), -1.0f);

  // Rows 3 and 4 hold two directions perpendicular to r. With r along the y axis the first is (-1,
  // 0, 0) in x and y terms, and it changes sign when r points the other way.
  j.JacobianPivot(MakeVector(0, 2, 0), 1.0f);
  EXPECT_EQ(j.rows, 5);
  EXPECT_NEAR(j.at(3, 0), -1.0f, 1e-6f);
  EXPECT_NEAR(j.at(3, 1), 0.0f, 1e-6f);
  j.JacobianPivot(MakeVector(0, -2, 0), 1.0f);
  EXPECT_NEAR(j.at(3, 0), 1.0f, 1e-6f);
  j.JacobianPivot(MakeVector(1, 2, 3), 1.0f);
  const Eigen::Vector3d t1 = ToEigen(j).block(3, 0, 1, 3).transpose();
  const Eigen::Vector3d t2 = ToEigen(j).block(4, 0, 1, 3).transpose();
  EXPECT_NEAR(t1.dot(rr), 0.0, 1e-5);
  EXPECT_NEAR(t2.dot(rr), 0.0, 1e-5);
  EXPECT_NEAR(t1.dot(t2), 0.0, 1e-5);
  EXPECT_NEAR(t1.norm(), 1.0, 1e-5);

  // The rows are (-y, s, 0) and (x, 0, s): s scales only the last two columns, and the first keeps
  // its sign even for s = -1.
  j.Jacobian2D(2, 3, -1);
  ExpectNear(j, (MatrixXd(2, 3) << -3, -1, 0, 2, 0, -1).finished(), 0);

  // The row is s b followed by s e, so here s = 2 scales both halves, unlike in Jacobian2D.
  j.JacobianContact(MakeVector(1, 0, 0), MakeVector(0, 1, 0), MakeVector(1, 0, 2), 2.0f);
  // e = b x (c - a) = (0, 1, 0) x (0, 0, 2) = (2, 0, 0)
  ExpectNear(j, (MatrixXd(1, 6) << 0, 2, 0, 4, 0, 0).finished(), 0);
}

// ---------------------------------------------------------------------------
// ResolveAXB

TEST(ResolveAXB, SolvesAgainstReference) {
  std::mt19937 rng(31);
  for (int n : {1, 2, 3, 6, 12, 40, 255}) {
    CMatrix_MxN a, b;
    Random(&a, n, n, rng, 4.0f);
    Random(&b, n, 1, rng);
    const MatrixXd ea = ToEigen(a), eb = ToEigen(b);
    CMatrix_MxN* x = a.ResolveAXB(&b);
    // The result is the shared record tempmatrixmxn, not a new matrix: the caller must not delete
    // it, and must copy what it needs before the next solve.
    ASSERT_EQ(x, &tempmatrixmxn) << n;
    const Eigen::VectorXd ref = ea.partialPivLu().solve(eb);
    ExpectNear(*x, ref, 1e-4);
    ExpectNear(a, ea, 0);  // operands unchanged
    ExpectNear(b, eb, 0);
  }
  // Past 255 unknowns the scratch grows; a well-conditioned large system.
  CMatrix_MxN a, b;
  // The random part has eigenvalues up to roughly sqrt(600 / 3) = 14 in size, so adding 40 to the
  // diagonal keeps the system far from singular.
  Random(&a, 600, 600, rng, 40.0f);
  Random(&b, 600, 1, rng);
  CMatrix_MxN* x = a.ResolveAXB(&b);
  ASSERT_EQ(x, &tempmatrixmxn);
  ExpectNear(*x, ToEigen(a).partialPivLu().solve(ToEigen(b)), 1e-4);
}

TEST(ResolveAXB, ShapesPivotingAndReuse) {
  CMatrix_MxN a, b, b2;
  // The zero in the first pivot position forces a row exchange. The equations read x1 = 3 and x0 =
  // 5.
  Fill(&a, 2, 2, {0, 1, 1, 0});
  Fill(&b, 2, 1, {3, 5});
  CMatrix_MxN* x = a.ResolveAXB(&b);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->rows, 2);
  EXPECT_EQ(x->cols, 1);
  EXPECT_FLOAT_EQ(x->data[0], 5.0f);
  EXPECT_FLOAT_EQ(x->data[1], 3.0f);

  // A second solve returns the same record with the new solution.
  Fill(&b, 2, 1, {1, 2});
  CMatrix_MxN* y = a.ResolveAXB(&b);
  EXPECT_EQ(y, x);
  EXPECT_FLOAT_EQ(y->data[0], 2.0f);

  Fill(&b2, 2, 2, {1, 2, 3, 4});
  // The right side must be a single column with as many rows as the matrix, and the matrix must be
  // square; each of these three calls breaks one of those rules.
  EXPECT_EQ(a.ResolveAXB(&b2), nullptr);
  CMatrix_MxN r;
  r.Init(2, 3);
  EXPECT_EQ(r.ResolveAXB(&b), nullptr);
  Fill(&b2, 3, 1, {1, 2, 3});
  EXPECT_EQ(a.ResolveAXB(&b2), nullptr);

  // The empty system.
  CMatrix_MxN e, eb;
  eb.Init(0, 1);
  x = e.ResolveAXB(&eb);
  ASSERT_EQ(x, &tempmatrixmxn);
  EXPECT_EQ(x->rows, 0);
  EXPECT_EQ(x->cols, 1);
}

TEST(ResolveAXB, BadSystemsFailCleanly) {
  // More equations than the scratch takes: null, nothing written past it
  // (the sanitizers watch). A large zero system fails at its first pivot.
  CMatrix_MxN a, b;
  a.Init(RESOLVE_AXB_MAX_EQUATIONS + 1, RESOLVE_AXB_MAX_EQUATIONS + 1);
  b.Init(RESOLVE_AXB_MAX_EQUATIONS + 1, 1);
  EXPECT_EQ(a.ResolveAXB(&b), nullptr);
  a.Init(4000, 4000);
  b.Init(4000, 1);
  EXPECT_EQ(a.ResolveAXB(&b), nullptr);

  // Singular systems: null rather than infinite or not-a-number values.
  const std::initializer_list<float> singular[] = {
      {1, 2, 2, 4},  // dependent rows
      {0, 0, 0, 0},  // zero matrix
      {1, 0, 0, 0},  // zero last pivot
  };
  for (const auto& s : singular) {
    Fill(&a, 2, 2, s);
    Fill(&b, 2, 1, {1, 1});
    EXPECT_EQ(a.ResolveAXB(&b), nullptr);
    // A failed solve also empties the shared record, so an earlier solution cannot be mistaken for
    // the new one.
    EXPECT_EQ(tempmatrixmxn.rows, 0);
  }
  // NaN compares unequal to zero, so a check for a zero pivot alone would let this system through.
  Fill(&a, 2, 2, {NAN, 0, 0, 1});
  EXPECT_EQ(a.ResolveAXB(&b), nullptr);
  // Both pivots are nonzero here, but x0 = 1e30 / 1e-30 = 1e60 is beyond the float range of about
  // 3.4e38.
  Fill(&a, 2, 2, {1e-30f, 0, 0, 1});
  Fill(&b, 2, 1, {1e30f, 1});
  EXPECT_EQ(a.ResolveAXB(&b), nullptr);  // the solution overflows

  // A good solve after a failed one works.
  Fill(&a, 2, 2, {2, 0, 0, 4});
  Fill(&b, 2, 1, {2, 2});
  CMatrix_MxN* x = a.ResolveAXB(&b);
  ASSERT_NE(x, nullptr);
  EXPECT_FLOAT_EQ(x->data[1], 0.5f);
}

// Two threads solving at once each get their own scratch and result record:
// every solution matches the one computed alone (TSan sees no sharing).
TEST(ResolveAXBThreads, ScratchIsPerThread) {
  auto solveMany = [](int seed, int n, std::vector<float>* last, const CMatrix_MxN** record) {
    // Seeding inside the lambda means that equal seeds give equal systems, so a threaded run can
    // be compared exactly with the run alone.
    std::mt19937 rng(seed);
    CMatrix_MxN a, b;
    Random(&a, n, n, rng, 4.0f);
    Random(&b, n, 1, rng);
    CMatrix_MxN* x = nullptr;
    for (int k = 0; k < 200; k++) x = a.ResolveAXB(&b);
    *record = x;
    // The solution is copied out while its thread is still running, because the record belongs to
    // that thread and ends with it. The address saved in record is good only for comparison
    // afterwards.
    if (x) last->assign(x->data, x->data + x->rows);
  };
  std::vector<float> alone1, alone2, both1, both2;
  const CMatrix_MxN *r1 = nullptr, *r2 = nullptr, *rMain = nullptr;
  solveMany(5, 20, &alone1, &rMain);
  solveMany(6, 12, &alone2, &rMain);
  std::thread t1(solveMany, 5, 20, &both1, &r1);
  std::thread t2(solveMany, 6, 12, &both2, &r2);
  t1.join();
  t2.join();
  // A failed solve leaves its vector empty, so these sizes rule out a match between two empty
  // results.
  ASSERT_EQ(alone1.size(), 20u);
  ASSERT_EQ(alone2.size(), 12u);
  EXPECT_EQ(both1, alone1);
  EXPECT_EQ(both2, alone2);
  EXPECT_NE(r1, r2);
  EXPECT_NE(r1, rMain);
}

// ---------------------------------------------------------------------------
// ResolveLCP

TEST(ResolveLCP, TrivialWhenQIsNonNegative) {
  // The problem is A x + C z + a = 0 and w = D x + B z + b, with z and w non-negative and z(i)
  // w(i) = 0 for each i. When q is non-negative, z = 0 already solves it, and w is q.
  CMatrix_MxN A, C, D, B, a, b, x, z, w, self;
  Fill(&A, 2, 2, {2, 0, 0, 4});
  Fill(&C, 2, 1, {1, 0});
  Fill(&D, 1, 2, {0, 1});
  Fill(&B, 1, 1, {3});
  Fill(&a, 2, 1, {2, -4});
  Fill(&b, 1, 1, {5});
  // q = b - D Ai a = 5 - (0, 1) (1, -1) = 6
  EXPECT_TRUE(self.ResolveLCP(&A, &C, &D, &B, &a, &b, &x, &z, &w, false));
  EXPECT_FLOAT_EQ(z.data[0], 0.0f);
  EXPECT_FLOAT_EQ(w.data[0], 6.0f);
  EXPECT_FLOAT_EQ(x.data[0], -1.0f);  // x = -Ai a
  EXPECT_FLOAT_EQ(x.data[1], 1.0f);
}

TEST(ResolveLCP, PurelyComplementaryCases) {
  // A, C, D and a stay empty, so there are no equality unknowns and x comes back with no rows.
  // What remains is w = 2 z - 4, solved by z = 2 with w = 0.
  CMatrix_MxN A, C, D, a, B, b, x, z, w, self;
  Fill(&B, 1, 1, {2});
  Fill(&b, 1, 1, {-4});
  EXPECT_TRUE(self.ResolveLCP(&A, &C, &D, &B, &a, &b, &x, &z, &w, true));
  EXPECT_FLOAT_EQ(z.data[0], 2.0f);
  EXPECT_FLOAT_EQ(w.data[0], 0.0f);
  EXPECT_EQ(x.rows, 0);

  Fill(&B, 2, 2, {1, 0, 0, 1});
  Fill(&b, 2, 1, {-1, -2});
  EXPECT_TRUE(self.ResolveLCP(&A, &C, &D, &B, &a, &b, &x, &z, &w, false));
  EXPECT_NEAR(z.data[0], 1.0f, 1e-6f);
  EXPECT_NEAR(z.data[1], 2.0f, 1e-6f);
  EXPECT_NEAR(w.data[0], 0.0f, 1e-6f);
  EXPECT_NEAR(w.data[1], 0.0f, 1e-6f);
}

TEST(ResolveLCP, MixedProblemsSatisfyTheConditions) {
  // Positive definite B blocks give solvable problems; the outputs must
  // satisfy the equalities and complementarity.
  std::mt19937 rng(37);
  for (int trial = 0; trial < 20; trial++) {
    // The sizes cycle with periods 3 and 4, so the 20 trials cover all 12 combinations.
    const int m = 1 + trial % 3, n = 1 + trial % 4;
    CMatrix_MxN A, C, D, B, a, b, x, z, w, self, R;
    Random(&A, m, m, rng, 4.0f);
    Random(&C, m, n, rng);
    D.Init(n, m);
    // D = C^T and B = R R^T + I keep M = B - D Ai C well behaved when A is
    // symmetric positive definite.
    for (int i = 0; i < m; i++)
      for (int j = 0; j < m; j++) A.at(i, j) = A.at(j, i) = (i == j) ? 4.0f : 0.3f;
    // D is minus the transpose of C, so M = B - D Ai C becomes B + C^T Ai C. With A positive
    // definite the added term cannot lower the eigenvalues of B, and M stays positive definite.
    for (int i = 0; i < n; i++)
      for (int j = 0; j < m; j++) D.at(i, j) = -C.at(j, i);
    Random(&R, n, n, rng);
    const MatrixXd eR = ToEigen(R);
    // Adding the identity keeps each eigenvalue of B at 1 or more, whatever R was drawn.
    const MatrixXd eB = eR * eR.transpose() + MatrixXd::Identity(n, n);
    B.Init(n, n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) B.at(i, j) = (float)eB(i, j);
    Random(&a, m, 1, rng);
    Random(&b, n, 1, rng);
    // The shift moves b to about [-1.5, 0.5), which makes negative entries of q, and so nonzero z,
    // more likely.
    for (int i = 0; i < n; i++) b.data[i] -= 0.5f;

    EXPECT_TRUE(self.ResolveLCP(&A, &C, &D, &B, &a, &b, &x, &z, &w, false)) << trial;
    const Eigen::VectorXd ex = ToEigen(x), ez = ToEigen(z), ew = ToEigen(w);
    // The solution is judged by its residuals and signs, not against a second solver; the small
    // tolerances absorb float rounding, including values just below zero.
    EXPECT_LT((ToEigen(A) * ex + ToEigen(C) * ez + ToEigen(a)).norm(), 1e-4) << trial;
    EXPECT_LT((ToEigen(D) * ex + ToEigen(B) * ez + ToEigen(b) - ew).norm(), 1e-4) << trial;
    for (int i = 0; i < n; i++) {
      EXPECT_GE(ez(i), -1e-5) << trial;
      EXPECT_GE(ew(i), -1e-5) << trial;
      EXPECT_NEAR(ez(i) * ew(i), 0.0, 1e-5) << trial;
    }
  }
}

}  // namespace
