// 4x4 matrices and quaternions, checked against a double-precision
// reference (Eigen) where one exists.
#include <gtest/gtest.h>

#include <eigen3/Eigen/Dense>
#include <eigen3/Eigen/Geometry>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/maths.h"
#include "core/matrix_inverse4.h"

namespace {

using Eigen::Matrix3d;
using Eigen::Matrix4d;

const double kPi = 3.14159265358979323846;

Matrix4d ToEigen(const CMatrix& m) {
  Matrix4d e;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) e(r, c) = m.m[4 * r + c];
  return e;
}

void ExpectMatrixNear(const CMatrix& m, const Matrix4d& ref, double tol) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m.m[i], ref(i / 4, i % 4), tol) << "element " << i;
}

void ExpectMatrixNear(const CMatrix& a, const CMatrix& b, double tol) { ExpectMatrixNear(a, ToEigen(b), tol); }

void ExpectVec(const CVector& v, float x, float y, float z, float tol) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

CMatrix Rot(float x, float y, float z) {
  CMatrix m;
  m.Id();
  m.RotationDegre(x, y, z);
  return m;
}

// Random affine matrix with a well-conditioned block.
CMatrix RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  CMatrix m;
  m.Id();
  m.RotationDegre(u(rng) * 180, u(rng) * 180, u(rng) * 180);
  m.Scaling(1.5f + u(rng), 1.5f + u(rng), 1.5f + u(rng));
  m.Translation(u(rng) * 10, u(rng) * 10, u(rng) * 10);
  return m;
}

CMatrix RandomGeneral(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  CMatrix m;
  for (int i = 0; i < 16; i++) m.m[i] = u(rng);
  for (int i = 0; i < 4; i++) m.m[5 * i] += 4.0f;  // keep it invertible
  return m;
}

TEST(Matrix, ProductIsRowVectorOrder) {
  std::mt19937 rng(11);
  for (int k = 0; k < 20; k++) {
    const CMatrix a = RandomGeneral(rng), b = RandomGeneral(rng);
    ExpectMatrixNear(a * b, ToEigen(a) * ToEigen(b), 1e-4);
    CMatrix c = a;
    c = c * b;  // in place is safe
    ExpectMatrixNear(c, ToEigen(a) * ToEigen(b), 1e-4);
  }
  // Builders compose in call order.
  CMatrix m;
  m.Id();
  m.RotationDegre(0, 0, 90);
  m.Translation(1, 2, 3);
  ExpectVec(MakeVector(1, 0, 0) * m, 1, 1, 3, 1e-6f);
  m.Id();
  m.Translation(1, 2, 3);
  m.RotationDegre(0, 0, 90);
  ExpectVec(MakeVector(0, 0, 0) * m, 2, -1, 3, 1e-6f);
  ExpectVec(TransformDirection(MakeVector(1, 0, 0), m), 0, -1, 0, 1e-6f);
  ExpectVec(m.getTranslation(), 2, -1, 3, 1e-6f);
  const CMatrix t = m.Transform();
  ExpectVec(t.Translation(), 0, 0, 0, 0);
  EXPECT_EQ(t.m[0], m.m[0]);
}

TEST(Matrix, EulerRotationOrderAndSense) {
  ExpectVec(MakeVector(0, 1, 0) * Rot(90, 0, 0), 0, 0, -1, 1e-6f);
  ExpectVec(MakeVector(0, 0, 1) * Rot(0, 90, 0), -1, 0, 0, 1e-6f);
  ExpectVec(MakeVector(1, 0, 0) * Rot(0, 0, 90), 0, -1, 0, 1e-6f);

  // The block equals Rx Ry Rz of the column-vector rotations.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-180.0f, 180.0f);
  for (int k = 0; k < 50; k++) {
    const float x = u(rng), y = u(rng), z = u(rng);
    const double d = kPi / 180.0;
    Matrix3d ref = (Eigen::AngleAxisd(x * d, Eigen::Vector3d::UnitX()) *
                    Eigen::AngleAxisd(y * d, Eigen::Vector3d::UnitY()) *
                    Eigen::AngleAxisd(z * d, Eigen::Vector3d::UnitZ()))
                       .toRotationMatrix();
    Matrix4d r4 = Matrix4d::Identity();
    r4.block<3, 3>(0, 0) = ref;
    ExpectMatrixNear(Rot(x, y, z), r4, 2e-6);

    CMatrix chained;
    chained.Id();
    chained.RotationDegre(x, 0, 0);
    chained.RotationDegre(0, y, 0);
    chained.RotationDegre(0, 0, z);
    ExpectMatrixNear(chained, Rot(x, y, z), 2e-6);

    CMatrix radians;
    radians.Id();
    radians.Rotation(MakeVector(x * 0.017453292f, y * 0.017453292f, z * 0.017453292f));
    ExpectMatrixNear(radians, Rot(x, y, z), 1e-6);

    CQuaternion q;
    q.SetEuler(x, y, z);
    ExpectMatrixNear(q.Transform(), Rot(x, y, z), 2e-6);
  }
}

