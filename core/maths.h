// Small value types of the whole engine (vectors, planes, 4x4 matrices,
// quaternions, colours), the world up vector, the shared geometric
// tolerances and the fast scalar functions.
//
// Conventions:
// - CMatrix holds 16 floats row by row (element 4r + c is row r, column c).
//   Points are row vectors multiplied from the left, p' = p M, so the
//   translation sits in elements 12, 13, 14 and a product A * B applies A
//   first, then B.
// - Builders (Translation, Rotation, Scaling, Mq, Orientation_*...)
//   right-multiply the matrix in place: M <- M T.
// - Angles are radians unless the name ends in Degre (and SetEuler, the
//   roll of View), which take degrees.
// - No constructor sets a value: every user initialises with Init / Id.
#ifndef CORE_MATHS_H
#define CORE_MATHS_H

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

// ---------------------------------------------------------------------------
// Shared tolerances of the mesh, BSP and maths code. They are read at each
// use, so a precision switch takes effect at once.
extern float SMALLF;   // 1e-5 at start
extern float SMALLF2;  // 0.001 at start
extern float SMALLF3;  // 0.01 at start

// High precision: 1e-6, 1e-5, 0.001. Low precision: the start values.
void SetHighPrecisionTolerances();
void SetLowPrecisionTolerances();

// Coefficients of the parabolic sine read by _M_sinf and _M_cosf:
// 4/pi (bits 0x3fa2f983) and -4/pi^2 (bits 0xbecf817a).
extern float __FASTTRIGO_B;
extern float __FASTTRIGO_C;

// ---------------------------------------------------------------------------
// The 32-bit two's complement sum and difference, wrapping as the machine
// does, for ints a script may give anywhere in their range.
inline int32_t WrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t WrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }

// ---------------------------------------------------------------------------
// Fast scalar functions.

// Length of a squared length s; exactly 0 when s is 0. The square root
// instruction is correctly rounded, so lengths, boxes and the distances taken
// from them are the same on every x86-64 processor (a reciprocal-root
// estimate refined by a Newton step differs in its low bits between
// processor makers, and misses exact lengths: sqrt(49) gave 6.9999995), and
// on today's processors it is as fast.
inline float FastLengthFromSquare(float s) {
  if (s == 0.0f) return 0.0f;
  return std::sqrt(s);
}

// 1/sqrt(s) by the processor's reciprocal square-root estimate r refined by
// one Newton step, r x (-0.5) x (s r r - 3): the form the lighting, query,
// picking, relaxation, morph and brush code take, low bits and all (the
// length of 49 comes out 7.00000048 on the processors we run, not 7). The estimate of a denormal is infinite and that of
// infinity 0, so that the step would give -inf or NaN: outside the normal
// range the plain 1/sqrt answers instead.
inline float RefinedInverseRoot(float s) {
  if (!(s >= FLT_MIN && s <= FLT_MAX)) return 1.0f / std::sqrt(s);
  const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
  return r * -0.5f * (s * r * r - 3.0f);
}

// Length of a squared length s by that inverse root, s x RefinedInverseRoot(s);
// exactly 0 when s is 0.
inline float RefinedLengthFromSquare(float s) {
  if (s == 0.0f) return 0.0f;
  if (!(s <= FLT_MAX)) return std::sqrt(s);  // infinity times 0 is no length
  return s * RefinedInverseRoot(s);
}

// 1/sqrt(x) by the classic bit estimate and two Newton steps (x > 0).
inline float _M_invsqrtf(float x) {
  int32_t i;
  std::memcpy(&i, &x, 4);
  i = 0x5F3759DF - (i >> 1);
  float y;
  std::memcpy(&y, &i, 4);
  const float xhalf = 0.5f * x;
  y = y * (1.5f - xhalf * y * y);
  y = y * (1.5f - xhalf * y * y);
  return y;
}

inline float _M_sqrtf(float x) { return 1.0f / _M_invsqrtf(x); }

