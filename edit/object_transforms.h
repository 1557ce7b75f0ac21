// The move, turn, grow, scale and mirror tools of the editor on the main
// scene Scene: the current object of the edit target (world object, or
// added object while TOGGLE_ADDED is set), the selected objects, or what
// the move-tool switches make the target: the plant at the current index
// (TOGGLE_GREEN), the renderer light SelectedLight (TOGGLE_AMPOULES 1) or
// the current world object's skeleton (TOGGLE_TREEEDIT).
//
// Keys read as held modifiers: TabKeys[16] halves a move, TabKeys[18]
// turns an added object about the world axes instead of its own, and
// TabKeys[13] keeps an object's size in the centred scaling (its position
// still moves).
//
// Every tool does nothing without a current object (index negative, not
// below the table's count, empty entry). Changes to an object of volume
// kind 666 or 667 (the metaball preview's balls) set CALC_METABALLS.
#pragma once

#include "core/maths.h"

struct WOX;

// Translates the target by d. For an added object, the objects linked
// below it (WOX::TagAddedLink) move with it. Positions only: no changed
// mark.
void MoveSelectedWO(float dx, float dy, float dz);
// Turns the target by the Euler angles r (degrees). A world object adds r
// to its rotation. An added object turns by |r| about the axis r (taken in
// its own frame, or in the world's while TabKeys[18] is held) around its
// position, or around its link parent's pivot when it has a parent; the
// objects linked below it turn with it about the same pivot. The skeleton
// target adds r to the skeleton's rotation.
void RotSelectedWO(float rx, float ry, float rz);
// Turns the selected objects of the edit target (world objects without a
// skeleton) rigidly about the centre of their common box; their rotations
// are baked into the vertices and become (0, 0, 0).
void RotSelectedWOs(float rx, float ry, float rz);
// Grows the target's reach from its origin by d on each axis (a flat axis
// stays); a metaball object grows alike on the three axes; the bone nodes
// of a world object follow. The light target has its range scaled by
// dx dy dz; the skeleton target grows by the largest joint coordinates (an
// axis of zero extent is not scaled).
void ScaleSelectedWO(float dx, float dy, float dz);
// As ScaleSelectedWO on the current object, and its position scaled about
// the centre by the same factors (metaball objects keep their position).
void ScaleSelectedWOmulti(float dx, float dy, float dz, CVector centre);
// Scales the mesh of the selected objects (TOGGLE_SELECTION set) or of the
// current object by factors; -1 on an axis mirrors. Nothing on the light or
// skeleton targets without a selection.
void ScaleSelectedWOraw(float sx, float sy, float sz);
// Scales the current object's mesh by factors (a world object with a
// skeleton is left alone); a world object's bone nodes and their 256
// offset keys follow.
void ScaleSelectedWOa(float sx, float sy, float sz);
// Reverses the winding of the current object's selected faces (every face
// when none is selected).
void InvSelectedWO();
// Lifts every vertex of the current object by its distance from the
// object's vertical axis. The arguments are not used.
void RadialScaleSelectedWO(float, float, float);

// The growth shared by the tools above and the axis step commands, on the
// object of the edit target at index i of the scene: the factors that grow
// its reach by d (a flat axis keeps 1; one factor for the three axes on a
// metaball object, which also sets CALC_METABALLS); the mesh is scaled
// unless keep is set; with a centre, a non-metaball object's position is
// scaled about it by the same factors; a world object's bone nodes follow.
// A world object with a skeleton, or no object at i, is left alone.
void EditGrowObject(WOX *scene, int i, CVector d, const CVector *centre, bool keep);
