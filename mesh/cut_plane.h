// Plane cut of a mesh: the part on the non-positive side of a plane.
#pragma once

#include "mesh/object3d.h"

// The part of obj's rest geometry where a x + b y + c z + d <= 0. Faces
// that cross the plane are cut, the new corners interpolating position,
// normal, colour and corner texture coordinates; cut vertices are not
// shared between faces. A crossing face whose two other corners lie within
// SMALLF of the plane is kept whole when its lone corner is on the kept
// side and dropped otherwise. The result owns new arrays (face pointers
// set, normals not computed) and has the settings of a new mesh; obj's
// arrays are read only.
CObject3D CutPlane(CObject3D obj, float a, float b, float c, float d);
