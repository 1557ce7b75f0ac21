// Face extrusion and the editing tools around it: lifting the selected
// faces onto their own vertices with a wall along the region's border, the
// vertex moves that pull an extrusion out, doubling selected faces into
// two-sided ones, removing faces that repeat an edge of an earlier face,
// and dropping the morph keys of a mesh.
//
// The face selection is the second tag (Tag2), the vertex selection the key
// word (Index). Operations returning a mesh give a new heap mesh that the
// caller owns (Free, then delete).
#pragma once

#include "core/maths.h"

struct CObject3D;

enum {
    EXTRUDE_COPY_TAG = 777,   // vertex tag of a copy lifted with its faces
    EXTRUDE_WALL_TAG = 666,   // vertex tag of an upper wall corner
};

// A copy of src whose selected faces sit on copies of their vertices
// (tag 777), joined to the rest by two wall faces along every border edge of
// the selected region (upper corners tagged 666). The copies and the upper
// wall corners are selected (key word 1); every other selection mark, tag
// and flag word of the result is 0. src's vertex flag words are rewritten.
CObject3D *Extrude(CObject3D *src);

// Average rest normal (k < 0) or normal of morph key k of the 777-tagged
// vertices whose reference position (Placed) lies within SMALLF2 of vertex
// i's. With no such vertex, vertex i's own normal (rest or key k).
CVector NormalTemp777(CObject3D *obj, int i);
CVector NormalTemp777K(CObject3D *obj, int k, int i);

// Moves the selected vertices by a quarter of d in the frame of the
// averaged normal at their place (d.y along the normal, d.x and d.z across
// it); each morph key moves in its own frame. Normals are recomputed.
void MoveVerticesN(CObject3D *obj, CVector d);
// Moves the selected vertices by a quarter of d, carrying the move into
// every morph key (script_MoveVertices), then recomputes the normals.
void MoveVertices(CObject3D *obj, CVector d);

// A copy of source with a reversed copy, on fresh copies of its vertices,
// of every face whose second tag is set; the reversed copies keep the
// selection and the original faces lose it. A plain copy when no face is
// selected.
CObject3D *DoubleSelectedFaces(CObject3D *source);

// A copy of source without the faces that run a directed edge of an
// earlier face; tags and selection marks of the result 0. The source's face
// tags are used as marks.
CObject3D *EraseBuggyFacesObject(CObject3D *source);
// Whether the first vertex of face a is a corner of a face other than n.
bool connected(CObject3D *mesh, int n, int a);

// Rest positions take morph key 0; the keys are dropped (normals and the
// key-name text stay).
void Unkeying(CObject3D *mesh);
