// CPOB: an oriented bounding box and, through its child links, a tree of such
// boxes over the faces of a mesh. The builders live with the mesh model; the
// rigid bodies use a tree as their collision shape and release it with
// CPhysicObject::FreePob.
#pragma once

#include "core/maths.h"

#include <cstdint>

struct CObject3D;

struct CPOB {
    uint8_t Type = 2;        // 1 node with two children, 2 leaf (4 physics kind)
    CVector Center;
    CVector AxisX, AxisY, AxisZ;
    float Max[3];            // extent along each axis, positive side
    float Min[3];            // extent along each axis, negative side (negative)
    CPOB *Extra = nullptr;
    CPOB *Child1 = nullptr;
    CPOB *Child2 = nullptr;
    // Root of a tag-0 tree of POBFrom2: its leaf count; leaf of POBFrom2F:
    // its number in order of construction.
    int32_t Count = 0;

    // An axis-aligned leaf of full sizes w, h, d centred on the origin.
    void InitCube(float w, float h, float d);
};

// Builds boxes and box trees over the faces of a mesh. The tree builders
// select faces by Tag (restored on return), read the rest positions and
// leave the vertices of the last box built marked in Sel; POBFromEvictNT
// selects by texture number and reads the calculated positions. A builder
// given no face returns one leaf of zero size on the world axes.
struct CPOBGenerator {
    int32_t Level = 0;    // level budget that the most recent leaf received
    int32_t nLeaves = 0;  // leaves built so far (reset by POBFrom2 for tag 0)

    // Rows 0 to 2 of the result: the eigenvectors of A's symmetric 3 x 3
    // block, by cyclic Jacobi turns (at most 500).
    CMatrix Jacobi(CMatrix A);
    // Box tree over the faces whose Tag is tag, centred on the corner mean;
    // a node splits across its longest axis while levels remain and more
    // than 7 faces lie wholly on the positive side.
    CPOB *POBFrom2(CObject3D *mesh, int tag, int levels);
    // The same centred on the corners' bounds, split whenever levels >= 1;
    // every leaf stores its number in Count (nLeaves is not reset).
    CPOB *POBFrom2F(CObject3D *mesh, int tag, int levels);
    // Axis-aligned tree of the same faces; every face in exactly one child.
    CPOB *POBFrom1(CObject3D *mesh, int tag, int levels);
    // POBFrom2 over a five times length-tesselated copy of the whole mesh.
    CPOB *POBFrom(CObject3D *mesh, int levels);
    // One box, not re-centred, around the faces whose nT differs from nT.
    CPOB *POBFromEvictNT(CObject3D *mesh, int nT);
};

// The generator of the physics built-ins (main thread only).
extern CPOBGenerator genPob;
