// Vector and matrix arithmetic built-ins on script vector and matrix
// arguments, which are the caller's own storage: a vector is three floats
// x, y, z; a matrix sixteen floats a11, a21, a31, a41, a12, ... a44, member
// a<i><j> being row i, column j of the engine's matrix.
#include <cmath>

#include "core/maths.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

namespace {

float *Storage(Variable &v) { return v.float_storage; }

CVector ReadVector(Variable &v) {
    CVector c = MakeVector(0.0f, 0.0f, 0.0f);
    ArgVector(v, &c);
    return c;
}

void WriteVector(Variable &v, const CVector &c) { SetArgVector(v, c); }

CMatrix ReadMatrix(Variable &v) {
    CMatrix m;
    m.Id();
    ArgMatrixByName(v, &m);
    return m;
}

void WriteMatrix(Variable &v, const CMatrix &m) { SetArgMatrixByName(v, m); }

}  // namespace

float script_norme(Variable *params) {
    if (!Storage(params[0])) return 0.0f;
    CVector v = ReadVector(params[0]);
    return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A zero vector stays zero.
int script_normalise(Variable *params) {
    if (!Storage(params[0])) return 0;
    CVector v = ReadVector(params[0]);
    float l = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l > 0.0f) WriteVector(params[0], v * (1.0f / l));
    return 0;
}

int script_base1(Variable *params) {
    if (!Storage(params[0]) || !Storage(params[1])) return 0;
    CVector r;
    r.Base(ReadVector(params[0]), 0);
    WriteVector(params[1], r);
    return 0;
}

int script_base2(Variable *params) {
    if (!Storage(params[0]) || !Storage(params[1])) return 0;
    CVector r;
    r.Base(ReadVector(params[0]), 1);
    WriteVector(params[1], r);
    return 0;
}

int script_invmatrix(Variable *params) {
    if (!Storage(params[0])) return 0;
    WriteMatrix(params[0], ReadMatrix(params[0]).Inverse4x4());
    return 0;
}

// Only rows 1 to 3 are read; row 4 comes back as 0, 0, 0, 1. The matrix
// helper gives the transpose of the block's inverse (the form that turns
// normals); applied to the transposed block it gives the inverse itself,
// which is what a script asking for the inverse gets.
int script_inv3x3matrix(Variable *params) {
    if (!Storage(params[0])) return 0;
    CMatrix m = ReadMatrix(params[0]);
    m.m[12] = m.m[13] = m.m[14] = 0.0f;
    m.m[15] = 1.0f;
    WriteMatrix(params[0], m.Transpose().Inverse3x3());
    return 0;
}

int script_transposematrix(Variable *params) {
    if (!Storage(params[0])) return 0;
    WriteMatrix(params[0], ReadMatrix(params[0]).Transpose());
    return 0;
}