inline float f_abs(float x) {
  uint32_t i;
  std::memcpy(&i, &x, 4);
  i &= 0x7FFFFFFFu;
  std::memcpy(&x, &i, 4);
  return x;
}
inline float __absf(float x) { return f_abs(x); }
inline double d_abs(double x) {
  uint64_t i;
  std::memcpy(&i, &x, 8);
  i &= 0x7FFFFFFFFFFFFFFFull;
  std::memcpy(&x, &i, 8);
  return x;
}
inline int i_abs(int x) { return x < 0 ? -x : x; }
inline float f_sat(float x) { return x < 0.0f ? 0.0f : (x < 1.0f ? x : 1.0f); }
inline double d_sat(double x) { return x < 0.0 ? 0.0 : (x < 1.0 ? x : 1.0); }

// The parabolic sine family: x = f + n pi with f in (-pi, pi) by one
// multiplication by 1/pi and one truncation; y = f (b + c |f|), optionally
// refined, and negated when n is odd, without a branch.
inline float FastParabola(float x, float b, float c, bool refine) {
  const float t = x * 0.31830987f;
  // The processor's truncating conversion: beyond |x| of about 6.7e9 (and
  // for a NaN) it gives its defined out-of-range value instead of undefined
  // behaviour; the result there is meaningless.
  const int n = _mm_cvtt_ss2si(_mm_set_ss(t));
  const float f = (t - (float)n) * 3.1415927f;
  float y = f * (b + c * f_abs(f));
  if (refine) y = 0.225f * (y * f_abs(y) - y) + y;
  uint32_t bits;
  std::memcpy(&bits, &y, 4);
  bits ^= (uint32_t)(n & 1) << 31;
  std::memcpy(&y, &bits, 4);
  return y;
}

// Parabolic sine and cosine: within about 0.056 unrefined, 0.0011 refined.
inline float _M_sinf(float x) { return FastParabola(x, __FASTTRIGO_B, __FASTTRIGO_C, false); }
inline float _M_cosf(float x) { return _M_sinf(x + 1.5707964f); }
inline float _M_tanf(float x) { return _M_sinf(x) / _M_cosf(x); }
inline float sinquick(float x) { return FastParabola(x, 1.2732395f, -0.4052847f, false); }
inline float cosquick(float x) { return sinquick(x + 1.5707964f); }
inline float sinfast(float x) { return FastParabola(x, 1.2732395f, -0.4052847f, true); }
inline float cosfast(float x) { return sinfast(x + 1.5707964f); }

// Polynomial arc cosine, within about 5e-5 on [0, 1); negative inputs use
// acos(-x) = pi - acos(x) and inputs outside [-1, 1] are clamped.
float _M_acosf(float x);
inline float _M_asinf(float x) { return 1.5707964f - _M_acosf(x); }
// Polynomial arc tangents, within about 2.1e-4; _M_atan2f takes y first.
float _M_atanf(float x);
float _M_atan2f(float y, float x);

// Number of online processors.
int getNumCores();

// ---------------------------------------------------------------------------
struct CMatrix;

struct CVector {
  float x, y, z;

  void Init(float ax, float ay, float az) { x = ax; y = ay; z = az; }
  float Norme() const { return FastLengthFromSquare(x * x + y * y + z * z); }
  float Norme2() const { return x * x + y * y + z * z; }
  float NormeCarree() const { return Norme2(); }
  // Unit length when the length is greater than 0; a zero vector (or one
  // whose length is not a number) is left unchanged.
  void Normalise() {
    const float l = Norme();
    if (l > 0.0f) {
      const float k = 1.0f / l;
      x *= k; y *= k; z *= k;
    }
  }
  void neg() { x = -x; y = -y; z = -z; }
  // k = 1: (y, z, x); k = 2: (z, x, y); otherwise unchanged.
  void permut(int k) {
    const float a = x, b = y, c = z;
    if (k == 1) { x = b; y = c; z = a; }
    else if (k == 2) { x = c; y = a; z = b; }
  }
  // A unit vector perpendicular to d: the first of two base vectors when
  // second is 0, the second (d x first) otherwise.
  void Base(CVector d, int second);