TEST(Matrix, AxisRotationAndQuaternionMatrix) {
  const CVector n = MakeVector(0.6f, 0, 0.8f);
  CMatrix a, b;
  a.Id();
  a.RotationAngleVecteur(n, 0.7f);
  CQuaternion q;
  q.AxisAngle(n, 0.7f);
  b.Id();
  b.Mq(q);
  ExpectMatrixNear(a, b, 1e-6);
  b.Id();
  b.OrientationQuaternion(q);
  ExpectMatrixNear(a, b, 1e-6);
  CMatrix deg;
  deg.Id();
  deg.RotationAngleVecteurDegre(n, 0.7f * 57.29578f);
  ExpectMatrixNear(a, deg, 1e-6);

  // Right-hand rule: (0, 1, 0) about x by +90 degrees goes to (0, 0, 1).
  a.Id();
  a.RotationAngleVecteur(MakeVector(1, 0, 0), (float)kPi / 2);
  ExpectVec(MakeVector(0, 1, 0) * a, 0, 0, 1, 1e-6f);

  // Mq is the transpose of the column-vector rotation of the quaternion.
  std::mt19937 rng(5);
  std::normal_distribution<double> g;
  for (int k = 0; k < 50; k++) {
    Eigen::Quaterniond e(g(rng), g(rng), g(rng), g(rng));
    e.normalize();
    q.Init((float)e.w(), (float)e.x(), (float)e.y(), (float)e.z());
    Matrix4d ref = Matrix4d::Identity();
    ref.block<3, 3>(0, 0) = e.toRotationMatrix().transpose();
    ExpectMatrixNear(q.Transform(), ref, 1e-6);
  }
}

TEST(Matrix, InverseAgainstReference) {
  std::mt19937 rng(7);
  for (int k = 0; k < 100; k++) {
    const CMatrix m = (k & 1) ? RandomAffine(rng) : RandomGeneral(rng);
    const Matrix4d ref = ToEigen(m).inverse();
    ExpectMatrixNear(m.Inverse4x4(), ref, 1e-4 * (1 + ref.cwiseAbs().maxCoeff()));
    CMatrix self = m;
    self.Inverse4x4(self);  // the argument may be the matrix itself
    ExpectMatrixNear(self, m.Inverse4x4(), 0);
    CMatrix id;
    id.Id();
    ExpectMatrixNear(m * m.Inverse4x4(), id, 1e-5);
  }
  // Element 0 is zero: the row exchange makes it work.
  const CMatrix r = Rot(0, 0, 90);
  ExpectMatrixNear(r.Inverse4x4(), ToEigen(r).inverse(), 1e-6);
}

uint32_t Bits(float x) {
  uint32_t b;
  memcpy(&b, &x, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float x;
  memcpy(&x, &b, sizeof x);
  return x;
}

float Quiet(float nan) { return FromBits(Bits(nan) | 0x00400000u); }

// The processor's rule for NaN operands, spelled out: the first operand's
// NaN when it is one, else the second's, made quiet.
float Product(float a, float b) { return std::isnan(a) ? Quiet(a) : std::isnan(b) ? Quiet(b) : a * b; }

float Difference(float a, float b) { return std::isnan(a) ? Quiet(a) : std::isnan(b) ? Quiet(b) : a - b; }

// The row-at-a-time elimination as a plain loop over columns: the inverse
// must equal it to the last bit, singular and nearly singular matrices
// (infinities, NaNs) included, the NaNs' signs and payloads too. Those
// follow from which factor of a product comes first: pivot row times inv,
// inv times the inverse's pivot row, scaled pivot row times element for A,
// element times scaled pivot row for the inverse.
CMatrix ColumnLoopInverse(const CMatrix& o) {
  float A[4][4], R[4][4];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      A[r][c] = o.m[4 * r + c];
      R[r][c] = r == c ? 1.0f : 0.0f;
    }
  for (int k = 0; k < 4; k++) {
    int pivot = k;
    for (int r = k + 1; r < 4; r++)
      if (std::fabs(A[r][k]) > std::fabs(A[k][k])) pivot = r;
    for (int c = 0; c < 4 && pivot != k; c++) {
      std::swap(A[k][c], A[pivot][c]);
      std::swap(R[k][c], R[pivot][c]);
    }
    const float inv = std::isnan(A[k][k]) ? Quiet(A[k][k]) : 1.0f / A[k][k];
    for (int c = 0; c < 4; c++) {
      A[k][c] = Product(A[k][c], inv);
      R[k][c] = Product(inv, R[k][c]);
    }
    for (int r = 0; r < 4; r++) {
      if (r == k) continue;
      const float f = A[r][k];
      for (int c = 0; c < 4; c++) {
        A[r][c] = Difference(A[r][c], Product(A[k][c], f));
        R[r][c] = Difference(R[r][c], Product(f, R[k][c]));
      }
    }
  }
  CMatrix out;
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) out.m[4 * r + c] = R[r][c];
  return out;
}

