// The object steps that the edit commands share: finding the current and
// the addressed objects of the edit target, adding objects to a table,
// replacing and removing table entries, releasing meshes, and the small
// face and placement steps that rebuilt objects go through.
//
// Every branch reaches the scene's tables through these functions, so that
// an index outside a table's count or an empty entry never reaches a mesh,
// and no table grows past its 8,192 entries.
#pragma once

#include "edit/edit_state.h"
#include "scene/wox.h"

struct CObject3D;

// --- Tables ---------------------------------------------------------------

// The world table (added false) or the added table (added true) of the
// scene, with its count.
CObject3D **EditTable(WOX *scene, bool added);
int *EditTableCount(WOX *scene, bool added);
// Whether the edit target is the added table (TOGGLE_ADDED non-zero).
bool EditTargetAdded();
// Entry i of a table, or null when i lies outside 0 .. count - 1 or the
// entry is empty.
CObject3D *EditObject(WOX *scene, bool added, int i);
// The same in the edit-target table.
CObject3D *EditTargetObject(WOX *scene, int i);
int EditTargetCount(WOX *scene);
// The current object: the edit-target entry at the scene's current object
// index, or null (index outside the count, empty entry).
CObject3D *EditCurrentObject(WOX *scene);

// Calls fn(object, index) on the objects addressed by a command in the
// given table: the entry at the current index when TOGGLE_SELECTION is 0,
// otherwise every entry 0 .. count - 1 whose selection flag is set. Empty
// entries and out-of-range indexes are skipped.
template <class F>
void EditForAddressed(WOX *scene, bool added, F fn) {
    if (!TOGGLE_SELECTION) {
        const int c = scene->firstSelectedWorldObject;
        if (CObject3D *o = EditObject(scene, added, c)) fn(o, c);
        return;
    }
    const int n = *EditTableCount(scene, added);
    for (int i = 0; i < n && i < EDIT_MAX_OBJECTS; i++)
        if (WorldObjectSelected[i])
            if (CObject3D *o = EditObject(scene, added, i)) fn(o, i);
}

// --- Slot procedures --------------------------------------------------------

// Destroys a mesh: its geometry (Free), its rigid body's box tree, sphere
// tree and further record, then the record itself. Null does nothing.
void EditReleaseObject(CObject3D *o);
// Stores m at index = count of the table and raises the count; returns the
// index. A table that already holds 8,192 objects refuses: m is released
// and -1 returned. A null m adds nothing (-1).
int EditAppend(WOX *scene, bool added, CObject3D *m);
inline int EditAppendWorld(WOX *scene, CObject3D *m) { return EditAppend(scene, false, m); }
inline int EditAppendAdded(WOX *scene, CObject3D *m) { return EditAppend(scene, true, m); }
// Whether the table has room for one more object.
bool EditTableHasRoom(WOX *scene, bool added);
// Previous object index = current object index; current = index.
void EditMakeCurrent(WOX *scene, int index);
// Releases the object of entry i (when there is one) and stores m in it;
// counts, indexes and flags stay. An index outside 0 .. count - 1 stores
// nothing: m is released and false returned.
bool EditReplaceObject(WOX *scene, bool added, int i, CObject3D *m);
// The same at the current index of the edit-target table.
bool EditReplaceCurrent(WOX *scene, CObject3D *m);
// Releases the object of entry i, lowers the count by one and moves the
// table's last object into entry i (with its selection flag unless
// `moveFlag` is false, and with its changed mark set, since its slot
// changed); the last entry is left empty, its flag clear when it moved.
// Nothing for an index outside the count.
void EditRemoveEntry(WOX *scene, bool added, int i, bool moveFlag = true);

// --- Face and placement steps -----------------------------------------------

// Every face's tag takes its second tag (sign-extended); returns whether
// the mesh has a face selection (a second tag not 0).
bool EditSecondTagsToTags(CObject3D *o);
// Every face's tag and second tag become 0.
void EditClearTags(CObject3D *o);
// dst takes src's position, rotation and object kind.
void EditCopyPlacement(CObject3D *dst, const CObject3D *src);
// dst takes src's 128 name bytes.
void EditKeepName(CObject3D *dst, const CObject3D *src);
// Re-centres a mesh about the mean of its rest positions: vertices and
// morph keys move by minus the mean, the position becomes the mean and the
// rotation (0, 0, 0).
void EditRecentre(CObject3D *o);
// Drops the morph keys (and the key names with them) of a mesh.
void EditDropMorphKeys(CObject3D *o);
