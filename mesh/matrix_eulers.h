// Euler angles of a rotation matrix, in the form objects store them.
#pragma once

#include "core/maths.h"

struct CObject3D;

// With m row-major (m(row, column) counted from 1): x = atan2(-m23, m33),
// y = asin(m13), z = atan2(-m12, m11), in degrees; the inverse of
// CMatrix::RotationDegre for y inside -90 to 90 degrees.
void ConvertMatrixToEulersVector(const CMatrix &m, CVector *out);
// The same into the object's rotation.
void ConvertMatrixToEulers(CMatrix m, CObject3D *object);
