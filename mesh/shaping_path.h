// The shaping path: one polyline of points, global to the program, that
// the edit language lays objects along (the SHAPED placement) and bends the
// current world object along (WARP). The edit commands SHAPE, RESETSHAPE,
// BACKUPSHAPE and RESTORESHAPE build it, the shaping tool of edit/ moves and
// draws it. Point order is path order.
//
// The length queries and the warps take the path as closed: segment i runs
// from P[i] to P[i + 1], the last one from P[n - 1] back to P[0], and L is
// the sum of the n segment lengths. Main thread only: indexed access moves
// the list's cached position, so every query writes the list.
#pragma once

#include "core/clist.h"
#include "core/maths.h"

struct CObject3D;

extern CList<CVector> SHAPING;

// L, the closed path's length (0 for fewer than two distinct points).
float getShapinglen();
// The segment at fraction t of the path: the first segment i whose running
// length (up to and including it) exceeds L x t. getMiddle gives its start
// point, getMiddleNext its end point (P[0] for the closing segment), both
// the origin when no segment does; getMiddleWeight the running length
// before it divided by L, 0 when none.
CVector getMiddle(float t);
CVector getMiddleNext(float t);
float getMiddleWeight(float t);

// Bends a mesh along the path, laying its axis `axis` (0 x, 1 y, 2 z) along
// it: each vertex gets t = (a - lo) / E from its coordinate a on the axis
// (lo and hi its bounds widened by SMALLF3, E = hi - lo), kept in its mass
// field, and lands on the segment at t, beyond the segment's start by its
// remainder along the axis, with its two other coordinates laid across the
// segment; the path's mean point becomes the mesh's origin. Normals are
// recomputed and the vertex buffers marked for a rebuild. An empty path or
// a null mesh does nothing.
void WarpAlongShaping(CObject3D *o, int axis);