TEST(Matrix, InverseBitsEqualTheColumnLoop) {
  std::mt19937 rng(11);
  std::vector<CMatrix> table;
  for (int k = 0; k < 200; k++) table.push_back((k & 1) ? RandomAffine(rng) : RandomGeneral(rng));
  CMatrix zero;
  memset(zero.m, 0, sizeof zero.m);
  table.push_back(zero);
  CMatrix rank3 = RandomGeneral(rng);  // row 3 = row 0 + row 1
  for (int c = 0; c < 4; c++) rank3.m[12 + c] = rank3.m[c] + rank3.m[4 + c];
  table.push_back(rank3);
  CMatrix near = rank3;  // nearly singular
  near.m[15] += 1e-6f;
  table.push_back(near);
  CMatrix tiny;
  tiny.Id();
  for (int i = 0; i < 16; i++) tiny.m[i] *= 1e-30f;  // underflowing pivots
  table.push_back(tiny);
  CMatrix withNaN = RandomGeneral(rng);
  withNaN.m[5] = std::nanf("");
  table.push_back(withNaN);
  CMatrix withInf = RandomGeneral(rng);
  withInf.m[10] = INFINITY;
  table.push_back(withInf);
  table.push_back(Rot(0, 0, 90));
  for (size_t i = 0; i < table.size(); i++) {
    const CMatrix got = table[i].Inverse4x4(), want = ColumnLoopInverse(table[i]);
    EXPECT_EQ(memcmp(got.m, want.m, sizeof got.m), 0) << "matrix " << i;
  }
}

// Special values: signed zeros and infinities, quiet and signalling NaNs of
// both signs and several payloads, the smallest and largest magnitudes.
float SpecialValue(std::mt19937& rng) {
  static const uint32_t bits[] = {0x00000000, 0x80000000, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000,
                                  0x7fa00001, 0xff812345, 0x7fc12345, 0x00000001, 0x80000001, 0x007fffff,
                                  0x00800000, 0x7f7fffff, 0xff7fffff, 0x3f800000, 0xbf800000};
  return FromBits(bits[rng() % (sizeof bits / sizeof bits[0])]);
}

// A matrix of one of several kinds: random bits; special values among
// ordinary ones; many zeros; magnitudes from 2^-128 to 2^128; small
// integers (ties in the pivot test, exact cancellations); a row that is a
// combination of two others (singular, or nearly with a nudge).
CMatrix AnyMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-2.0f, 2.0f);
  const int kind = rng() % 8;
  CMatrix m;
  for (int i = 0; i < 16; i++) {
    const bool some = rng() % 16 < 5;
    if (kind == 0) m.m[i] = FromBits((uint32_t)rng());
    else if (kind == 1 && some) m.m[i] = SpecialValue(rng);
    else if (kind == 2 && some) m.m[i] = 0.0f;
    else if (kind == 3) m.m[i] = std::ldexp(u(rng), (int)(rng() % 256) - 128);
    else if (kind == 4) m.m[i] = (float)((int)(rng() % 5) - 2);
    else m.m[i] = u(rng);
  }
  if (kind == 5) {
    const int d = rng() % 4, a = (d + 1 + rng() % 3) % 4, b = (a + 1) % 4 == d ? (d + 1) % 4 : (a + 1) % 4;
    const float w = u(rng);
    for (int c = 0; c < 4; c++) m.m[4 * d + c] = m.m[4 * a + c] + w * m.m[4 * b + c];
    if (rng() & 1) m.m[4 * d + rng() % 4] += 1e-6f;
  }
  if (kind == 6 && (rng() & 1)) m.m[rng() % 16] = SpecialValue(rng);
  return m;
}

