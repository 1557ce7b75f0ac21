// Clean-up tools on one mesh: splitting marked vertices per face, the
// unit-box normalisation and its inverse, mesh equality and the bounds of a
// mesh's top part.
#pragma once

struct CObject3D;

// A new mesh in which every vertex with a non-zero key word (Index) gets
// one copy per face corner using it, in face order; unmarked vertices stay
// shared. Null when no vertex is marked. The input's flag words hold the
// first copy of each vertex afterwards, its vertex tags the use counts.
CObject3D *ReMakeVertices(CObject3D *mesh);

// Bakes the mesh's placement into its vertices (position and rotation
// become zero), then maps it into the unit box centred on the origin:
// p' = (p - centre) / (maximum - minimum) per axis, an axis of no extent
// taking 1. The normalisation record, ImportScale, keeps the minimum
// corner (0-2), the maximum corner (3-5) and the centre (6-8).
void OBJScale(CObject3D *mesh);
// Undoes ref's normalisation on mesh (whose own placement is applied
// first), then re-centres mesh on the mean of its vertices, which becomes
// its position.
void OBJRestore(CObject3D *mesh, const CObject3D *ref);

// Same counts, face corners and texture numbers, and rest positions (a
// comparison with a coordinate that is not a number counts as equal).
bool OBJ_Compare(const CObject3D *a, const CObject3D *b);

// The box of the faces whose texture is not t: the whole height of their
// vertices, and the horizontal extent of those in the top 1.5 units, into
// the bounding box Box (x min, x max, y min, y max, z min, z max; empty as
// +10000 / -10000). Returns
// the cut height, the top minus 1.5. The vertex flag words mark the
// vertices used.
float BoundsDown(CObject3D *mesh, int t);
