// Vectors, planes, 4x4 matrices, quaternions and the fast scalar functions.
#include "core/maths.h"

#include "core/matrix_inverse4.h"

#include <cstring>
#include <unistd.h>

// SMALLF steers branches in Base, View, Jacobi, GetAxisAngle and Slerp, so a precision switch
// changes which of their special cases apply.
float SMALLF = 0.00001f;
float SMALLF2 = 0.001f;
float SMALLF3 = 0.01f;

void SetHighPrecisionTolerances() {
  SMALLF = 0.000001f;
  SMALLF2 = 0.00001f;
  SMALLF3 = 0.001f;
}

void SetLowPrecisionTolerances() {
  SMALLF = 0.00001f;
  SMALLF2 = 0.001f;
  SMALLF3 = 0.01f;
}

// Constant-initialised (these literals have the bit patterns 0x3fa2f983 and
// 0xbecf817a), so the fast sine is right even inside static initialisers.
float __FASTTRIGO_B = 1.2732395f;
float __FASTTRIGO_C = -0.4052847f;

CVector up = {0.0f, -1.0f, 0.0f};

// The vector is stored as given. View and OrientationFrame compare a dot product with values near
// 1 to detect parallel directions, so it should have unit length.
void Init_WorldUp(float x, float y, float z) { up.Init(x, y, z); }

// ---------------------------------------------------------------------------
// Scalar functions

static float AcosPolynomial(float x) {
  // The factor sqrt(1 - x) carries the vertical slope of the arc cosine at 1, which a polynomial
  // alone could not follow. For x = 0.5: 1.48094 * 0.70711 = 1.0472, about pi/3.
  const float r = _M_sqrtf(1.0f - x);
  const float p = ((-0.02164095f * x + 0.07798048f) * x - 0.21330099f) * x + 1.5707964f;
  return p * r;
}

float _M_acosf(float x) {
  // The ends are answered first, so the polynomial's square root gets an argument greater than 0.
  if (x >= 1.0f) return 0.0f;
  if (x <= -1.0f) return 3.1415927f;
  if (x < 0.0f) return 3.1415927f - AcosPolynomial(-x);
  return AcosPolynomial(x);
}

// Arc tangent of t in [0, 1].
static float AtanCore(float t) {
  // An odd polynomial in t, fitted for [0, 1] only; callers must reduce their argument first.
  const float t2 = t * t;
  return t + t * t2 * (-0.32762277f + t2 * (0.15931422f - 0.046496473f * t2));
}

float _M_atanf(float x) {
  const float a = f_abs(x);
  // Above 1 the identity atan(a) = pi/2 - atan(1/a) brings the argument back into range: for 2,
  // 1.5708 - AtanCore(0.5) = 1.1071. An infinite x gives 1/a = 0 and so pi/2.
  float r = a > 1.0f ? 1.5707964f - AtanCore(1.0f / a) : AtanCore(a);
  return x < 0.0f ? -r : r;
}

float _M_atan2f(float y, float x) {
  const float ax = f_abs(x), ay = f_abs(y);
  // Dividing the smaller magnitude by the larger keeps the ratio in [0, 1], as AtanCore requires.
  const float mx = ax > ay ? ax : ay;
  const float mn = ax > ay ? ay : ax;
  // Both coordinates are zero here; returning now avoids 0/0.
  if (mx == 0.0f) return 0.0f;
  float r = AtanCore(mn / mx);
  // The folds must be undone in this order: octant, then left half-plane, then sign of y. For y =
  // -2, x = -1 the core gives 0.4637, which becomes 1.1071, then 2.0345, then -2.0345.
  if (ay > ax) r = 1.5707964f - r;
  if (x < 0.0f) r = 3.1415927f - r;
  if (y < 0.0f) r = -r;
  return r;
}

int getNumCores() {
  // sysconf returns -1 on failure, so the result is held to at least 1 and can serve as a thread
  // count or divisor.
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int)n : 1;
}

// ---------------------------------------------------------------------------
// CVector