// Every form of the inverse against the column loop, to the bit: the plain
// form, the AVX-512 form where the processor has it, and the one Inverse4x4
// takes. False, with a failure that shows the matrix, where one differs.
bool FormsEqualTheColumnLoop(const CMatrix& m, const char* what, long index) {
  static const bool avx512 = Inverse4x4HaveAvx512();
  const CMatrix want = ColumnLoopInverse(m);
  CMatrix plain, fast, taken = m.Inverse4x4();
  Inverse4x4RowsPlain(m.m, plain.m);
  if (avx512) Inverse4x4RowsAvx512(m.m, fast.m);
  else fast = want;
  const CMatrix* got[3] = {&plain, &fast, &taken};
  const char* names[3] = {"plain", "AVX-512", "Inverse4x4"};
  bool same = true;
  for (int f = 0; f < 3; f++) {
    if (memcmp(got[f]->m, want.m, sizeof want.m) == 0) continue;
    same = false;
    std::string text;
    char line[80];
    for (int e = 0; e < 16; e++) {
      snprintf(line, sizeof line, "\n  %2d: in %08x want %08x got %08x", e, Bits(m.m[e]), Bits(want.m[e]),
               Bits(got[f]->m[e]));
      text += line;
    }
    ADD_FAILURE() << names[f] << " form, " << what << " matrix " << index << text;
  }
  return same;
}

// Hand-picked matrices: every row exchange, NaNs meeting NaNs of another
// sign or payload, zero, denormal (1 / pivot overflows) and extreme
// elements, ties.
TEST(Matrix, InverseFormsEqualTheColumnLoop) {
  if (!Inverse4x4HaveAvx512()) std::printf("no AVX-512 here: its form is not checked\n");
  std::vector<CMatrix> table;
  int perm[4] = {0, 1, 2, 3};
  do {  // the 24 permutation matrices, with and without signs and scales
    CMatrix p;
    memset(p.m, 0, sizeof p.m);
    for (int r = 0; r < 4; r++) p.m[4 * r + perm[r]] = 1.0f;
    table.push_back(p);
    for (int r = 0; r < 4; r++) p.m[4 * r + perm[r]] = (r & 1 ? -0.5f : 3.0f) * (float)(r + 1);
    table.push_back(p);
  } while (std::next_permutation(perm, perm + 4));
  const float nans[4] = {FromBits(0x7fc00000), FromBits(0xffc00000), FromBits(0x7fa00001), FromBits(0xff812345)};
  std::mt19937 rng(23);
  for (int i = 0; i < 16; i++)
    for (int n = 0; n < 4; n++) {  // one NaN, a second one of another kind, an infinity
      CMatrix m = RandomGeneral(rng);
      m.m[i] = nans[n];
      table.push_back(m);
      m.m[(i * 7 + 3) % 16] = nans[(n + 1) % 4];
      table.push_back(m);
      m.m[(i * 5 + 1) % 16] = n & 1 ? INFINITY : -INFINITY;
      table.push_back(m);
    }
  const float extremes[] = {0.0f, -0.0f, FromBits(0x00000001), FromBits(0x80000001), FLT_MIN, FLT_MAX, -FLT_MAX};
  for (int i = 0; i < 16; i++)
    for (float x : extremes) {
      CMatrix m = RandomGeneral(rng);
      m.m[i] = x;
      table.push_back(m);
      m.m[5 * (i % 4)] = x;  // and on the diagonal
      table.push_back(m);
    }
  CMatrix ties;  // equal magnitudes: no exchange
  for (int i = 0; i < 16; i++) ties.m[i] = (i * 5) % 3 ? 2.0f : -2.0f;
  table.push_back(ties);
  int failures = 0;
  for (size_t i = 0; i < table.size() && failures < 5; i++) failures += !FormsEqualTheColumnLoop(table[i], "hand-picked", (long)i);
}

// Two million matrices of every kind AnyMatrix makes (a suite of its own, so
// that CTest runs it beside the others).
TEST(MatrixInverseRandom, FormsEqualTheColumnLoop) {
  std::mt19937 rng(29);
  int failures = 0;
  for (long i = 0; i < 2000000 && failures < 5; i++) failures += !FormsEqualTheColumnLoop(AnyMatrix(rng), "random", i);
}