  CVector& operator+=(const CVector& v) { x += v.x; y += v.y; z += v.z; return *this; }
  CVector& operator-=(const CVector& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  CVector& operator*=(float k) { x *= k; y *= k; z *= k; return *this; }
  CVector& operator/=(float k) { x /= k; y /= k; z /= k; return *this; }
};

inline CVector MakeVector(float x, float y, float z) { CVector v; v.x = x; v.y = y; v.z = z; return v; }
inline CVector operator+(const CVector& a, const CVector& b) { return MakeVector(a.x + b.x, a.y + b.y, a.z + b.z); }
inline CVector operator-(const CVector& a, const CVector& b) { return MakeVector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline CVector operator-(const CVector& a) { return MakeVector(-a.x, -a.y, -a.z); }
inline CVector operator*(const CVector& a, float k) { return MakeVector(a.x * k, a.y * k, a.z * k); }
inline CVector operator*(float k, const CVector& a) { return MakeVector(a.x * k, a.y * k, a.z * k); }
inline CVector operator/(const CVector& a, float k) { return MakeVector(a.x / k, a.y / k, a.z / k); }
inline float DotProduct(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline CVector CrossProduct(const CVector& a, const CVector& b) {
  return MakeVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// a | b is the dot product, a ^ b the cross product (mind the low
// precedence of both operators: parenthesise).
inline float operator|(const CVector& a, const CVector& b) { return DotProduct(a, b); }
inline CVector operator^(const CVector& a, const CVector& b) { return CrossProduct(a, b); }
// Length of v by the refined reciprocal-root estimate (RefinedLengthFromSquare).
inline float RefinedLength(const CVector& v) { return RefinedLengthFromSquare(v | v); }
// Widens the box [lo, hi] so that it holds p; a coordinate that is not a
// number leaves its axis as it was.
inline void WidenBox(CVector& lo, CVector& hi, const CVector& p) {
  if (p.x < lo.x) lo.x = p.x;
  if (p.y < lo.y) lo.y = p.y;
  if (p.z < lo.z) lo.z = p.z;
  if (p.x > hi.x) hi.x = p.x;
  if (p.y > hi.y) hi.y = p.y;
  if (p.z > hi.z) hi.z = p.z;
}
// Weights (a, b, c), with a + b + c = 1, of the point of the plane of
// triangle A, B, C nearest to X (X itself when X lies in that plane), from
// the triangle's edges so that any placement of the plane works. False for
// a triangle without area.
bool TriangleWeights(const CVector& X, const CVector& A, const CVector& B, const CVector& C, double w[3]);

struct CVector2 {
  float x, y;

  void Init(float ax, float ay) { x = ax; y = ay; }
  float Norme() const { return FastLengthFromSquare(x * x + y * y); }
  void Normalise() {
    const float l = Norme();
    if (l > 0.0f) {
      const float k = 1.0f / l;
      x *= k; y *= k;
    }
  }
  void Mod1(float a, float b) { x -= a; y -= b; }
};

inline CVector2 MakeVector2(float x, float y) { CVector2 v; v.x = x; v.y = y; return v; }
inline CVector2 operator+(const CVector2& a, const CVector2& b) { return MakeVector2(a.x + b.x, a.y + b.y); }
inline CVector2 operator-(const CVector2& a, const CVector2& b) { return MakeVector2(a.x - b.x, a.y - b.y); }
inline CVector2 operator*(const CVector2& a, float k) { return MakeVector2(a.x * k, a.y * k); }
inline CVector2 operator*(float k, const CVector2& a) { return MakeVector2(a.x * k, a.y * k); }

struct CVector4 {
  float x, y, z, w;

  void Init(float ax, float ay, float az, float aw) { x = ax; y = ay; z = az; w = aw; }
  void Init(const CVector& v) { x = v.x; y = v.y; z = v.z; w = 1.0f; }
};

inline CVector4 MakeVector4(float x, float y, float z, float w) { CVector4 v; v.Init(x, y, z, w); return v; }
inline CVector4 operator+(const CVector4& a, const CVector4& b) { return MakeVector4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w); }
inline CVector4 operator-(const CVector4& a, const CVector4& b) { return MakeVector4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w); }
inline CVector4 operator*(const CVector4& a, float k) { return MakeVector4(a.x * k, a.y * k, a.z * k, a.w * k); }

// Plane a x + b y + c z + d = 0; the signed distance is positive on the side
// the normal (a, b, c) points to.
struct CPlane {
  float a, b, c, d;

  void Init(float pa, float pb, float pc, float pd) { a = pa; b = pb; c = pc; d = pd; }
  // Unit normal when the normal is not zero; otherwise unchanged.
  void Normalise() {
    const float l = std::sqrt(a * a + b * b + c * c);
    if (l > 0.0f) {
      const float k = 1.0f / l;
      a *= k; b *= k; c *= k; d *= k;
    }
  }
  float Distance(const CVector& p) const { return a * p.x + b * p.y + c * p.z + d; }
  float Distance_xyz(float x, float y, float z) const { return a * x + b * y + c * z + d; }
};

// The same plane in double precision.
struct CPlane2 {
  double a, b, c, d;

  void Init(double pa, double pb, double pc, double pd) { a = pa; b = pb; c = pc; d = pd; }
  // No zero test: a zero normal gives values that are not finite.
  void Normalise() {
    const double k = 1.0 / std::sqrt(a * a + b * b + c * c);
    a *= k; b *= k; c *= k; d *= k;
  }
  double Distance(const CVector& p) const { return a * (double)p.x + b * (double)p.y + c * (double)p.z + d; }
  double Distance_xyz(float x, float y, float z) const { return a * (double)x + b * (double)y + c * (double)z + d; }
};

struct CRGBA {
  float r, g, b, a;

  void Init(float cr, float cg, float cb) { r = cr; g = cg; b = cb; a = 1.0f; }
  void Init(float cr, float cg, float cb, float ca) { r = cr; g = cg; b = cb; a = ca; }
};

// World up vector read by CMatrix::View and the Orientation builders;
// (0, -1, 0) from program start.
extern CVector up;
void Init_WorldUp(float x, float y, float z);

// ---------------------------------------------------------------------------
struct CQuaternion;

struct CMatrix {
  float m[16];

  // Setters (the previous contents are replaced).
  void Id();
  void Diag(float a, float b, float c, float d);
  void XYZ(const CVector& a, const CVector& b, const CVector& c);
  void Egal(const CMatrix& o) { *this = o; }
  void Transpose(const CMatrix& o);     // o must not be this matrix
  void CFrame(const CMatrix& o);        // o with columns 1 and 2 negated
  void Reflection(float a, float b, float c, float d);
  void ShadowProjection(const CVector4& light, const CPlane& plane);
  void View(const CVector& eye, const CVector& dir, float roll);
  // Identity whose 3x3 block is the TRANSPOSE of the inverse of o's block
  // (cofactors over the determinant); o must not be this matrix.
  void Inverse3x3(const CMatrix& o);
  // True inverse by Gauss-Jordan elimination; o may be this matrix.
  void Inverse4x4(const CMatrix& o);
  // Rows 0-2 become the unit eigenvectors of o's symmetric 3x3 block.
  void Jacobi(const CMatrix& o);

  // Builders: M <- M T.
  void Translation(float x, float y, float z);
  void Translation(const CVector& v) { Translation(v.x, v.y, v.z); }
  void Scaling(float x, float y, float z);
  void Scaling(const CVector& v) { Scaling(v.x, v.y, v.z); }
  void Rotation(float x, float y, float z);  // x acts first, then y, then z
  void Rotation(const CVector& v) { Rotation(v.x, v.y, v.z); }
  void RotationDegre(float x, float y, float z);
  void RotationDegre(const CVector& v) { RotationDegre(v.x, v.y, v.z); }
  void RotationAngleVecteur(const CVector& n, float a);  // right-hand rule
  void RotationAngleVecteurDegre(const CVector& n, float a);
  void Mq(const CQuaternion& q);
  void OrientationQuaternion(const CQuaternion& q) { Mq(q); }
  void Orientation_x(const CVector& pos, const CVector& dir);
  void Orientation_y(const CVector& pos, const CVector& dir);
  void Orientation_z(const CVector& pos, const CVector& dir);
  void Multiply(const CMatrix& t);  // M <- M t

  // Queries.
  CMatrix Transpose() const;
  CMatrix Inverse3x3() const;
  CMatrix Inverse4x4() const;
  CVector Translation() const { return MakeVector(m[12], m[13], m[14]); }
  CVector getTranslation() const { return Translation(); }
  CMatrix Transform() const {
    CMatrix r = *this;
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    return r;
  }
  float Trace3x3() const { return m[0] + m[5] + m[10]; }
  float Determinant3x3() const {
    return (m[6] * m[1] - m[2] * m[5]) * m[8] + (m[4] * m[2] - m[6] * m[0]) * m[9] +
           (m[5] * m[0] - m[1] * m[4]) * m[10];
  }
  float Norme3x3() const {
    float s = 0.0f;
    for (int i = 0; i < 12; i++) s += m[i] * m[i];
    return s;
  }
};

CMatrix operator*(const CMatrix& a, const CMatrix& b);

// Point transform (row vector, translation included).
inline CVector operator*(const CVector& v, const CMatrix& M) {
  const float* m = M.m;
  return MakeVector(v.x * m[0] + v.y * m[4] + v.z * m[8] + m[12],
                    v.x * m[1] + v.y * m[5] + v.z * m[9] + m[13],
                    v.x * m[2] + v.y * m[6] + v.z * m[10] + m[14]);
}
// Direction transform (no translation).
inline CVector TransformDirection(const CVector& v, const CMatrix& M) {
  const float* m = M.m;
  return MakeVector(v.x * m[0] + v.y * m[4] + v.z * m[8],
                    v.x * m[1] + v.y * m[5] + v.z * m[9],
                    v.x * m[2] + v.y * m[6] + v.z * m[10]);
}
// Homogeneous transform of a 4-component row vector.
inline CVector4 operator*(const CVector4& v, const CMatrix& M) {
  const float* m = M.m;
  return MakeVector4(v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12],
                     v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
                     v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
                     v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]);
}
// v x M divided by its w (left as it is when w is 0).
inline CVector4 Homogeneous(const CVector4& v, const CMatrix& M) {
  CVector4 r = v * M;
  if (r.w != 0.0f) {
    const float k = 1.0f / r.w;
    r.x *= k;
    r.y *= k;
    r.z *= k;
    r.w = 1.0f;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Quaternion, scalar first; the identity is (1, 0, 0, 0).
struct CQuaternion {
  float s, x, y, z;

  void Id() { s = 1.0f; x = y = z = 0.0f; }
  void Init(float qs, float qx, float qy, float qz) { s = qs; x = qx; y = qy; z = qz; }
  void SetEuler(float ax, float ay, float az);       // degrees, as RotationDegre
  void AxisAngle(const CVector& n, float a);         // radians, right-hand rule
  void AxisAngleSC(const CVector& n, float a);       // s = sin(a/2), v = n cos(a/2)
  void GetAxisAngle(CVector* n, float* a) const;
  CQuaternion Conjugate() const;
  CQuaternion Inverse() const;                       // no zero test
  float Norme() const { return std::sqrt(s * s + x * x + y * y + z * z); }
  void Normalise();                                  // no zero test
  float Dot(const CQuaternion& o) const { return s * o.s + x * o.x + y * o.y + z * o.z; }
  // this = interpolation from a (t = 0) to b (t = 1) along the shorter arc,
  // normalised; a, b and this are three distinct quaternions.
  void Slerp(CQuaternion* a, CQuaternion* b, float t);
  CMatrix Transform() const;
};

inline CQuaternion MakeQuaternion(float s, float x, float y, float z) { CQuaternion q; q.Init(s, x, y, z); return q; }
inline CQuaternion operator+(const CQuaternion& a, const CQuaternion& b) { return MakeQuaternion(a.s + b.s, a.x + b.x, a.y + b.y, a.z + b.z); }
inline CQuaternion operator-(const CQuaternion& a, const CQuaternion& b) { return MakeQuaternion(a.s - b.s, a.x - b.x, a.y - b.y, a.z - b.z); }
inline CQuaternion operator*(const CQuaternion& a, float k) { return MakeQuaternion(a.s * k, a.x * k, a.y * k, a.z * k); }
inline CQuaternion operator*(float k, const CQuaternion& a) { return a * k; }
// Hamilton product, scalar first.
inline CQuaternion operator*(const CQuaternion& a, const CQuaternion& b) {
  return MakeQuaternion(a.s * b.s - a.x * b.x - a.y * b.y - a.z * b.z,
                        a.s * b.x + a.x * b.s + a.y * b.z - a.z * b.y,
                        a.s * b.y - a.x * b.z + a.y * b.s + a.z * b.x,
                        a.s * b.z + a.x * b.y - a.y * b.x + a.z * b.s);
}

#endif
