// The mesh side of the move, turn, grow and mirror tools of the editor:
// angle wrapping, the pivot matrix of linked objects, the per-axis growth
// factors, scalings baked into the rest data, face reversal of the selected
// faces, the radial lift, and the rigid turn of a group of objects about the
// centre of their common box. The tools that pick their objects from the
// scene's tables (edit/selection_transforms.h, edit/object_transforms.h)
// call these; none of them reads or writes anything but the meshes given.
#pragma once

#include "core/maths.h"

struct CObject3D;

// The whole turns contained in x (radians), truncated toward zero:
// (float)(int)(x / 2 pi) x 2 pi.
float basemodulo(float x);
// x with its whole turns removed, keeping its sign (strictly between -2 pi
// and 2 pi).
float modulo(float x);
// x with its sign bit cleared.
float absf(float x);

// obj's placement (its Euler rotation, then its position) followed by m
// applied about the pivot p: Id, RotationDegre(obj->Rot), Translation(Coo),
// Translation(-p), then the product with m, then Translation(p).
CMatrix CalcMatricePivot(CVector p, CObject3D *obj, CMatrix m);

// Per axis, the largest absolute rest coordinate over the vertices (0 for
// a mesh without vertices): how far the mesh reaches from its origin.
CVector MeshReach(const CObject3D *o);
// Per axis, the factor that makes the reach grow by g: (g + e) / e when the
// reach e is above SMALLF2, else 1 (a flat axis is not scaled).
CVector GrowFactors(const CObject3D *o, CVector g);
// One factor for the three axes (metaball objects stay round): that of the
// last axis, x then y then z, whose reach is above SMALLF2; 1 when none.
float GrowFactorUniform(const CObject3D *o, CVector g);
// Scales the rest data (positions and key positions; normals stay) by the
// factors about the object's origin and sets the changed mark.
void ScaleMesh(CObject3D *o, CVector s);

// Reverses the winding of the selected faces (second tag non-zero), or of
// every face when none is selected: each has its second and third corner
// swapped; corner texture coordinates stay where they are. Then the face
// pointers and all normals are recomputed and the changed mark set.
void InvertSelectedFaces(CObject3D *o);

// Lifts every rest position by its distance from the object's vertical
// axis: y += sqrt(x x + z z). Normals are not recomputed. Changed mark.
void RadialScaleMesh(CObject3D *o);

// Turns a group of objects rigidly by the Euler angles r (degrees) about
// the centre of the box of all their world positions: each ends with
// rotation (0, 0, 0), the old rotation and the turn baked into its rest
// positions, its position turned about the centre, its normals
// recomputed and its changed mark set. Null entries are skipped; nothing
// for an empty group. Returns the centre.
CVector RotateGroupAboutCentre(CObject3D *const *objects, int n, CVector r);
