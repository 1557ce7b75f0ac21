// The fast scalar functions against the C library; the 4x4 matrix product
// and inverse, the quaternion slerp and the dense solve against Eigen on
// the same values (each Eigen run checks that it computes the same result).
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <random>

#include <cmath>
#include <vector>

#include "core/maths.h"
#include "core/matrix_inverse4.h"
#include "core/matrix_mxn.h"

namespace {

// Gives 4096 evenly spaced samples, lo included and hi left out. For -100 to 100 the step is 200 /
// 4096, about 0.049, and index 2048 is exactly 0. The reciprocal roots are given lo = 0.01, which
// keeps zero and negative arguments out of them.
std::vector<float> Inputs(float lo, float hi) {
  std::vector<float> v(4096);
  for (size_t i = 0; i < v.size(); i++) v[i] = lo + (hi - lo) * (float)i / (float)v.size();
  return v;
}

// F is a template argument, so each function gets a loop of its own in which the compiler may
// inline the call.
template <float (*F)(float)>
void BM_Scalar(benchmark::State& state, float lo, float hi) {
  const std::vector<float> in = Inputs(lo, hi);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); i++) out[i] = F(in[i]);
    // Hands out the array's address; the clobber after it then counts as a read of that memory, so
    // the stores in the loop can't be dropped as unused.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}

float LibInvSqrt(float x) { return 1.0f / std::sqrt(x); }
float LibSin(float x) { return std::sin(x); }
float LibCos(float x) { return std::cos(x); }

// BENCHMARK registers a function that takes only the state, so the macro wraps the template and
// its range in one. It ends in its own semicolon, hence none at the uses.
#define SCALAR_BENCH(name, fn, lo, hi) \
  void name(benchmark::State& state) { BM_Scalar<fn>(state, lo, hi); } \
  BENCHMARK(name);

SCALAR_BENCH(BM_FastInvSqrt, _M_invsqrtf, 0.01f, 1000.0f)
SCALAR_BENCH(BM_LibmInvSqrt, LibInvSqrt, 0.01f, 1000.0f)
SCALAR_BENCH(BM_FastSin, _M_sinf, -100.0f, 100.0f)
SCALAR_BENCH(BM_FastSinRefined, sinfast, -100.0f, 100.0f)
SCALAR_BENCH(BM_LibmSin, LibSin, -100.0f, 100.0f)
SCALAR_BENCH(BM_FastCos, _M_cosf, -100.0f, 100.0f)
SCALAR_BENCH(BM_FastCosRefined, cosfast, -100.0f, 100.0f)
SCALAR_BENCH(BM_LibmCos, LibCos, -100.0f, 100.0f)

CMatrix SomeMatrix(float k) {
  CMatrix m;
  m.Id();
  m.RotationDegre(10 * k, 20, 30 * k);
  // The third factor is 1.5 for k = 1 and 1 for k = 0.5; k = -0.5 would make it zero.
  m.Scaling(1.5f, 2.0f, 0.5f + k);
  m.Translation(1, 2, 3 * k);
  return m;
}

void BM_MatrixProduct(benchmark::State& state) {
  CMatrix a = SomeMatrix(1.0f), b = SomeMatrix(0.5f);
  for (auto _ : state) {
    // The compiler must assume that the operands change here, so it can't compute the product once
    // and move it out of the loop.
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    CMatrix c = a * b;
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MatrixProduct);

void BM_MatrixInverse(benchmark::State& state) {
  CMatrix a = SomeMatrix(1.0f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    CMatrix c = a.Inverse4x4();
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MatrixInverse);

// The plain form, which processors without AVX-512 run.
void BM_MatrixInversePlain(benchmark::State& state) {
  CMatrix a = SomeMatrix(1.0f), c;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    Inverse4x4RowsPlain(a.m, c.m);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_MatrixInversePlain);

// Eigen's fixed-size matrices in row-major order hold the same sixteen
// floats; a row vector times the matrix is our product order.
typedef Eigen::Matrix<float, 4, 4, Eigen::RowMajor> EMat;

// The map only views m's floats; returning an EMat by value copies them.
EMat ToEigen(const CMatrix& m) { return Eigen::Map<const EMat>(m.m); }

void BM_EigenMatrixProduct(benchmark::State& state) {
  const CMatrix ca = SomeMatrix(1.0f), cb = SomeMatrix(0.5f);
  EMat a = ToEigen(ca), b = ToEigen(cb), c;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    // noalias writes straight into c without a temporary, which holds only while c is neither a
    // nor b.
    c.noalias() = a * b;
    benchmark::DoNotOptimize(c);
  }
  // Compares the largest element difference after the loop, so the check costs no measured time.
  if ((c - ToEigen(ca * cb)).cwiseAbs().maxCoeff() > 1e-5f) state.SkipWithError("not our product");
}
BENCHMARK(BM_EigenMatrixProduct);

void BM_EigenMatrixInverse(benchmark::State& state) {
  const CMatrix ca = SomeMatrix(1.0f);
  EMat a = ToEigen(ca), c;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    c = a.inverse();
    benchmark::DoNotOptimize(c);
  }
  if ((c - ToEigen(ca.Inverse4x4())).cwiseAbs().maxCoeff() > 1e-4f) state.SkipWithError("not our inverse");
}
BENCHMARK(BM_EigenMatrixInverse);

