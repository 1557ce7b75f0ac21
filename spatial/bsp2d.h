// CBSP2D: a binary partition of the plane of one polygon outline by the
// lines of its edges. Each split "line" is the plane through an edge that
// is parallel to the outline's normal, its normal pointing away from the
// inside for an outline wound clockwise seen from the tip of that normal.
// It tells whether a point lies inside the outline and cuts indexed
// segments into their inside and outside pieces. A tree belongs to the call
// that builds it.
#pragma once

#include "core/clist.h"
#include "core/maths.h"

#include <cstdint>

struct CFigure;
struct CVertex;

struct CSegment {
    CVector A, B;
};

// A segment between two points of CBSP2D::Points, with a value carried
// along (both pieces of a cut segment keep the value of the segment).
struct CSegmenti {
    int32_t a = 0, b = 0;
    int32_t value = 0;
};

struct CBSP2DNode {
    uint8_t Type = 0;  // 1 split node, 2 inside leaf, 3 outside leaf
    CPlane Plane{};    // split node: unit normal and d of the edge's plane
    CBSP2DNode *Front = nullptr;
    CBSP2DNode *Back = nullptr;
};

struct CBSP2D {
    CBSP2DNode *Root = nullptr;   // null for an outline without segments
    // Pieces that Apply found outside / inside (the inside test owns the
    // name Inside).
    CList<CSegmenti> OutsideSegments;
    CList<CSegmenti> InsideSegments;
    CVector *Points = nullptr;    // points of Apply's segments; room for the cut points
    int32_t nPoints = 0;          // points in use
    int32_t MaxPoints = -1;       // room in Points; negative: not given, no cut is added
    CVector Normal{};             // normal of the outline's plane

    CBSP2D() = default;
    CBSP2D(const CBSP2D &) = delete;
    CBSP2D &operator=(const CBSP2D &) = delete;
    ~CBSP2D() { Free(); }

    // Stores the normal and builds the tree of the outline's edges (rest
    // positions). A previous tree is released first.
    void Build(CFigure *outline, CVertex *vertices, CVector normal);
    CBSP2DNode *BuildNode(CList<CSegment> *segments);
    // True when the point ends in an inside leaf; false for a null node.
    bool Inside(CBSP2DNode *node, CVector point) const;
    // Cuts the segments by the tree and appends the pieces to InsideSegments
    // and OutsideSegments. A cut needs a free entry of Points (nPoints < MaxPoints):
    // a segment that cannot be cut goes whole to the side of its start.
    void Apply(CBSP2DNode *node, CList<CSegmenti> *segments);
    static void FreeNode(CBSP2DNode *node);
    // Releases the nodes from Root; Root becomes null, so a second Free or
    // a query afterwards is safe. The lists and Points are not touched.
    void Free();
};