TEST(Matrix, Inverse3x3IsTheTransposedInverse) {
  std::mt19937 rng(9);
  for (int k = 0; k < 50; k++) {
    const CMatrix m = RandomGeneral(rng);
    const Matrix3d block = ToEigen(m).block<3, 3>(0, 0);
    Matrix4d ref = Matrix4d::Identity();
    ref.block<3, 3>(0, 0) = block.inverse().transpose();
    ExpectMatrixNear(m.Inverse3x3(), ref, 1e-4);
    EXPECT_NEAR(m.Determinant3x3(), block.determinant(), 1e-3 * std::fabs(block.determinant()) + 1e-4);
    EXPECT_NEAR(m.Trace3x3(), block.trace(), 1e-5);
    EXPECT_NEAR(m.Norme3x3(), ToEigen(m).topRows<3>().squaredNorm(), 1e-3);
    // On the transpose it gives the plain inverse.
    CMatrix t, inv;
    t.Transpose(m);
    inv.Inverse3x3(t);
    Matrix4d plain = Matrix4d::Identity();
    plain.block<3, 3>(0, 0) = block.inverse();
    ExpectMatrixNear(inv, plain, 1e-4);
  }
  const CMatrix r = Rot(10, 20, 30);
  ExpectMatrixNear(r.Inverse3x3(), r, 1e-6);
  CMatrix d;
  d.Diag(2, 4, 8, 1);
  CMatrix e;
  e.Diag(0.5f, 0.25f, 0.125f, 1);
  ExpectMatrixNear(d.Inverse3x3(), e, 0);
  d.Diag(2, 3, 4, 1);
  EXPECT_EQ(d.Determinant3x3(), 24.0f);
  EXPECT_EQ(d.Trace3x3(), 9.0f);
}

TEST(Matrix, JacobiEigenvectors) {
  CMatrix m, v;
  m.Id();
  m.m[0] = 2; m.m[1] = 1; m.m[4] = 1; m.m[5] = 2; m.m[10] = 5;
  v.Jacobi(m);
  const float h = 0.70710678f;
  CMatrix expect;
  expect.Id();
  expect.m[0] = h; expect.m[1] = -h; expect.m[4] = h; expect.m[5] = h;
  ExpectMatrixNear(v, expect, 1e-5);

  CMatrix id;
  id.Id();
  m.Diag(3, 3, 1, 1);
  v.Jacobi(m);
  ExpectMatrixNear(v, id, 0);

  // Random symmetric blocks: rows are orthonormal eigenvectors with the
  // reference's eigenvalues.
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> u(-3.0f, 3.0f);
  for (int k = 0; k < 50; k++) {
    m.Id();
    for (int r = 0; r < 3; r++)
      for (int c = r; c < 3; c++) m.m[4 * r + c] = m.m[4 * c + r] = u(rng);
    v = m;
    v.Jacobi(v);  // the argument may be the matrix itself
    const Matrix3d A = ToEigen(m).block<3, 3>(0, 0);
    const Matrix3d V = ToEigen(v).block<3, 3>(0, 0);
    EXPECT_LT((V * V.transpose() - Matrix3d::Identity()).norm(), 1e-5);
    Eigen::SelfAdjointEigenSolver<Matrix3d> es(A);
    Eigen::Vector3d ours;
    for (int i = 0; i < 3; i++) {
      const Eigen::Vector3d e = V.row(i).transpose();
      ours(i) = e.dot(A * e);
      EXPECT_LT((A * e - ours(i) * e).norm(), 1e-4) << "row " << i;
    }
    std::sort(ours.data(), ours.data() + 3);
    EXPECT_LT((ours - es.eigenvalues()).norm(), 1e-4);
    EXPECT_EQ(v.m[15], 1.0f);
    EXPECT_EQ(v.m[3], 0.0f);
  }
}