// Two unit quaternions a little over 90 degrees apart.
void SomeQuaternions(CQuaternion& a, CQuaternion& b) {
  // The dot product is 0.22 before normalising and about 0.227 after. Being positive, it lets the
  // short arc be taken without negating either end.
  a.Init(0.9f, 0.1f, 0.3f, 0.3f);
  b.Init(0.2f, 0.7f, -0.5f, 0.4f);
  a.Normalise();
  b.Normalise();
}

void BM_QuaternionSlerp(benchmark::State& state) {
  CQuaternion a, b, r;
  SomeQuaternions(a, b);
  float t = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    r.Slerp(&a, &b, t);
    // Sweeps the whole arc instead of timing one fraction. The test comes before the addition, so
    // rounding can carry t past 1 by less than a step before it returns to 0.
    t = t < 1.0f ? t + 0.001f : 0.0f;
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_QuaternionSlerp);

void BM_EigenQuaternionSlerp(benchmark::State& state) {
  CQuaternion ca, cb, cr;
  SomeQuaternions(ca, cb);
  // Eigen's constructor takes the scalar part first.
  Eigen::Quaternionf a(ca.s, ca.x, ca.y, ca.z), b(cb.s, cb.x, cb.y, cb.z), r;
  float t = 0.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    r = a.slerp(t, b);
    t = t < 1.0f ? t + 0.001f : 0.0f;
    benchmark::DoNotOptimize(r);
  }
  // Both are computed again at a fixed fraction, since the t left by the loop depends on the
  // iteration count.
  cr.Slerp(&ca, &cb, 0.25f);
  r = a.slerp(0.25f, b);
  // Equal unit quaternions have a dot product of 1, and opposite ones, which are the same
  // rotation, -1; the inner fabs accepts both.
  if (std::fabs(std::fabs(r.w() * cr.s + r.x() * cr.x + r.y() * cr.y + r.z() * cr.z) - 1.0f) > 1e-4f)
    state.SkipWithError("not our slerp");
}
BENCHMARK(BM_EigenQuaternionSlerp);

// A diagonally dominant n x n system, as the joint solves build.
void SomeSystem(int n, CMatrix_MxN& a, CMatrix_MxN& b) {
  // The fixed seed gives both solvers the same system for a given n.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  a.Init(n, n);
  b.Init(n, 1);
  for (int r = 0; r < n; r++) {
    for (int c = 0; c < n; c++) a.at(r, c) = u(rng);
    // For n = 12 the diagonal lies between 11 and 13, while the other 11 entries of the row add up
    // to at most 11 in size.
    a.at(r, r) += (float)n;
    b.at(r, 0) = u(rng);
  }
}

void BM_ResolveAXB(benchmark::State& state) {
  CMatrix_MxN a, b;
  SomeSystem((int)state.range(0), a, b);
  for (auto _ : state) {
    CMatrix_MxN* x = a.ResolveAXB(&b);
    if (!x) state.SkipWithError("no solution");
    benchmark::DoNotOptimize(x->data[0]);
  }
}
BENCHMARK(BM_ResolveAXB)->Arg(12)->Arg(60)->Arg(240);

void BM_EigenPartialPivLu(benchmark::State& state) {
  CMatrix_MxN a, b;
  const int n = (int)state.range(0);
  SomeSystem(n, a, b);
  typedef Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> EDyn;
  // Copies the values out of a, so Eigen's input is separate from the storage that ResolveAXB is
  // called on below.
  const EDyn ea = Eigen::Map<EDyn>(a.data, n, n);
  const Eigen::VectorXf eb = Eigen::Map<Eigen::VectorXf>(b.data, n);
  Eigen::VectorXf x;
  for (auto _ : state) {
    // Factorises again in each iteration, so the time covers the decomposition as well as the
    // solve.
    x = ea.partialPivLu().solve(eb);
    benchmark::DoNotOptimize(x.data());
  }
  const CMatrix_MxN* ours = a.ResolveAXB(&b);
  for (int i = 0; i < n && ours; i++)
    if (std::fabs(ours->data[i] - x[i]) > 1e-4f) state.SkipWithError("not our solution");
}
BENCHMARK(BM_EigenPartialPivLu)->Arg(12)->Arg(60)->Arg(240);

}  // namespace