bool TriangleWeights(const CVector& X, const CVector& A, const CVector& B, const CVector& C, double w[3]) {
  // Solves the 2x2 system of dot products for the edge coordinates of X. With A at the origin, B =
  // (1,0,0), C = (0,1,0) and X = (0.25,0.5,3), w is (0.25, 0.25, 0.5): the height above the plane
  // drops out.
  const CVector e1 = B - A, e2 = C - A, p = X - A;
  const double d00 = e1 | e1, d01 = e1 | e2, d11 = e2 | e2, d20 = p | e1, d21 = p | e2;
  const double den = d00 * d11 - d01 * d01;
  // den is the squared length of e1 x e2. The negated test also rejects NaN, and w is left
  // unwritten on failure.
  if (!(den > 0.0)) return false;
  w[1] = (d11 * d20 - d01 * d21) / den;
  w[2] = (d00 * d21 - d01 * d20) / den;
  w[0] = 1.0 - w[1] - w[2];
  return true;
}

void CVector::Base(CVector d, int second) {
  CVector D = d;
  D.Normalise();
  CVector U;
  // Close to vertical, the projection below would cancel to almost nothing, so a horizontal x axis
  // is used instead.
  if (f_abs(D.y) > 1.0f - SMALLF) {
    U.Init(D.y < 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f);
  } else {
    // A fixed reference, not the global up: the base of a given direction does not change with
    // Init_WorldUp.
    const CVector R = MakeVector(0.0f, -1.0f, 0.0f);
    U = R - D * DotProduct(R, D);
    U.Normalise();
  }
  if (second) {
    // Normalising is needed because in the vertical case U is only nearly perpendicular to D, so
    // the product can be slightly short. For d = (1,0,0), U is (0,-1,0) and W is (0,0,-1).
    CVector W = CrossProduct(D, U);
    W.Normalise();
    *this = W;
  } else {
    *this = U;
  }
}

// ---------------------------------------------------------------------------
// CMatrix

CMatrix operator*(const CMatrix& a, const CMatrix& b) {
  // The product is built in a local, so Multiply stays correct even when its argument is the
  // matrix being changed.
  CMatrix c;
  for (int r = 0; r < 4; r++) {
    const float a0 = a.m[4 * r], a1 = a.m[4 * r + 1], a2 = a.m[4 * r + 2], a3 = a.m[4 * r + 3];
    for (int k = 0; k < 4; k++)
      c.m[4 * r + k] = a0 * b.m[k] + a1 * b.m[4 + k] + a2 * b.m[8 + k] + a3 * b.m[12 + k];
  }
  return c;
}

void CMatrix::Id() {
  for (int i = 0; i < 16; i++) m[i] = 0.0f;
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void CMatrix::Diag(float a, float b, float c, float d) {
  for (int i = 0; i < 16; i++) m[i] = 0.0f;
  m[0] = a; m[5] = b; m[10] = c; m[15] = d;
}

// The vectors become columns, so a direction p maps to (p.a, p.b, p.c). The last row and column
// keep their old values and must already be set.
void CMatrix::XYZ(const CVector& a, const CVector& b, const CVector& c) {
  m[0] = a.x; m[4] = a.y; m[8] = a.z;
  m[1] = b.x; m[5] = b.y; m[9] = b.z;
  m[2] = c.x; m[6] = c.y; m[10] = c.z;
}

void CMatrix::Transpose(const CMatrix& o) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m[4 * r + c] = o.m[4 * c + r];
}

CMatrix CMatrix::Transpose() const {
  CMatrix t;
  t.Transpose(*this);
  return t;
}

void CMatrix::CFrame(const CMatrix& o) {
  *this = o;
  // The list covers all four rows, so the translation's y and z change sign too.
  static const int cols12[8] = {1, 2, 5, 6, 9, 10, 13, 14};
  for (int i = 0; i < 8; i++) m[cols12[i]] = -m[cols12[i]];
}

void CMatrix::Multiply(const CMatrix& t) { *this = *this * t; }

// Maps p to p - 2 (n.p + d) n, which is a mirror only for a unit normal (a, b, c). For the plane y
// = 1, given as (0, 1, 0, -1), m[5] = -1 and m[13] = 2, so y = 3 goes to -1.
void CMatrix::Reflection(float a, float b, float c, float d) {
  m[0] = 1.0f - 2.0f * a * a; m[1] = -2.0f * a * b;        m[2] = -2.0f * a * c;         m[3] = 0.0f;
  m[4] = -2.0f * a * b;       m[5] = 1.0f - 2.0f * b * b;  m[6] = -2.0f * b * c;         m[7] = 0.0f;
  m[8] = -2.0f * a * c;       m[9] = -2.0f * b * c;        m[10] = 1.0f - 2.0f * c * c;  m[11] = 0.0f;
  m[12] = -2.0f * a * d;      m[13] = -2.0f * b * d;       m[14] = -2.0f * c * d;        m[15] = 1.0f;
}

