/*
 * Gives the edit commands bounds-checked access to the world and added tables and carries out the
 * changes of ownership in them. A mesh handed to EditAppend or EditReplaceObject belongs to the
 * table from then on, or is released when it can't be stored, so callers must not free it or use
 * it after a refusal. The remaining functions prepare rebuilt meshes: face tags, placement, name,
 * centre and morph keys.
 */
#include "edit/edit_objects.h"

#include "mesh/object3d.h"

#include <cstdlib>
#include <cstring>

CObject3D **EditTable(WOX *scene, bool added) { return added ? scene->addedObjects : scene->objects; }

int *EditTableCount(WOX *scene, bool added) { return added ? &scene->nbAddedObjects : &scene->nbObjects; }

bool EditTargetAdded() { return TOGGLE_ADDED != 0; }

CObject3D *EditObject(WOX *scene, bool added, int i) {
    if (!scene) return nullptr;
    const int n = *EditTableCount(scene, added);
    if (i < 0 || i >= n || i >= EDIT_MAX_OBJECTS) return nullptr;
    return EditTable(scene, added)[i];
}

CObject3D *EditTargetObject(WOX *scene, int i) { return EditObject(scene, EditTargetAdded(), i); }

int EditTargetCount(WOX *scene) { return *EditTableCount(scene, EditTargetAdded()); }

CObject3D *EditCurrentObject(WOX *scene) {
    return scene ? EditTargetObject(scene, scene->firstSelectedWorldObject) : nullptr;
}

// --- Slot procedures --------------------------------------------------------

void EditReleaseObject(CObject3D *o) {
    if (!o) return;
    o->Free();
    // The rigid body's box tree, then its sphere tree: the nodes and the
    // record (the record is the body's own, nothing else holds it).
    CPhysicObject::FreePob(o->Physic.pob);
    o->Physic.pob = nullptr;
    if (o->Physic.sphereTree) {
        o->Physic.sphereTree->Free();
        delete o->Physic.sphereTree;
        o->Physic.sphereTree = nullptr;
    }
    free(o->Physic.spherePartition);
    o->Physic.spherePartition = nullptr;
    delete o;
}

bool EditTableHasRoom(WOX *scene, bool added) { return *EditTableCount(scene, added) < EDIT_MAX_OBJECTS; }

int EditAppend(WOX *scene, bool added, CObject3D *m) {
    if (!m) return -1;
    int *count = EditTableCount(scene, added);
    if (*count < 0 || *count >= EDIT_MAX_OBJECTS) {
        EditReleaseObject(m);
        return -1;
    }
    const int i = (*count)++;
    EditTable(scene, added)[i] = m;
    return i;
}

void EditMakeCurrent(WOX *scene, int index) {
    // The order matters: the old current index must be saved before it is overwritten.
    scene->secondSelectedWorldObject = scene->firstSelectedWorldObject;
    scene->firstSelectedWorldObject = index;
}

bool EditReplaceObject(WOX *scene, bool added, int i, CObject3D *m) {
    const int n = *EditTableCount(scene, added);
    if (i < 0 || i >= n || i >= EDIT_MAX_OBJECTS) {
        EditReleaseObject(m);
        return false;
    }
    CObject3D **table = EditTable(scene, added);
    // Storing the mesh that already sits in the slot must not release it, or the table would keep
    // a dangling pointer.
    if (table[i] != m) EditReleaseObject(table[i]);
    table[i] = m;
    return true;
}

bool EditReplaceCurrent(WOX *scene, CObject3D *m) {
    return EditReplaceObject(scene, EditTargetAdded(), scene->firstSelectedWorldObject, m);
}

void EditRemoveEntry(WOX *scene, bool added, int i, bool moveFlag) {
    int *count = EditTableCount(scene, added);
    if (i < 0 || i >= *count || i >= EDIT_MAX_OBJECTS) return;
    CObject3D **table = EditTable(scene, added);
    EditReleaseObject(table[i]);
    table[i] = nullptr;
    // The gap is filled from the end, so order isn't kept: removing entry 1 of 4 makes last 3 and
    // moves object 3 into slot 1. A loop that removes entries must look at index i again. The
    // scene's current and previous indexes aren't adjusted.
    const int last = --*count;
    if (last > i) {
        table[i] = table[last];
        table[last] = nullptr;
        // The flags form one array indexed alike for both tables; a caller passes moveFlag false
        // to leave them untouched.
        if (moveFlag) WorldObjectSelected[i] = WorldObjectSelected[last];
        if (table[i]) table[i]->Modified = 1;
    }
    // When i was the last entry nothing moved, and this clears the removed object's own flag.
    if (moveFlag) WorldObjectSelected[last] = 0;
}

// --- Face and placement steps -----------------------------------------------

bool EditSecondTagsToTags(CObject3D *o) {
    bool selected = false;
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        F.Tag = F.Tag2;
        selected = selected || F.Tag2 != 0;
    }
    return selected;
}

void EditClearTags(CObject3D *o) {
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].Tag2 = 0;
}

void EditCopyPlacement(CObject3D *dst, const CObject3D *src) {
    dst->Coo = src->Coo;
    dst->Rot = src->Rot;
    dst->Env = src->Env;
}

void EditKeepName(CObject3D *dst, const CObject3D *src) { memcpy(dst->Name, src->Name, sizeof(dst->Name)); }

void EditRecentre(CObject3D *o) {
    const CVector c = o->Centered();
    // Position and rotation are overwritten, not combined, so any placement not already worked
    // into the vertices is lost.
    o->Coo = c;
    o->Rot.Init(0.0f, 0.0f, 0.0f);
}

void EditDropMorphKeys(CObject3D *o) {
    // Without keys the function leaves before the text block is freed, because that block then
    // holds the property text. A negative count is also set to 0 here.
    if (o->nKeys <= 0) {
        o->nKeys = 0;
        return;
    }
    for (int k = 0; k < o->nKeys && k < MAX_MORPH_KEYS; k++) {
        delete[] o->VerticesKeys[k];
        o->VerticesKeys[k] = nullptr;
    }
    o->nKeys = 0;
    // With keys, the text block holds their names; without them it would
    // be read as the object's property text.
    free(o->Text);
    o->Text = nullptr;
    o->TextSize = 0;
}