TEST(Matrix, ViewAndOrientationFrames) {
  CMatrix id, m;
  id.Id();
  m.View(MakeVector(0, 0, 0), MakeVector(0, 0, 1), 0);
  // The direction is normalised through the processor's reciprocal square
  // root estimate, whose error after one Newton step reaches 2e-7 on some
  // processors.
  ExpectMatrixNear(m, id, 5e-7);

  // Straight down the up axis: the fallback U = (0, 0, -1).
  m.View(MakeVector(0, 0, 0), MakeVector(0, -1, 0), 0);
  // View-space y is -U, so world +z maps to view +y; depth is the direction.
  ExpectVec(TransformDirection(MakeVector(0, 0, 1), m), 0, 1, 0, 1e-6f);
  ExpectVec(TransformDirection(MakeVector(0, -1, 0), m), 0, 0, 1, 1e-6f);

  // A general view: the eye maps to the origin, the direction to +z, and
  // the inverse holds the eye in its translation row.
  const CVector eye = MakeVector(3, -2, 5);
  CVector dir = MakeVector(1, -0.5f, 2);
  m.View(eye, dir, 30);
  ExpectVec(eye * m, 0, 0, 0, 1e-5f);
  dir.Normalise();
  ExpectVec(TransformDirection(dir, m), 0, 0, 1, 1e-5f);
  const CMatrix inv = m.Inverse4x4();
  ExpectVec(inv.getTranslation(), 3, -2, 5, 1e-5f);

  m.Id();
  m.Orientation_y(MakeVector(5, 0, 0), MakeVector(0, 0, 1));
  CMatrix e;
  e.Id();
  e.m[0] = 1; e.m[5] = 0; e.m[6] = 1; e.m[9] = -1; e.m[10] = 0; e.m[12] = 5;
  ExpectMatrixNear(m, e, 1e-6);

  // Each frame is right-handed and puts its axis along the direction, also
  // along the up axis (rotated reference).
  const CVector dirs[] = {MakeVector(1, 2, 3), MakeVector(0, -1, 0), MakeVector(0, 1, 0)};
  for (const CVector& d : dirs) {
    CVector n = d;
    n.Normalise();
    for (int axis = 0; axis < 3; axis++) {
      m.Id();
      if (axis == 0) m.Orientation_x(MakeVector(1, 2, 3), d);
      if (axis == 1) m.Orientation_y(MakeVector(1, 2, 3), d);
      if (axis == 2) m.Orientation_z(MakeVector(1, 2, 3), d);
      const CVector r0 = MakeVector(m.m[0], m.m[1], m.m[2]);
      const CVector r1 = MakeVector(m.m[4], m.m[5], m.m[6]);
      const CVector r2 = MakeVector(m.m[8], m.m[9], m.m[10]);
      const CVector c = CrossProduct(r0, r1);
      ExpectVec(c, r2.x, r2.y, r2.z, 1e-5f);
      const CVector& ax = axis == 0 ? r0 : axis == 1 ? r1 : r2;
      ExpectVec(ax, n.x, n.y, n.z, 1e-5f);
      ExpectVec(m.getTranslation(), 1, 2, 3, 0);
    }
  }
}

TEST(Matrix, SettersReflectionShadowFrame) {
  // Mirror about the plane y = 2.
  CMatrix r;
  r.Reflection(0, 1, 0, -2);
  ExpectVec(MakeVector(1, 5, 3) * r, 1, -1, 3, 1e-6f);

  // Point light above a ground plane y = 0: p' = k p - (p.P) L.
  CVector4 light;
  light.Init(0, 10, 0, 1);
  CPlane ground;
  ground.Init(0, 1, 0, 0);
  CMatrix s;
  s.ShadowProjection(light, ground);
  CVector4 p;
  p.Init(MakeVector(1, 5, 2));
  const CVector4 q = p * s;
  EXPECT_NEAR(q.y / q.w, 0.0f, 1e-6f);
  EXPECT_NEAR(q.x / q.w, 2.0f, 1e-6f);  // the line from the light through p
  EXPECT_NEAR(q.z / q.w, 4.0f, 1e-6f);

  CMatrix m, f;
  std::mt19937 rng(1);
  m = RandomGeneral(rng);
  f.CFrame(m);
  for (int i = 0; i < 16; i++) {
    const int c = i % 4;
    EXPECT_EQ(f.m[i], (c == 1 || c == 2) ? -m.m[i] : m.m[i]);
  }
  CMatrix t;
  t.Transpose(m);
  ExpectMatrixNear(t, ToEigen(m).transpose(), 0);
  ExpectMatrixNear(m.Transpose(), t, 0);
  CMatrix x = m;
  x.XYZ(MakeVector(1, 2, 3), MakeVector(4, 5, 6), MakeVector(7, 8, 9));
  EXPECT_EQ(x.m[4], 2.0f);
  EXPECT_EQ(x.m[9], 6.0f);
  EXPECT_EQ(x.m[6], 8.0f);
  EXPECT_EQ(x.m[3], m.m[3]);
  EXPECT_EQ(x.m[12], m.m[12]);
  CMatrix eg;
  eg.Egal(m);
  ExpectMatrixNear(eg, m, 0);
  static_assert(sizeof(CMatrix) == 64 && sizeof(CQuaternion) == 16, "matrix and quaternion layouts");
}

// ---------------------------------------------------------------------------
// Quaternions