// Maps p to k p - (p.P) L, to be divided by w afterwards. With the plane y = 0 and a light at
// (0,10,0,1), k is 10 and (1,5,0,1) becomes (10,0,0,5), that is (2,0,0). A light with w = 0 acts
// as a direction.
void CMatrix::ShadowProjection(const CVector4& light, const CPlane& plane) {
  const float P[4] = {plane.a, plane.b, plane.c, plane.d};
  const float L[4] = {light.x, light.y, light.z, light.w};
  const float k = P[0] * L[0] + P[1] * L[1] + P[2] * L[2] + P[3] * L[3];
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) m[4 * r + c] = (r == c ? k : 0.0f) - P[r] * L[c];
}

void CMatrix::Translation(float x, float y, float z) {
  CMatrix t;
  t.Id();
  t.m[12] = x; t.m[13] = y; t.m[14] = z;
  Multiply(t);
}

// Being applied after the current contents, the scale also multiplies an earlier translation: an x
// shift of 2 followed by a scale of 3 leaves m[12] = 6.
void CMatrix::Scaling(float x, float y, float z) {
  CMatrix t;
  t.Diag(x, y, z, 1.0f);
  Multiply(t);
}

// Positive angles turn against the right-hand rule, unlike RotationAngleVecteur: about z, (1,0,0)
// goes to (cos z, -sin z, 0). SetEuler negates its angles to match.
void CMatrix::Rotation(float x, float y, float z) {
  const float cx = cosf(x), sx = sinf(x);
  const float cy = cosf(y), sy = sinf(y);
  const float cz = cosf(z), sz = sinf(z);
  CMatrix t;
  t.Id();
  t.m[0] = cz * cy;                 t.m[1] = -cy * sz;                t.m[2] = sy;
  t.m[4] = sz * cx + cz * sy * sx;  t.m[5] = cz * cx - sy * sx * sz;  t.m[6] = -sx * cy;
  t.m[8] = sz * sx - cz * sy * cx;  t.m[9] = cz * sx + sy * cx * sz;  t.m[10] = cy * cx;
  Multiply(t);
}

static const float kDegreeToRadian = 0.017453292f;

void CMatrix::RotationDegre(float x, float y, float z) {
  Rotation(x * kDegreeToRadian, y * kDegreeToRadian, z * kDegreeToRadian);
}

// n must have unit length, as it is used without normalising; otherwise the block is no longer a
// rotation.
void CMatrix::RotationAngleVecteur(const CVector& n, float a) {
  const float c = cosf(a), s = sinf(a), t = 1.0f - c;
  const float x = n.x, y = n.y, z = n.z;
  CMatrix r;
  r.Id();
  r.m[0] = x * x * t + c;      r.m[1] = x * y * t + z * s;  r.m[2] = z * x * t - y * s;
  r.m[4] = y * x * t - z * s;  r.m[5] = y * y * t + c;      r.m[6] = x * s + y * z * t;
  r.m[8] = y * s + z * x * t;  r.m[9] = y * z * t - x * s;  r.m[10] = z * z * t + c;
  Multiply(r);
}

void CMatrix::RotationAngleVecteurDegre(const CVector& n, float a) {
  RotationAngleVecteur(n, a * kDegreeToRadian);
}

// Assumes a unit quaternion. A quarter turn about z, (0.7071, 0, 0, 0.7071), gives m[1] = 1 and
// m[4] = -1, so x goes to y.
void CMatrix::Mq(const CQuaternion& q) {
  const float s = q.s, x = q.x, y = q.y, z = q.z;
  CMatrix r;
  r.Id();
  r.m[0] = 1.0f - 2.0f * (y * y + z * z);
  r.m[1] = 2.0f * (x * y + s * z);
  r.m[2] = 2.0f * (x * z - s * y);
  r.m[4] = 2.0f * (x * y - s * z);
  r.m[5] = 1.0f - 2.0f * (x * x + z * z);
  r.m[6] = 2.0f * (y * z + s * x);
  r.m[8] = 2.0f * (x * z + s * y);
  r.m[9] = 2.0f * (y * z - s * x);
  r.m[10] = 1.0f - 2.0f * (x * x + y * y);
  Multiply(r);
}

