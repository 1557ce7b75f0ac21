// Steps shared by the primitive builders: sizing the arrays, the angle
// helpers and the four ways a builder finishes its mesh.
#pragma once

#include "mesh/object3d.h"

#include <cmath>
#include <cstdint>

namespace builders {

// Largest vertex or face count a builder allocates; more gives an empty
// mesh (the edit commands pass script numbers straight through).
const int64_t kMaxCount = 1 << 24;

// Allocates nv vertices and nf faces with every field zero (the arrays the
// object held are not released, nor any other field touched), names the
// object "OBJ" and sets Env 0. A negative or too large count allocates
// nothing and returns false.
bool Begin(CObject3D *o, int64_t nv, int64_t nf);

// The empty mesh of a builder whose count is below its minimum.
inline void Empty(CObject3D *o) { Begin(o, 0, 0); }

// Face pointers and CalculateNormals(-1), then vertex flag words and the
// face tags, texture numbers, reference byte, lightmap words and second
// tag cleared.
void FinishA(CObject3D *o);
// Face pointers and CalculateNormals(-1) only.
void FinishB(CObject3D *o);
// Face pointers, CalculateNormals2(-1) and the clearing of FinishA.
void FinishC(CObject3D *o);

// The angle step of n ring positions.
inline float Step(int n) { return 6.2831855f / (float)n; }

// r cos a and r sin a from the double-precision cosine and sine of the
// float angle, rounded to float.
inline float DCos(float r, float a) { return (float)((double)r * std::cos((double)a)); }
inline float DSin(float r, float a) { return (float)((double)r * std::sin((double)a)); }

}  // namespace builders