// Rotation angle between two unit quaternions, accurate near 0.
double AngleBetween(const CQuaternion& a, const CQuaternion& b) {
  const CQuaternion rel = a.Conjugate() * b;
  const double v = std::sqrt((double)rel.x * rel.x + (double)rel.y * rel.y + (double)rel.z * rel.z);
  return 2.0 * std::atan2(v, std::fabs((double)rel.s));
}

TEST(Quaternion, BasicOperations) {
  CQuaternion q;
  q.Id();
  EXPECT_EQ(q.s, 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  q.Init(1, 2, 3, 4);
  EXPECT_FLOAT_EQ(q.Norme(), std::sqrt(30.0f));
  const CQuaternion c = q.Conjugate();
  EXPECT_EQ(c.x, -2.0f);
  EXPECT_EQ(c.s, 1.0f);
  // The inverse is the conjugate over the norm, not over its square.
  const CQuaternion p = q.Inverse();
  EXPECT_NEAR(p.s, 1.0f / std::sqrt(30.0f), 1e-6f);
  EXPECT_NEAR(p.x, -2.0f / std::sqrt(30.0f), 1e-6f);
  EXPECT_NEAR(p.z, -4.0f / std::sqrt(30.0f), 1e-6f);
  CQuaternion two;
  two.Init(2, 0, 0, 0);
  EXPECT_FLOAT_EQ(two.Inverse().s, 1.0f);
  EXPECT_FLOAT_EQ(q.Dot(c), 1 - 4 - 9 - 16);
  q.Normalise();
  EXPECT_NEAR(q.Norme(), 1.0f, 1e-6f);
  q.Init(0, 0, 0, 0);
  EXPECT_EQ(q.Norme(), 0.0f);

  // The product is the Hamilton product, scalar first.
  Eigen::Quaterniond ea(0.3, -0.2, 0.9, 0.1), eb(-0.5, 0.4, 0.2, 0.7);
  ea.normalize();
  eb.normalize();
  CQuaternion a, b;
  a.Init((float)ea.w(), (float)ea.x(), (float)ea.y(), (float)ea.z());
  b.Init((float)eb.w(), (float)eb.x(), (float)eb.y(), (float)eb.z());
  const CQuaternion ab = a * b;
  const Eigen::Quaterniond eab = ea * eb;
  EXPECT_NEAR(ab.s, eab.w(), 1e-6);
  EXPECT_NEAR(ab.x, eab.x(), 1e-6);
  EXPECT_NEAR(ab.y, eab.y(), 1e-6);
  EXPECT_NEAR(ab.z, eab.z(), 1e-6);
}

TEST(Quaternion, AxisAngleRoundTrip) {
  CQuaternion q;
  CVector n;
  float a;
  q.Id();
  q.GetAxisAngle(&n, &a);
  ExpectVec(n, 1, 0, 0, 0);
  EXPECT_EQ(a, 0.0f);
  q.AxisAngle(MakeVector(0, 0, 1), (float)kPi);
  q.GetAxisAngle(&n, &a);
  ExpectVec(n, 0, 0, 1, 1e-6f);
  EXPECT_NEAR(a, kPi, 1e-6);
  q.AxisAngle(MakeVector(0, 1, 0), 4.0f);
  q.GetAxisAngle(&n, &a);
  ExpectVec(n, 0, 1, 0, 1e-6f);
  EXPECT_NEAR(a, 4.0f, 1e-5);
  // A non-unit axis is made unit; a zero axis gives a zero vector part.
  q.AxisAngle(MakeVector(0, 0, 3), 1.0f);
  EXPECT_NEAR(q.z, std::sin(0.5), 1e-6);
  q.AxisAngle(MakeVector(0, 0, 0), 1.0f);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_NEAR(q.s, std::cos(0.5), 1e-6);
  q.AxisAngleSC(MakeVector(0, 2, 0), 1.0f);
  EXPECT_NEAR(q.s, std::sin(0.5), 1e-6);
  EXPECT_NEAR(q.y, std::cos(0.5), 1e-6);

  std::mt19937 rng(17);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f), ang(0.01f, 6.27f);
  for (int k = 0; k < 100; k++) {
    CVector axis = MakeVector(u(rng), u(rng), u(rng));
    axis.Normalise();
    const float angle = ang(rng);
    q.AxisAngle(axis, angle);
    q.GetAxisAngle(&n, &a);
    EXPECT_NEAR(a, angle, 2e-3);  // acos near +-1 loses bits
    ExpectVec(n, axis.x, axis.y, axis.z, 1e-4f);
  }
}

