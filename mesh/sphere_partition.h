// CSpherePartition: the box of a mesh cut into at most 4 x 4 x 4 cells, each
// with a bounding sphere, which the physics world compares cell against
// cell before it compares faces. Made by CObject3D::CreateSpherePartition,
// owned by the caller (the rigid body keeps it and releases it with free).
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CSpherePartitionCell {
    CVector Centre;        // rest coordinates of the mesh
    float Radius;
    uint8_t Used;          // 1 for the nx x ny x nz cells in use
    uint8_t Marks[32];     // contact marks of the physics workers, one each
    CVector WorldCentre;   // Centre placed by the body, each step
};

struct CSpherePartition {
    int32_t nx, ny, nz;              // cells along x, y, z, each 1 to 4
    CSpherePartitionCell Cells[64];  // cell (i, j, k) is element i + 4 j + 16 k
};