void CMatrix::View(const CVector& eye, const CVector& dir, float roll) {
  CVector D = dir;
  D.Normalise();
  const float g = DotProduct(D, up);
  CVector U;
  // When looking along up, the projection of up across D vanishes, so the z axis, perpendicular to
  // the default up, takes its place.
  if (f_abs(g) > 1.0f - SMALLF) {
    U.Init(0.0f, 0.0f, g > 0.0f ? -1.0f : 1.0f);
  } else {
    U = up - D * g;
    U.Normalise();
  }
  CVector W = CrossProduct(D, U);
  W.Normalise();

  CMatrix R;
  R.Id();
  // U, W and D go into columns, so the product yields a point's coordinates along them, with depth
  // along D in z.
  R.m[0] = U.x; R.m[4] = U.y; R.m[8] = U.z;
  R.m[1] = W.x; R.m[5] = W.y; R.m[9] = W.z;
  R.m[2] = D.x; R.m[6] = D.y; R.m[10] = D.z;

  // The builders multiply onto the contents, so View starts from the identity. The eye must move
  // to the origin before the axes rotate.
  Id();
  Translation(-eye.x, -eye.y, -eye.z);
  Multiply(R);

  // The 90 degrees map the (U, W) pair to screen axes: at roll 0, x' is the W coordinate and y' is
  // minus the U coordinate.
  const float rho = (roll + 90.0f) * kDegreeToRadian;
  CMatrix Z;
  Z.Id();
  Z.m[0] = cosf(rho); Z.m[1] = -sinf(rho);
  Z.m[4] = sinf(rho); Z.m[5] = cosf(rho);
  Multiply(Z);
}

// Frame whose axis k (0 x, 1 y, 2 z) points along dir, placed at pos.
static void OrientationFrame(CMatrix* M, const CVector& pos, const CVector& dir, int axis) {
  CVector D = dir;
  D.Normalise();
  CVector ref = up;
  float g = DotProduct(D, ref);
  // 0.9999 is the cosine of about 0.81 degrees. The rotated copy of up, (0,0,-1) for the default,
  // then serves as reference, and g must be recomputed for it.
  if (f_abs(g) > 0.9999f) {
    ref.Init(up.z, up.x, up.y);
    g = DotProduct(D, ref);
  }
  CVector U = ref - D * g;
  U.Normalise();
  CVector W = CrossProduct(D, U);
  W.Normalise();

  const CVector* rows[3];
  // Each choice is a cyclic shift of (D, U, W), where W = D x U, so the frame stays right-handed
  // whichever axis points along dir.
  if (axis == 0) { rows[0] = &D; rows[1] = &U; rows[2] = &W; }
  else if (axis == 1) { rows[0] = &W; rows[1] = &D; rows[2] = &U; }
  else { rows[0] = &U; rows[1] = &W; rows[2] = &D; }

  CMatrix F;
  for (int r = 0; r < 3; r++) {
    F.m[4 * r] = rows[r]->x;
    F.m[4 * r + 1] = rows[r]->y;
    F.m[4 * r + 2] = rows[r]->z;
    F.m[4 * r + 3] = 0.0f;
  }
  F.m[12] = pos.x; F.m[13] = pos.y; F.m[14] = pos.z; F.m[15] = 1.0f;
  // The frame is appended to what M already holds; start from Id for the frame alone.
  M->Multiply(F);
}

void CMatrix::Orientation_x(const CVector& pos, const CVector& dir) { OrientationFrame(this, pos, dir, 0); }
void CMatrix::Orientation_y(const CVector& pos, const CVector& dir) { OrientationFrame(this, pos, dir, 1); }
void CMatrix::Orientation_z(const CVector& pos, const CVector& dir) { OrientationFrame(this, pos, dir, 2); }

