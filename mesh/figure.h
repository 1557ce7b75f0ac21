// CFigure: a closed polygon outline, a list of indices into a CVertex array
// read in order, the last point joined back to the first. The geometry used
// is each vertex's rest position Stok. Outlines are traced from mesh edges
// or glyph contours, cleaned of useless points, joined with their holes and
// handed to the triangulation (mesh/triangulation.h).
//
// Winding: an outer outline runs clockwise seen from the tip of the plane
// normal N, so its interior lies on the negative side of N x (next - point)
// for every edge; holes run the other way.
#pragma once

#include "core/clist.h"
#include "core/maths.h"

struct CVertex;

struct CFigure : CList<int> {
    // Written by the triangulation when this outline is a hole: the outer
    // outline's point and this outline's point that the bridge joins.
    int BridgeOuter = 0;
    int BridgeHole = 0;

    // The list's own append stays reachable beside the hole join below.
    using CList<int>::Add;

    // This outline becomes other's points in the same / the reverse order;
    // other's cursor ends null. The bridge fields are not touched.
    void Copy(CFigure *other);
    void InvCopy(CFigure *other);
    // Joins hole into this outline through a bridge from this outline's
    // point at index n to the hole's point at index m: the result runs
    // points 0..n, hole m..end, hole 0..m, point n again, points after n.
    void Add(int n, CFigure *hole, int m);
    // Removes coincident points (closer than SMALLF to the following one)
    // and points on the line through their neighbours, in one forward pass.
    // With width >= 0 such a point stays when the triangle it makes with its
    // neighbours is wider than width and each of its sides is longer than
    // side: the sharp corner of a thin face, no fold-back, whose removal
    // would cut the face off.
    void OptimizeFrom(CVertex *V, float width = -1.0f, float side = 0.0f);
    // Duplicates first, then collinear points with a tolerance that grows
    // with the length of the two edges at a point.
    void preOptimizeFrom(CVertex *V);
    // Duplicates and fold-backs only, with the coarser SMALLF2 / SMALLF3.
    void OptimizeHugeFrom(CVertex *V);
    // Removes the start of every edge whose supporting line has points of
    // the outline strictly on both sides; a convex outline is unchanged.
    void ConvexHull(CVertex *V, CVector N);
    // Winding sense about N times dir: true when dir = 1 and the outline
    // (reduced to its hull) turns counter-clockwise about N. False for an
    // empty outline.
    bool Sens(int dir, CVertex *V, CVector N);
    // True when no point of other lies inside this outline (a 2D segment
    // tree's test: defined with the tree, spatial/bsp2d.cpp).
    bool Disjoint(CVertex *V, CVector N, CFigure *other);
};

// True when the line through vertices a and b, in the plane normal to N,
// has points of f strictly on both sides (tolerance SMALLF_TRIANGULARISATION).
bool TRIANGULARISATION_PlanSecant2(CVertex *V, CFigure *f, CVector N, int a, int b);
