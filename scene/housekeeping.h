// Housekeeping of the main scene's object tables: dense deletions of world
// objects, added objects, lights and plants; nearest-object queries; the
// navigation boxes; and the editor's clean-up tools that need the scene
// (texture-slot compaction, impostor grouping and restoring, the metaball
// fill). The mesh-only tools are in mesh/repair.h and mesh/mesh_cleanup.h.
//
// Every table stays dense: removing slot k moves the last element into k
// and lowers the count. What belongs to the moved object goes with it: its
// mesh, flag byte, skeleton, node records, vertex buffers and companion
// meshes, its selection flag, its start placement and keys, and its links
// (links of the removed object are dropped, links of the moved one follow
// it to k, no other number changes). The current object indices follow the
// moved object too.
//
// They act on the global Scene and the editor state of
// scene/edit_selection.h, on the main thread, between frames.
#pragma once

#include "core/maths.h"

struct CObject3D;
struct WOX;

// --- Loading -------------------------------------------------------------------
// The last step of the player's scene loading, after the file is read and
// the names are corrected: ResetWO on every world object, then on every
// added object (no face tags or selection marks, rest bounds, buffers to be
// rebuilt). WOX::Load itself keeps what the file holds.
void ResetLoadedObjects(WOX *scene);

// --- Deletions ---------------------------------------------------------------
// World or added object n; nothing for n out of range.
void DeleteWorldbyNum(int n);
void DeleteAddedbyNum(int n);
// Releases `count` added objects of scene w from `first` on (buffers, props,
// side tables); the later objects move down in order and the count drops.
void RemoveAddedObjectsInOrder(WOX *w, int first, int count);
// The current world or added object; the current index then names the
// object nearest to the removed one.
void DeleteWorldSelected();
void DeleteAddedSelected();
// Every flagged object in selection mode, else the current one.
// DeleteWorld also asks for the metaball preview (CALC_METABALLS).
void DeleteWorld();
void DeleteAdded();
// The renderer light SelectedLight.
void DeleteAmpoules();
// The plant at the current index; geometry that a clone of it shows is
// handed over to that clone.
void DeleteVegetal();

// Index of the object nearest to p: among the added objects other than n in
// added mode (TOGGLE_ADDED), else among all world objects; -1 none.
int WorldObjectNearest(int n, CVector p);
// Index of the plant nearest to p; 0 when there is none.
int VegetalCloser(CVector p);

// --- Navigation boxes ----------------------------------------------------------
// The box of world object i (fromAdded 0) or added object i: the oriented
// box of its faces not of texture t, inset by a tenth on every side, kept
// upright (only its turn about y), appended as added object "NAV%d" or
// "NAVADD%d". Returns the added-object count (unchanged when the object is
// missing or has no face to measure).
int NavMesh(int fromAdded, int index, int texture);
// Boxes of every flagged object of the current kind in selection mode
// (returns that kind's count), else of the current object (returns the
// added-object count; POK_NOTHING and the current kind's count when there
// is no current object).
int NavigationMeshes(int texture);

// --- Clean-up tools ------------------------------------------------------------
// Clears the vertex flag and key words and the face tags and selection
// marks of object n of the current kind.
void CleanObj(int n);
// Compacts the used texture slots to the front, moving their bump slots
// along, renumbers the faces and reloads the renderer textures.
void ReorderingTextures();
// Added object n becomes a marker cube "TAG<name>" that shows the current
// added object through its "IMPOSTORNAME" property.
void ReplaceAdddedWithTag(int n);
// Every added object equal to the current one becomes its impostor marker.
void ImpostorsGrouping(int unused);
// Every impostor becomes a copy of its source again.
void RestoreImpostors();
// Fills the current object with adding (and subtracting) metaball balls on
// a grid of about two units.
void MegaFunction();