TEST(Quaternion, SlerpAgainstReference) {
  std::mt19937 rng(19);
  std::normal_distribution<double> g;
  for (int k = 0; k < 200; k++) {
    Eigen::Quaterniond ea(g(rng), g(rng), g(rng), g(rng)), eb(g(rng), g(rng), g(rng), g(rng));
    ea.normalize();
    eb.normalize();
    CQuaternion a, b, r;
    a.Init((float)ea.w(), (float)ea.x(), (float)ea.y(), (float)ea.z());
    b.Init((float)eb.w(), (float)eb.x(), (float)eb.y(), (float)eb.z());
    // Pairs on the same side agree with the constant-speed reference; the
    // others are interpolated towards -b (below).
    if (a.Dot(b) < 0.0f) {
      b = b * -1.0f;
      eb = Eigen::Quaterniond(-eb.w(), -eb.x(), -eb.y(), -eb.z());
    }
    for (float t : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
      r.Slerp(&a, &b, t);
      const Eigen::Quaterniond e = ea.slerp(t, eb);
      EXPECT_NEAR(r.s, e.w(), 2e-5);
      EXPECT_NEAR(r.x, e.x(), 2e-5);
      EXPECT_NEAR(r.y, e.y(), 2e-5);
      EXPECT_NEAR(r.z, e.z(), 2e-5);
      EXPECT_NEAR(r.Norme(), 1.0f, 1e-6f);
    }
  }
}

// Across a negative dot product the path runs from a to -b along the
// shorter arc with the weights of the angle between a and b; nearly opposite
// quaternions turn through the quarter turn (b.z, -b.y, b.x, -b.s).
TEST(Quaternion, SlerpAcrossANegativeDotProduct) {
  CQuaternion a, b, r;
  struct Case {
    float b[4], t, want[4];
  } cases[] = {
      {{-0.5f, 0.8660254f, 0, 0}, 0.0f, {1, 0, 0, 0}},
      {{-0.5f, 0.8660254f, 0, 0}, 0.25f, {0.9449112f, -0.3273268f, 0, 0}},
      {{-0.5f, 0.8660254f, 0, 0}, 0.5f, {0.8660254f, -0.5f, 0, 0}},  // the arc's midpoint
      {{-0.5f, 0.8660254f, 0, 0}, 1.0f, {0.5f, -0.8660254f, 0, 0}},  // -b, b's rotation
      {{-1, 0, 0, 0}, 0.5f, {0.7071068f, 0, 0, -0.7071068f}},
      {{-1, 0, 0, 0}, 1.0f, {0, 0, 0, -1}},
      {{0, 0, 0, 1}, 0.5f, {0.7071068f, 0, 0, 0.7071068f}},  // d = 0: the d >= 0 branch
  };
  a.Id();
  for (const Case& c : cases) {
    b.Init(c.b[0], c.b[1], c.b[2], c.b[3]);
    r.Slerp(&a, &b, c.t);
    EXPECT_NEAR(r.s, c.want[0], 1e-5f) << c.b[0] << " " << c.t;
    EXPECT_NEAR(r.x, c.want[1], 1e-5f) << c.b[0] << " " << c.t;
    EXPECT_NEAR(r.y, c.want[2], 1e-5f) << c.b[0] << " " << c.t;
    EXPECT_NEAR(r.z, c.want[3], 1e-5f) << c.b[0] << " " << c.t;
  }

  // Every point lies on the shorter arc, the ends are a and -b.
  a.AxisAngle(MakeVector(0, 0, 1), 0.2f);
  b.AxisAngle(MakeVector(0, 0, 1), 5.0f);  // 4.8 rad the long way, 1.48 the short way
  EXPECT_LT(a.Dot(b), 0.0f);
  const double total = AngleBetween(a, b);
  EXPECT_NEAR(total, 2 * kPi - 4.8, 1e-5);
  for (int i = 0; i <= 10; i++) {
    const float t = i / 10.0f;
    r.Slerp(&a, &b, t);
    EXPECT_NEAR(AngleBetween(a, r) + AngleBetween(r, b), total, 1e-4) << t;
  }
  r.Slerp(&a, &b, 0);
  EXPECT_NEAR(r.s, a.s, 1e-6f);
  EXPECT_NEAR(r.z, a.z, 1e-6f);
  r.Slerp(&a, &b, 1);
  EXPECT_NEAR(r.s, -b.s, 1e-6f);
  EXPECT_NEAR(r.z, -b.z, 1e-6f);

  // a = b: the linear branch gives a.
  r.Slerp(&a, &a, 0.37f);
  EXPECT_NEAR(r.s, a.s, 1e-6f);
  EXPECT_NEAR(r.z, a.z, 1e-6f);
}

}  // namespace
