// Joining two meshes into a new one: the vertices and faces of the first,
// then those of the second.
#pragma once

#include "mesh/object3d.h"

// A new heap mesh (the caller Frees and deletes it) holding a then b: per
// vertex the rest position, rest normal and texture coordinates; per face
// the indices (b's shifted by a's vertex count), normal, tag, texture
// numbers, reference byte and lightmap number; face pointers set. Every
// other field is zero or as in a new mesh. A null mesh counts as empty;
// a and b are not changed.
CObject3D *AddObjs(CObject3D *a, CObject3D *b);
// The same with a's faces turned over: indices (i0, i2, i1), normal negated.
CObject3D *AddObjsI(CObject3D *a, CObject3D *b);
