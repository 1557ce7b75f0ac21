// Small records shared by the solid tree, the light trees and the lighting:
// triangles grouped by plane (the input of the tree builders), the flat
// triangle of the light-cone trees, and the compact faces and corners that
// the face cutting passes cut along a tree's planes.
#pragma once

#include "core/clist.h"
#include "core/maths.h"

#include <cstdint>

// One triangle of a plane group, corners in world coordinates.
struct CTriangle {
    CVector P0, P1, P2;
};

// One plane group: the triangles lying in one plane.
struct CTriangles {
    CList<CTriangle> Triangles;
    CVector Normal{};   // normal of the plane, pointing to the front side
    CVector Point{};    // a point of the plane (light trees only)
    int32_t Flag = 0;   // light-tree marker (occluder groups, side plane / cap)
};

// Flat-array triangle of the light-cone trees.
struct CTriangle2 {
    CVector P0, P1, P2;
    CVector Normal;     // unit normal of the triangle's plane, kept by its pieces
    // Zone code: -1 once used as a splitting plane, otherwise
    // 2 * depth + side of the tree position reached (side 1 front, 0 back).
    int32_t Mask;
};

// Zone test on the codes above: side -1 matches every live triangle;
// a used triangle (mask < 0) never matches; otherwise the code must be
// side + 2 * depth.
inline bool maskequiv(int side, int depth, int mask) {
    if (mask < 0) return false;
    if (side == -1) return true;
    return mask == side + 2 * depth;
}

// Compact corner record of the cutting passes.
struct CShortVertexMap {
    CVector Stok;       // rest position
    CVector Calc;       // calculated (world) position
    CVector2 Map;       // texture coordinates
    int32_t Done;       // nonzero when Dist holds the distance to the current plane
    int32_t Extra;      // written by the lighting only
    float Dist;         // signed distance of Calc to the plane being processed
};

// Compact face of the cutting passes.
struct CShortFaceMap {
    int32_t i0, i1, i2;                 // corner indices in the CShortVertexMap array
    CShortVertexMap *p0, *p1, *p2;      // the records of i0, i1, i2
    int16_t nT;                         // source face's texture number
    int16_t nT2;                        // source face's second texture number
    int32_t Aux;                        // source face's further value
    int32_t nL;                         // source face's lightmap (connected-group) number
    // Zone code of a tree walk: 2 * depth + side while travelling down,
    // -1 at an inside leaf, -2 at an outside leaf.
    int16_t Mask;
    uint8_t Cut;                        // 1 on the pieces of a face a walk cut
    uint8_t Ref;                        // source face's Ref byte
};
