// The selection conventions shared by the texture mapping operations.
// Internal to the mesh model.
#pragma once

#include "mesh/object3d.h"

// Tag of every face := 1; when some face has a non-zero Tag2, Tag of every
// face := its Tag2 instead. The faces concerned are those of non-zero Tag.
void MappingSelect(CObject3D *o);
// Sel of every vertex := 0, then 1 on the vertices of the faces concerned.
void MappingMarkVertices(CObject3D *o);
// Tag, Tag2 of every face and Sel, Index of every vertex := 0.
void MappingCleanUp(CObject3D *o);
