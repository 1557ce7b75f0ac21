// Vectors, planes, the tolerances and the fast scalar functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/maths.h"

namespace {

// Lengths and normalisations take one Newton step on an estimate of the
// reciprocal square root, so they are close to, not equal to, the exact
// root: compare with a relative tolerance.
const float kLengthTol = 2e-6f;

void ExpectVec(const CVector& v, float x, float y, float z, float tol) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(Vector, LengthsAndZeroRules) {
  CVector v;
  v.Init(0, 0, 0);
  EXPECT_EQ(v.Norme(), 0.0f);
  v.Normalise();
  ExpectVec(v, 0, 0, 0, 0);

  CVector2 v2;
  v2.Init(0, 0);
  EXPECT_EQ(v2.Norme(), 0.0f);
  v2.Normalise();
  EXPECT_EQ(v2.x, 0.0f);
  EXPECT_EQ(v2.y, 0.0f);

  // A vector so short that its squared length is denormal keeps a small
  // positive length (the estimate alone would give -infinity).
  v.Init(1e-21f, 0, 0);
  EXPECT_GT(v.Norme(), 0.0f);
  EXPECT_NEAR(v.Norme(), 1e-21f, 1e-24f);  // the denormal square keeps few bits

  // A length that is not a number leaves the vector unchanged.
  v.Init(NAN, 1, 2);
  v.Normalise();
  EXPECT_TRUE(std::isnan(v.x));
  EXPECT_EQ(v.y, 1.0f);

  const float cases[][3] = {{3, 4, 0}, {1, 2, 2}, {1e-3f, 0, 0}, {1e6f, -2e6f, 5e5f}, {-0.3f, 0.1f, 7.0f}};
  for (const auto& c : cases) {
    v.Init(c[0], c[1], c[2]);
    const double ref = std::sqrt((double)c[0] * c[0] + (double)c[1] * c[1] + (double)c[2] * c[2]);
    EXPECT_NEAR(v.Norme(), ref, ref * kLengthTol);
    EXPECT_FLOAT_EQ(v.Norme2(), (float)(ref * ref));
    EXPECT_EQ(v.Norme2(), v.NormeCarree());
    v.Normalise();
    EXPECT_NEAR(v.x, c[0] / ref, kLengthTol);
    EXPECT_NEAR(v.y, c[1] / ref, kLengthTol);
    EXPECT_NEAR(v.z, c[2] / ref, kLengthTol);
  }
  v2.Init(3, 4);
  EXPECT_NEAR(v2.Norme(), 5.0f, 5 * kLengthTol);
  v2.Normalise();
  EXPECT_NEAR(v2.x, 0.6f, kLengthTol);
  EXPECT_NEAR(v2.y, 0.8f, kLengthTol);
}

TEST(Vector, PermutNegModAndOperators) {
  CVector v;
  v.Init(1, 2, 3);
  v.permut(1);
  ExpectVec(v, 2, 3, 1, 0);
  v.Init(1, 2, 3);
  v.permut(2);
  ExpectVec(v, 3, 1, 2, 0);
  v.Init(1, 2, 3);
  v.permut(0);
  ExpectVec(v, 1, 2, 3, 0);
  v.neg();
  ExpectVec(v, -1, -2, -3, 0);

  CVector2 t;
  t.Init(5, 7);
  t.Mod1(1, 2);
  EXPECT_EQ(t.x, 4.0f);
  EXPECT_EQ(t.y, 5.0f);

  CVector a = MakeVector(1, 0, 0), b = MakeVector(0, 1, 0);
  ExpectVec(CrossProduct(a, b), 0, 0, 1, 0);
  ExpectVec(a ^ b, 0, 0, 1, 0);
  EXPECT_EQ(DotProduct(MakeVector(1, 2, 3), MakeVector(4, 5, 6)), 32.0f);
  EXPECT_EQ((MakeVector(1, 2, 3) | MakeVector(4, 5, 6)), 32.0f);
  ExpectVec(MakeVector(1, 2, 3) * 2.0f - MakeVector(1, 1, 1) / 1.0f, 1, 3, 5, 0);

  CVector4 h;
  h.Init(MakeVector(1, 2, 3));
  EXPECT_EQ(h.w, 1.0f);
  EXPECT_EQ(h.z, 3.0f);
  // Scaling a 4-vector scales all four components, w too.
  const CVector4 s = h * 2.5f;
  EXPECT_EQ(s.x, 2.5f);
  EXPECT_EQ(s.y, 5.0f);
  EXPECT_EQ(s.z, 7.5f);
  EXPECT_EQ(s.w, 2.5f);

  CRGBA c;
  c.Init(0.1f, 0.2f, 0.3f);
  EXPECT_EQ(c.a, 1.0f);
  // Record layouts are plain floats in the stated order.
  static_assert(sizeof(CVector) == 12 && sizeof(CVector2) == 8 && sizeof(CVector4) == 16, "vector layouts");
  static_assert(sizeof(CPlane) == 16 && sizeof(CPlane2) == 32 && sizeof(CRGBA) == 16, "plane and colour layouts");
}

// The box grows to hold each point, each axis on its own; a coordinate that
// is not a number leaves its axis unchanged.
TEST(Vector, WidenBox) {
    const float nan = std::nanf("");
    CVector lo = MakeVector(1, 1, 1), hi = MakeVector(-1, -1, -1);  // inverted: the first point sets both
    struct Row {
        CVector p, lo, hi;
    } rows[] = {
        {MakeVector(2, -3, 0), MakeVector(1, -3, 0), MakeVector(2, -1, 0)},
        {MakeVector(-5, 4, 0.5f), MakeVector(-5, -3, 0), MakeVector(2, 4, 0.5f)},
        {MakeVector(nan, 10, nan), MakeVector(-5, -3, 0), MakeVector(2, 10, 0.5f)},
        {MakeVector(0, 0, 0), MakeVector(-5, -3, 0), MakeVector(2, 10, 0.5f)},
    };
    for (const Row &r : rows) {
        WidenBox(lo, hi, r.p);
        EXPECT_EQ(lo.x, r.lo.x);
        EXPECT_EQ(lo.y, r.lo.y);
        EXPECT_EQ(lo.z, r.lo.z);
        EXPECT_EQ(hi.x, r.hi.x);
        EXPECT_EQ(hi.y, r.hi.y);
        EXPECT_EQ(hi.z, r.hi.z);
    }
}

TEST(Vector, Base) {
  struct Case {
    CVector d;
    int second;
    float x, y, z;
  } cases[] = {
      {{0, 0, 1}, 0, 0, -1, 0},  {{0, 0, 1}, 1, 1, 0, 0},  {{0, 1, 0}, 0, -1, 0, 0},
      {{0, -1, 0}, 0, 1, 0, 0},  {{0, 0, 0}, 0, 0, -1, 0}, {{0, 0, 0}, 1, 0, 0, 0},
      {{0, 5, 0}, 0, -1, 0, 0},  {{1, 0, 0}, 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    CVector v;
    v.Base(c.d, c.second);
    ExpectVec(v, c.x, c.y, c.z, 1e-5f);
  }
  // In general both vectors are unit, perpendicular to d and to each other.
  CVector d = MakeVector(0.3f, -0.5f, 0.8f), u, w;
  u.Base(d, 0);
  w.Base(d, 1);
  EXPECT_NEAR(u.Norme(), 1.0f, 1e-5f);
  EXPECT_NEAR(w.Norme(), 1.0f, 1e-5f);
  EXPECT_NEAR(DotProduct(u, d), 0.0f, 1e-5f);
  EXPECT_NEAR(DotProduct(w, d), 0.0f, 1e-5f);
  EXPECT_NEAR(DotProduct(u, w), 0.0f, 1e-5f);

  // The vertical test reads SMALLF at each call.
  CVector nearly = MakeVector(0.003f, 1.0f, 0.0f);
  {
    CVector v;
    v.Base(nearly, 0);  // |D.y| = 0.9999955 > 1 - 1e-5: vertical fallback
    ExpectVec(v, -1, 0, 0, 1e-6f);
    SetHighPrecisionTolerances();
    v.Base(nearly, 0);  // now 1 - 1e-6: the general formula, about (1, 0, 0)
    EXPECT_GT(v.x, 0.99f);
    SetLowPrecisionTolerances();
  }
}

TEST(Vector, Planes) {
  CPlane p;
  p.Init(0, 0, 0, 5);
  p.Normalise();
  EXPECT_EQ(p.d, 5.0f);
  EXPECT_EQ(p.a, 0.0f);
  p.Init(0, 3, 4, 10);
  p.Normalise();
  EXPECT_NEAR(p.a, 0.0f, 1e-6f);
  EXPECT_NEAR(p.b, 0.6f, 1e-6f);
  EXPECT_NEAR(p.c, 0.8f, 1e-6f);
  EXPECT_NEAR(p.d, 2.0f, 1e-6f);
  EXPECT_NEAR(p.Distance(MakeVector(0, 0, 0)), 2.0f, 1e-6f);
  EXPECT_NEAR(p.Distance_xyz(0, -2, -1), -0.0f, 1e-6f);  // on the plane
  EXPECT_NEAR(p.Distance(MakeVector(0, 0.6f, 0.8f)), 3.0f, 1e-6f);

  CPlane2 q;
  q.Init(0, 3, 4, 10);
  q.Normalise();
  EXPECT_DOUBLE_EQ(q.b, 0.6);
  EXPECT_DOUBLE_EQ(q.d, 2.0);
  EXPECT_NEAR(q.Distance(MakeVector(1, 1, 1)), 3.4, 1e-7);
  q.Init(0, 0, 0, 1);
  q.Normalise();
  EXPECT_FALSE(std::isfinite(q.d));
}

TEST(Tolerances, Switches) {
  EXPECT_FLOAT_EQ(SMALLF, 1e-5f);
  EXPECT_FLOAT_EQ(SMALLF2, 1e-3f);
  EXPECT_FLOAT_EQ(SMALLF3, 1e-2f);
  SetHighPrecisionTolerances();
  EXPECT_FLOAT_EQ(SMALLF, 1e-6f);
  EXPECT_FLOAT_EQ(SMALLF2, 1e-5f);
  EXPECT_FLOAT_EQ(SMALLF3, 1e-3f);
  SetLowPrecisionTolerances();
  EXPECT_FLOAT_EQ(SMALLF, 1e-5f);
  EXPECT_FLOAT_EQ(SMALLF2, 1e-3f);
  EXPECT_FLOAT_EQ(SMALLF3, 1e-2f);
}

TEST(WorldUp, DefaultAndInit) {
  ExpectVec(up, 0, -1, 0, 0);
  Init_WorldUp(1, 2, 3);
  ExpectVec(up, 1, 2, 3, 0);
  Init_WorldUp(0, -1, 0);
}

// ---------------------------------------------------------------------------
// Fast scalar functions: the stated error bounds measured over the whole
// input range.

TEST(FastTrigo, Coefficients) {
  EXPECT_EQ(Bits(__FASTTRIGO_B), 0x3fa2f983u);
  EXPECT_EQ(Bits(__FASTTRIGO_C), 0xbecf817au);
  // The literals of the other forms have the same bit patterns.
  EXPECT_EQ(Bits(1.2732395f), 0x3fa2f983u);
  EXPECT_EQ(Bits(-0.4052847f), 0xbecf817au);
}

TEST(FastTrigo, ErrorBoundsOverTheRange) {
  struct Fn {
    const char* name;
    float (*f)(float);
    bool cosine;
    double bound;
  } fns[] = {
      {"sinquick", sinquick, false, 0.0561}, {"cosquick", cosquick, true, 0.0561},
      {"_M_sinf", _M_sinf, false, 0.0561},   {"_M_cosf", _M_cosf, true, 0.0561},
      {"sinfast", sinfast, false, 0.00112},  {"cosfast", cosfast, true, 0.00112},
  };
  for (const Fn& fn : fns) {
    double worst = 0.0;
    for (int i = -2000000; i <= 2000000; i++) {
      const float x = (float)i * 5e-5f;  // [-100, 100]
      const double ref = fn.cosine ? std::cos((double)x) : std::sin((double)x);
      worst = std::fmax(worst, std::fabs(fn.f(x) - ref));
    }
    EXPECT_LT(worst, fn.bound) << fn.name;
  }
}

TEST(FastTrigo, KnownValuesAndPeriod) {
  const float pi = 3.14159265f;
  EXPECT_NEAR(sinquick(pi / 6), 0.5556f, 1e-4f);
  EXPECT_NEAR(sinfast(pi / 6), 0.5f, 1e-4f);
  EXPECT_NEAR(sinfast(7 * pi / 6), -0.5f, 1e-4f);
  EXPECT_NEAR(sinquick(pi / 2), 1.0f, 1e-6f);
  EXPECT_EQ(sinquick(0.0f), 0.0f);
  EXPECT_NEAR(sinfast(-pi / 2), -1.0f, 1e-6f);
  EXPECT_NEAR(cosfast(0.0f), 1.0f, 1e-6f);
  for (float x = -99.0f; x < 99.0f; x += 0.0137f) {
    EXPECT_NEAR(sinfast(x), sinfast(x + 2 * pi), 2e-5f) << x;
    EXPECT_NEAR(cosquick(x), cosquick(x + 2 * pi), 2e-5f) << x;
  }
  EXPECT_NEAR(_M_tanf(0.5f), _M_sinf(0.5f) / _M_cosf(0.5f), 1e-7f);

  EXPECT_NEAR(_M_tanf(pi / 4), 1.0f, 1e-6f);
}

TEST(FastScalar, InverseSquareRootOverTheFloatRange) {
  // The bit estimate is exact integer arithmetic, so this holds on every
  // processor; two Newton steps leave under 5e-6 relative error.
  double worst = 0.0;
  for (int e = -120; e <= 120; e++)
    for (int k = 0; k < 2000; k++) {
      const float x = std::ldexp(1.0f + (float)k / 2000.0f, e);
      const double ref = 1.0 / std::sqrt((double)x);
      worst = std::fmax(worst, std::fabs(_M_invsqrtf(x) - ref) / ref);
      const double sref = std::sqrt((double)x);
      EXPECT_NEAR(_M_sqrtf(x), sref, sref * 5e-6) << x;
    }
  EXPECT_LT(worst, 5e-6);
  EXPECT_NEAR(_M_invsqrtf(4.0f), 0.5f, 1e-5f);
}

TEST(FastScalar, LengthEstimateOverTheFloatRange) {
  for (int e = -60; e <= 60; e++)
    for (int k = 0; k < 500; k++) {
      const float s = std::ldexp(1.0f + (float)k / 500.0f, e);
      const double ref = std::sqrt((double)s);
      EXPECT_NEAR(FastLengthFromSquare(s), ref, ref * kLengthTol) << s;
    }
  EXPECT_EQ(FastLengthFromSquare(0.0f), 0.0f);
}

// The refined form is the processor's reciprocal square-root estimate r and
// one Newton step, r x (-0.5) x (s r r - 3), bit for bit, and a length is s
// times it (0 for 0); outside the normal range (denormals, infinity), where
// the step would give -inf or NaN, the plain root answers.
TEST(FastScalar, RefinedReciprocalRootIsTheEstimateAndOneNewtonStep) {
  for (float s : {49.0f, 10.0f, 0.625f, 2.0f, 1e-30f, 1e30f, 3.0e38f}) {
    const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
    const float step = r * -0.5f * (s * r * r - 3.0f);
    EXPECT_EQ(RefinedInverseRoot(s), step) << s;
    EXPECT_EQ(RefinedLengthFromSquare(s), s * step) << s;
  }
  EXPECT_EQ(RefinedLengthFromSquare(0.0f), 0.0f);
  const float denormal = 1e-40f;
  EXPECT_FLOAT_EQ(RefinedLengthFromSquare(denormal), std::sqrt(denormal));
  EXPECT_FLOAT_EQ(RefinedInverseRoot(denormal), 1.0f / std::sqrt(denormal));
  EXPECT_EQ(RefinedLengthFromSquare(INFINITY), INFINITY);
  EXPECT_EQ(RefinedInverseRoot(INFINITY), 0.0f);
  EXPECT_EQ(RefinedLength(MakeVector(0, 7, 0)), RefinedLengthFromSquare(49.0f));
}

TEST(FastScalar, ArcCosineAndSine) {
  double worst = 0.0;
  for (int i = -100000; i < 100000; i++) {
    const float x = (float)i / 100000.0f;  // [-1, 1)
    worst = std::fmax(worst, std::fabs(_M_acosf(x) - std::acos((double)x)));
    worst = std::fmax(worst, std::fabs(_M_asinf(x) - std::asin((double)x)));
  }
  EXPECT_LT(worst, 7e-5);
  EXPECT_NEAR(_M_acosf(0.0f), 1.5707963f, 1e-5f);
  EXPECT_NEAR(_M_acosf(0.5f), 1.0471976f, 5e-5f);
  EXPECT_NEAR(_M_acosf(1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(_M_acosf(-1.0f), 3.1415927f, 1e-6f);
  EXPECT_NEAR(_M_acosf(2.0f), 0.0f, 1e-6f);  // clamped
}

TEST(FastScalar, ArcTangents) {
  double worst = 0.0;
  for (int i = -200000; i <= 200000; i++) {
    const float x = std::sinh((float)i * 5e-5f);  // about +-11000, dense near 0
    worst = std::fmax(worst, std::fabs(_M_atanf(x) - std::atan((double)x)));
  }
  EXPECT_LT(worst, 2.1e-4);

  worst = 0.0;
  for (int i = 0; i < 100000; i++) {
    const double a = -3.14159 + 6.28318 * i / 100000.0;
    for (double r : {1e-3, 1.0, 250.0}) {
      const float y = (float)(r * std::sin(a)), x = (float)(r * std::cos(a));
      worst = std::fmax(worst, std::fabs(_M_atan2f(y, x) - std::atan2((double)y, (double)x)));
    }
  }
  EXPECT_LT(worst, 2.1e-4);
  EXPECT_NEAR(_M_atan2f(1, -1), 3 * 3.1415927f / 4, 2.1e-4f);
  EXPECT_NEAR(_M_atan2f(-1, -1), -3 * 3.1415927f / 4, 2.1e-4f);
  EXPECT_EQ(_M_atan2f(0, 0), 0.0f);
}

TEST(FastScalar, AbsSatAndCores) {
  EXPECT_EQ(f_abs(-2.5f), 2.5f);
  EXPECT_EQ(__absf(-0.0f), 0.0f);
  EXPECT_FALSE(std::signbit(f_abs(-0.0f)));
  EXPECT_EQ(d_abs(-1e300), 1e300);
  EXPECT_EQ(i_abs(-7), 7);
  EXPECT_EQ(f_sat(-0.5f), 0.0f);
  EXPECT_EQ(f_sat(0.3f), 0.3f);
  EXPECT_EQ(f_sat(7.0f), 1.0f);
  EXPECT_EQ(d_sat(0.25), 0.25);
  EXPECT_EQ(d_sat(2.0), 1.0);
  EXPECT_GE(getNumCores(), 1);
}

}  // namespace
