// Tools on the marked vertices of a mesh (key word non-zero: the vertex
// selection of the editor) and the collapse of short interior faces: moving
// the marked vertices (carrying the move into every morph key), widening
// them across an axis, the principal axes of their cloud, the interior-face
// test and the single-face merge of the vertex merge command.
#pragma once

#include "core/maths.h"

struct CObject3D;

// The principal axes of the marked vertices, written by
// CalculateAxisVertexCloud: unit eigenvectors of their covariance, one per
// row of the Jacobi rotation. Nothing else in the system reads them.
extern CVector AxisX, AxisY, AxisZ;

// Moves every marked vertex by a quarter of d. With morph keys, the move is
// expressed in the vertex's surface frame (its rest normal and the two
// CVector::Base vectors of it) and the same move in each key's own frame
// (the key normal and its Base vectors) is added to the key's position, so
// the vertex moves alike relative to its surface in every key. Nothing for
// a mesh without vertices. Normals are not recomputed.
void script_MoveVertices(CObject3D *o, CVector d);

// Widens the marked vertices across the axis u: with c their mean rest
// position, r the mesh radius (also stored in Radius) and f = (g + r) / r,
// each marked p becomes c + t u + (p - c - t u) f with t = (p - c) . u.
// The part along u stays. A radius of SMALLF2 or less gives f = 1. Nothing
// when no vertex is marked; otherwise the changed mark is set. Also
// refreshes AxisX, AxisY, AxisZ.
void script_ScaleVertices(CObject3D *o, CVector u, float g);

// Principal axes of the marked vertices into AxisX, AxisY, AxisZ (the rows
// of CMatrix::Jacobi of their covariance, each normalised); the axes stay
// as they were when no vertex is marked.
void CalculateAxisVertexCloud(CObject3D *o);

// True when face n lies well inside the surface: it has all three edge
// neighbours (Face_01, Face_12, Face_20), each of these has all three of
// its own, and every face using one of face n's corners has all three.
// False for a face index outside the mesh.
bool insideobject(CObject3D *o, int n);

// Collapses the first interior face (insideobject on a welded copy, in
// face order) with at least two edges strictly shorter than L: its three
// corners meet at its centroid and are welded away (Regroupe2). The mesh
// takes the new geometry (its settings and property text stay) and the
// index of the face in the welded copy is returned; -1 with the mesh
// untouched when no face qualifies or the welded copy has no faces.
int MergeSingle(CObject3D *o, float L);

// Every face's tag takes its second tag (as a signed 16-bit value);
// returns how many faces have a non-zero second tag.
int setTagsBeforeApply(CObject3D *o);
