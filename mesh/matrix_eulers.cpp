#include "mesh/matrix_eulers.h"

#include "mesh/object3d.h"

#include <cmath>

void ConvertMatrixToEulersVector(const CMatrix &m, CVector *out) {
    const float kDegrees = 57.295776f;
    float s = m.m[2];
    // A matrix rounded a little outside the unit range still names +-90.
    if (s > 1.0f) s = 1.0f;
    if (s < -1.0f) s = -1.0f;
    out->x = atan2f(-m.m[6], m.m[10]) * kDegrees;
    out->y = asinf(s) * kDegrees;
    out->z = atan2f(-m.m[1], m.m[0]) * kDegrees;
}

void ConvertMatrixToEulers(CMatrix m, CObject3D *object) {
    if (object) ConvertMatrixToEulersVector(m, &object->Rot);
}
