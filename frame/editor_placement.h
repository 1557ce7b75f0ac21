// Helpers the editor view's drawings share: one definition, where copies
// would clash in the sanitizer build's unity batches.
#pragma once

#include "core/maths.h"

// The matrix of an object placed by Euler angles in degrees and a position.
inline CMatrix Placement(CVector rotation, CVector position) {
    CMatrix m;
    m.Id();
    m.RotationDegre(rotation);
    m.Translation(position);
    return m;
}

// Whether no coordinate of p is NaN: such points are not drawn.
inline bool Finite(CVector p) { return p.x == p.x && p.y == p.y && p.z == p.z; }
