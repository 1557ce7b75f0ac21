// Whether meshes taken together close a solid, and the filling of the holes
// where they do not: the clean-up of booleans and cut pieces keeps to it,
// since each of its welds, re-merges and sliver removals may move a corner
// that the surface needs where it meets itself (or the other half of a
// boolean), and the cuts themselves may leave a thin gap where two pieces
// computed apart meet.
#pragma once

#include <vector>

struct CObject3D;

// The distance within which two points are one and a point lies on an edge.
extern const float CLOSED_WELD;

// The faces of the meshes together, at their world positions (each mesh
// placed as Calculate places it; the meshes are not changed) and with
// points closer than CLOSED_WELD taken as
// one (the first such point kept): the count of undirected edges, once
// every edge is split at the points that lie within CLOSED_WELD of it,
// along which the faces on one side outnumber those on the other. 0: the
// surface is closed. Faces whose corners collapse into one point are left
// out; so are corners whose positions are not finite. Null meshes are
// skipped.
int OpenEdgeCount(const std::vector<CObject3D *> &meshes);

// Where the meshes together are open, the loops of open edges are closed,
// in rounds. A loop may be a knot of corners that the sides placed apart
// (a corner within reach of an earlier corner of the loop): they are
// joined onto that corner, alone or with every point within reach of it.
// It may be thin (its corners within reach of its longest side and off it
// by less than a twentieth of its length): they are put onto that side,
// alone or with every point along it. Any other loop is filled with faces
// turned against it, cut each time at the corner whose neighbours are
// closest (or in a fan), given to the mesh that has the most of its corners
// (its vertices where it has them, copies of the nearest of them at the
// others) with the settings of a face there. Faces that collapse are
// dropped, and at the end the faces the closing laid flat where that keeps
// the surface as closed. Each round tries the ways on all loops at once
// and, when none leaves fewer open edges, on each loop alone; it keeps the
// way that leaves the fewest, or as many when it only moved corners (not
// twice in a row). The meshes are replaced by the changed copies; the open
// edge count left.
int CloseOpenLoops(std::vector<CObject3D *> &meshes, float reach);
// The same for one mesh, which the filled copy may replace.
int CloseOpenLoops(CObject3D *&mesh, float reach);