void CMatrix::Inverse3x3(const CMatrix& o) {
  const float* a = o.m;
  const float inv = 1.0f / o.Determinant3x3();
  // Id overwrites the block before the cofactors are read from a, hence the rule that o be another
  // matrix. The determinant must not be 0. The transposed inverse keeps normals perpendicular to
  // surfaces transformed by o.
  Id();
  // Element (i, j) = cofactor of o's element (i, j) / determinant.
  m[0] = (a[5] * a[10] - a[6] * a[9]) * inv;
  m[1] = -(a[4] * a[10] - a[6] * a[8]) * inv;
  m[2] = (a[4] * a[9] - a[5] * a[8]) * inv;
  m[4] = -(a[1] * a[10] - a[2] * a[9]) * inv;
  m[5] = (a[0] * a[10] - a[2] * a[8]) * inv;
  m[6] = -(a[0] * a[9] - a[1] * a[8]) * inv;
  m[8] = (a[1] * a[6] - a[2] * a[5]) * inv;
  m[9] = -(a[0] * a[6] - a[2] * a[4]) * inv;
  m[10] = (a[0] * a[5] - a[1] * a[4]) * inv;
}

CMatrix CMatrix::Inverse3x3() const {
  CMatrix r;
  r.Inverse3x3(*this);
  return r;
}

void CMatrix::Inverse4x4(const CMatrix& o) { Inverse4x4Rows(o.m, m); }

CMatrix CMatrix::Inverse4x4() const {
  CMatrix r;
  r.Inverse4x4(*this);
  return r;
}

// Repeatedly rotates away the largest off-diagonal entry, for at most 250 rounds, collecting the
// rotations in V. The eigenvectors come out in no sorted order, and the eigenvalues left on A's
// diagonal are not returned.
void CMatrix::Jacobi(const CMatrix& o) {
  CMatrix A = o, V;
  V.Id();
  for (int iter = 0; iter < 250; iter++) {
    // The largest off-diagonal entry, taken over the upper triangle: the
    // rotations leave the two triangles a few ulps apart, and a largest
    // entry found below the diagonal would match none of the three pairs
    // and stall the iteration.
    float mmax = 0.0f;
    static const int upper[3] = {1, 2, 6};
    for (int i = 0; i < 3; i++)
      if (f_abs(A.m[upper[i]]) > mmax) mmax = f_abs(A.m[upper[i]]);
    int p, q;
    if (mmax - f_abs(A.m[6]) <= 1e-10f) { p = 1; q = 2; }
    else if (mmax - f_abs(A.m[2]) <= 1e-10f) { p = 0; q = 2; }
    else { p = 0; q = 1; }

    const float apq = A.m[4 * p + q];
    const float d = A.m[4 * q + q] - A.m[4 * p + p];
    float theta;
    // The angle that zeroes entry (p, q) satisfies tan(2 theta) = 2 apq / d. For nearly equal
    // diagonals the quotient is avoided and the limit of 45 degrees is used: [[2,1],[1,2]] becomes
    // diagonal 1 and 3.
    if (f_abs(d) > SMALLF) theta = 0.5f * atanf(2.0f * apq / d);
    else if (apq > 0.0f) theta = 0.7853982f;
    else if (apq < 0.0f) theta = -0.7853982f;
    else theta = 0.0f;

    CMatrix R;
    R.Id();
    const float c = cosf(theta), s = sinf(theta);
    R.m[4 * p + p] = c;
    R.m[4 * q + q] = c;
    R.m[4 * p + q] = s;
    R.m[4 * q + p] = -s;
    const CMatrix Rt = R.Transpose();
    // Multiplying by Rt from the left accumulates the eigenvectors as rows; A needs both sides to
    // stay symmetric.
    V = Rt * V;
    A = Rt * A * R;

    // The sum includes the fourth column, so elements 3, 7 and 11 of o must be about 0 for the
    // loop to end early.
    float off = 0.0f;
    for (int r = 0; r < 3; r++)
      for (int k = 0; k < 4; k++)
        if (r != k) off += A.m[4 * r + k] * A.m[4 * r + k];
    if (off < 1e-10f) break;
  }
  *this = V;
}

// ---------------------------------------------------------------------------
// CQuaternion

