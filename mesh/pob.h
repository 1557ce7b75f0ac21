// CPOB: an oriented bounding box and, through its child links, a tree of such
// boxes over the faces of a mesh. The builders live with the mesh model; the
// rigid bodies use a tree as their collision shape and release it with
// CPhysicObject::FreePob.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CPOB {
    uint8_t Type = 2;        // 1 node with two children, 2 leaf (4 physics kind)
    CVector Center;
    CVector AxisX, AxisY, AxisZ;
    float Max[3];            // extent along each axis, positive side
    float Min[3];            // extent along each axis, negative side (negative)
    CPOB *Extra = nullptr;
    CPOB *Child1 = nullptr;
    CPOB *Child2 = nullptr;
    int32_t Count = 0;
};
