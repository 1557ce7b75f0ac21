// The rectangle that the lightmap coordinates and the planar texture mapping
// fit around a region of coplanar faces: the region's outline (its directed
// border edges), an edge of the outline's convex hull, and the frame of that
// edge with the rectangle's origin and extents. Internal to the mesh model.
#pragma once

#include "mesh/edge_tables.h"
#include "mesh/object3d.h"

#include <vector>

// The border of a face set: every directed edge i0->i1, i1->i2, i2->i0 of
// the faces in order, an edge dropping out with an earlier stored reverse.
// The same list, in the same order, as EdgeListD::AddEdge builds, in linear
// time.
std::vector<EdgeListDElement> RegionOutline(const CObject3D *o, const std::vector<int> &faces);

struct RegionRect {
    int a = -1, c = -1, b = -1;  // the hull edge a->c and the end b of the next outline edge
    CVector O, U, V;             // origin and unit sides of the rectangle
    float eu = 0.0f, ev = 0.0f;  // its extents along U and V
};

// Fits the rectangle of a region of normal N to its outline. longest: the
// hull edge of largest |Pb - Pa| + |Pc - Pa| (the first on a tie); else the
// first hull edge in outline order. False when the outline has 2 edges or
// fewer or no hull edge qualifies.
bool FitRegionRect(const CObject3D *o, const std::vector<EdgeListDElement> &outline, const CVector &N, bool longest,
                   RegionRect &r);

// u / d, or 0 when the quotient is not a finite number (zero extents).
inline float SafeRatio(float u, float d) {
    const float q = u / d;
    return q - q == 0.0f ? q : 0.0f;
}
