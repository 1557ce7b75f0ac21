// The helpers of the edge-collapse pass CObject3D::Optimize.
#pragma once

#include "mesh/object3d.h"

// Length of the longest edge of a face (rest positions through its vertex
// pointers).
float MaxFaceLen(CFace *f);
// Number of face corners naming vertex v (a face naming it twice counts
// twice).
int CountFacesVertex(CObject3D *obj, int v);
// The edge of A (0: i0-i1, 1: i1-i2, 2: i2-i0) that B holds the other way,
// its ends in a and b, when the two faces are nearly parallel, of
// perimeters within a factor 1.5 and B's edge of that number is not its
// longest; -1 otherwise (a and b then untouched when no edge is shared).
int ArreteCommune(CFace *A, CFace *B, int &a, int &b);
// Whether the edge between seed t and partner p may collapse: t's other
// neighbours x, y and p's other neighbours g, o make an even patch around
// end vertices of valence 6 at most (the valence read from the vertices'
// Index).
bool FaceFeeling(CObject3D *obj, int t, int p, int x, int y, int g, int o);
