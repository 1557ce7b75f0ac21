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

// Where the meshes together are open, each loop of open edges is closed: a
// loop whose corners all lie within reach of its first is a knot of corners
// placed apart, and they are moved (in every mesh) onto that one; any other
// loop gets a fan of faces over it, given to the mesh that has the most of
// the loop's corners (its vertices where it has them, copies of one of them
// at the others), the new faces taking the settings of a face of that mesh.
// Faces that collapse are dropped. A round is kept only when it leaves fewer
// open edges, and rounds go on while they do. The open edge count left.
int CloseOpenLoops(std::vector<CObject3D *> &meshes, float reach);
// The same for one mesh, which the filled copy may replace.
int CloseOpenLoops(CObject3D *&mesh, float reach);