void CQuaternion::SetEuler(float ax, float ay, float az) {
  // The factor is minus half a degree in radians: half because quaternions hold half angles, minus
  // to agree with Rotation's direction of turn.
  const float hx = ax * -0.008726646f, hy = ay * -0.008726646f, hz = az * -0.008726646f;
  const float cx = cosf(hx), sx = sinf(hx);
  const float cy = cosf(hy), sy = sinf(hy);
  const float cz = cosf(hz), sz = sinf(hz);
  s = cx * cy * cz + sx * sy * sz;
  x = sx * cy * cz - cx * sy * sz;
  y = cx * sy * cz + sx * cy * sz;
  z = cx * cy * sz - sx * sy * cz;
}

// s = sc, (x, y, z) = unit n times v.
static void SetScalarAndAxis(CQuaternion* q, const CVector& n, float sc, float v) {
  // A zero axis stays zero through Normalise, leaving a quaternion with only its scalar part.
  CVector u = n;
  u.Normalise();
  q->Init(sc, u.x * v, u.y * v, u.z * v);
}

void CQuaternion::AxisAngle(const CVector& n, float a) {
  SetScalarAndAxis(this, n, cosf(a * 0.5f), sinf(a * 0.5f));
}

// Swapping sine and cosine gives the rotation by pi - a about n: a = 0 is a half turn, a = pi the
// identity.
void CQuaternion::AxisAngleSC(const CVector& n, float a) {
  SetScalarAndAxis(this, n, sinf(a * 0.5f), cosf(a * 0.5f));
}

void CQuaternion::GetAxisAngle(CVector* n, float* a) const {
  const float angle = 2.0f * acosf(s);
  const float h = sinf(angle * 0.5f);
  // Near 0 or a full turn the axis is undefined, so x with angle 0 is reported. A scalar rounded
  // just past 1 makes acosf return NaN, which fails this test and lands there too.
  if (f_abs(h) > SMALLF) {
    n->Init(x / h, y / h, z / h);
    n->Normalise();
    *a = angle;
  } else {
    n->Init(1.0f, 0.0f, 0.0f);
    *a = 0.0f;
  }
}

CQuaternion CQuaternion::Conjugate() const { return MakeQuaternion(s, -x, -y, -z); }

CQuaternion CQuaternion::Inverse() const {
  // The conjugate over the norm (not its square): the conjugate itself for
  // a unit quaternion.
  const float k = 1.0f / Norme();
  return MakeQuaternion(s * k, -x * k, -y * k, -z * k);
}

void CQuaternion::Normalise() {
  const float k = 1.0f / Norme();
  s *= k; x *= k; y *= k; z *= k;
}

void CQuaternion::Slerp(CQuaternion* a, CQuaternion* b, float t) {
  // The half-turn used when a and b are nearly opposite.
  const double quarter = 1.5707964;
  // The dot product is taken as the cosine of the angle between a and b, so both must have unit
  // length.
  const double d = (double)a->Dot(*b);
  const double small = (double)SMALLF;
  double k0, k1;
  CQuaternion other = *b;
  if (d >= 0.0) {
    // Below this gap, about 0.0045 radians at the starting tolerance, sin(omega) is too small to
    // divide by, so linear weights serve. A d rounded above 1 also goes there, away from acos.
    if (1.0 - d > small) {
      const double omega = acos(d);
      const double so = sin(omega);
      k0 = sin((1.0 - (double)t) * omega) / so;
      k1 = sin((double)t * omega) / so;
    } else {
      k0 = 1.0 - (double)t;
      k1 = (double)t;
    }
  } else if (1.0 + d > small) {
    // Towards -b (the same rotation as b), with the angle of the negative d.
    const double omega = acos(d);
    const double so = sin(omega);
    k0 = sin((1.0 - (double)t) * omega) / so;
    k1 = -sin((double)t * omega) / so;
  } else {
    // Nearly opposite: through a quaternion perpendicular to b.
    other.Init(b->z, -b->y, b->x, -b->s);
    k0 = sin((1.0 - (double)t) * quarter);
    k1 = -sin((double)t * quarter);
  }
  s = (float)(k0 * a->s + k1 * other.s);
  x = (float)(k0 * a->x + k1 * other.x);
  y = (float)(k0 * a->y + k1 * other.y);
  z = (float)(k0 * a->z + k1 * other.z);
  // Linear weights cut across the arc and give a slightly short result; this restores unit length.
  Normalise();
}

CMatrix CQuaternion::Transform() const {
  CMatrix r;
  // Mq multiplies onto the existing contents, so the identity must be set first.
  r.Id();
  r.Mq(*this);
  return r;
}
