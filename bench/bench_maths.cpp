// The fast scalar functions against the C library, and the 4x4 matrix
// product and inverse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/maths.h"

namespace {

std::vector<float> Inputs(float lo, float hi) {
  std::vector<float> v(4096);
  for (size_t i = 0; i < v.size(); i++) v[i] = lo + (hi - lo) * (float)i / (float)v.size();
  return v;
}

template <float (*F)(float)>
void BM_Scalar(benchmark::State& state, float lo, float hi) {
  const std::vector<float> in = Inputs(lo, hi);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (size_t i = 0; i < in.size(); i++) out[i] = F(in[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)in.size());
}

float LibInvSqrt(float x) { return 1.0f / std::sqrt(x); }
float LibSin(float x) { return std::sin(x); }
float LibCos(float x) { return std::cos(x); }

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
  m.Scaling(1.5f, 2.0f, 0.5f + k);
  m.Translation(1, 2, 3 * k);
  return m;
}

void BM_MatrixProduct(benchmark::State& state) {
  CMatrix a = SomeMatrix(1.0f), b = SomeMatrix(0.5f);
  for (auto _ : state) {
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

}  // namespace
