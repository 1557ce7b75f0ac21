// Dense deletions of the scene's world objects, added objects, lights and
// plants, with the release of their buffers and the link updates that go
// before them (see scene/housekeeping.h).
#include "scene/housekeeping.h"

#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/edit_selection.h"
#include "scene/keyframe_record.h"
#include "scene/scene_hooks.h"
#include "scene/skeleton.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>


// Keeps the object, light and plant tables free of gaps: an entry is released, the last one moves
// into its slot and the count drops by one. For objects, the links are updated first, while the
// count still tells which object is last, and the selected indices follow the moved object
// afterwards. Slots own their pointers, so a move copies them and then clears the source.
// RemoveAddedObjectsInOrder shifts the later slots down instead, which preserves their order. The
// selection deletions repeat the single removal and look at the same slot again after each one.
void (*WOXReleaseAddedPhysics)(WOX *scene, int n) = nullptr;
// Called once the scene's tables hold the object in slot `to` but before slot `from` is cleared,
// so both slots can still be read.
void (*WOXMoveAddedPhysics)(WOX *scene, int from, int to) = nullptr;

namespace {

// Takes the table entry by reference and nulls it, so a second call on the same slot does nothing.
void ReleaseBuffer(CVertexBuffer *&vb) {
    if (!vb) return;
    vb->Release();
    delete vb;
    vb = nullptr;
}

// The link update of either kind: entries of kind 0 link added objects, the
// others world objects. n's entry and n's place in other entries go; then
// every mention of the last object (count - 1) names n.
void UpdateLinksOfKind(WOX *w, int n, int count, bool world) {
    auto ofKind = [world](const LinkEntry &l) { return world ? l.mode != 0 : l.mode == 0; };
    // Fills the gap with the last entry, so the caller must look at index i again instead of
    // moving on.
    auto removeEntry = [w](int i) {
        w->LinkTable[i] = w->LinkTable[w->nLinks - 1];
        w->LinkTable[w->nLinks - 1].count = 0;
        w->nLinks--;
    };
    // The entry count and each child count are cut to the array sizes before they are used as loop
    // limits.
    if (w->nLinks > WOX_MAX_LINKS) w->nLinks = WOX_MAX_LINKS;
    for (int i = 0; i < w->nLinks;) {
        LinkEntry &l = w->LinkTable[i];
        if (!ofKind(l)) {
            i++;
            continue;
        }
        if (l.count > WOX_LINK_CHILDREN) l.count = WOX_LINK_CHILDREN;
        if (l.parent == n) {
            removeEntry(i);
            continue;
        }
        for (int k = 0; k < l.count;) {
            if (l.children[k] == n) {
                // The last child takes the freed place and k stays put, so that the child just
                // moved in is checked too. Removing 4 from {4, 7, 9} leaves {9, 7}.
                l.children[k] = l.children[l.count - 1];
                l.offsets[k] = l.offsets[l.count - 1];
                l.count--;
            } else {
                k++;
            }
        }
        // A link without children ties nothing together, so the entry goes as well.
        if (l.count <= 0) {
            removeEntry(i);
            continue;
        }
        i++;
    }
    // The deletion will move the last object into slot n, so the links are renamed ahead of it.
    // With count = 10 and n = 3, each mention of 9 becomes 3. If n is itself the last object,
    // nothing moves.
    const int last = count - 1;
    if (last == n || last < 0) return;
    for (int i = 0; i < w->nLinks; i++) {
        LinkEntry &l = w->LinkTable[i];
        if (!ofKind(l)) continue;
        if (l.parent == last) l.parent = (int16_t)n;
        for (int k = 0; k < l.count; k++)
            if (l.children[k] == last) l.children[k] = (int16_t)n;
    }
}

// A scene uses its own animation if it has one; the global Anim stands in only for the global
// Scene, and another scene gets null.
AnimContainer *AnimationOf(WOX *w) {
    if (w->Animation) return w->Animation;
    return w == &Scene ? &Anim : nullptr;
}

// The start placement and the keys of slot `from` copied into slot `to`.
void MoveAnimation(WOX *w, bool added, int from, int to) {
    AnimContainer *a = AnimationOf(w);
    if (!a || !a->present || a->nFrames <= 0 || from == to) return;
    if (from < 0 || to < 0 || from >= ANIM_SLOTS || to >= ANIM_SLOTS) return;
    // These point at the container's own slot tables, so arrays that the Ensure call below creates
    // show up in pos[to] and rot[to] when they are tested again.
    CVector *const *pos = added ? a->AddedPositions : a->Positions;
    CVector *const *rot = added ? a->AddedRotations : a->Rotations;
    if (added) {
        a->AddedStartPositions[to] = a->AddedStartPositions[from];
        a->AddedStartRotations[to] = a->AddedStartRotations[from];
    } else {
        a->StartPositions[to] = a->StartPositions[from];
        a->StartRotations[to] = a->StartRotations[from];
    }
    if (!pos[from] || !rot[from]) return;
    const bool ready = added ? AnimEnsureAddedSlot(a, to, nullptr) : AnimEnsureWorldSlot(a, to, nullptr);
    if (!ready || !pos[to] || !rot[to]) return;
    const int last = LastKeyOf(a);
    // The last key is included. Keys are copied value by value, and slot `from` keeps its own
    // arrays.
    for (int k = 0; k <= last; k++) {
        pos[to][k] = pos[from][k];
        rot[to][k] = rot[from][k];
    }
}

// The object of world slot n and everything kept beside it, released.
void ReleaseWorldSlot(WOX *w, int n) {
    // Buffers go through SRCleanWO, which knows that several table entries may share one buffer.
    w->SRCleanWO(n);
    FreeMesh(w->objects[n]);
    FreeMesh(w->WorldMeshes2[n]);
    FreeMesh(w->WorldMeshes3[n]);
    FreeMesh(w->WorldPhysicMeshes[n]);
    FreeMesh(w->WorldPhysicVoidMeshes[n]);
    bool nodes = false;
    for (CNode *&node : w->NodeBuffers[n]) {
        if (node) nodes = true;
        delete node;
        node = nullptr;
    }
    // The selected node may be one of those just deleted, so the index is reset whenever this
    // object had nodes or keys.
    if (nodes || w->WorldObjectKeyCount[n] > 0) SELECTED_TEMP_NODE = -1;
    w->WorldObjectKeyCount[n] = 0;
    if (w->skeletons[n]) {
        w->skeletons[n]->Free();
        delete w->skeletons[n];
        w->skeletons[n] = nullptr;
    }
}

// World slot `from` (emptied) moves into the released slot `to`.
void MoveWorldSlot(WOX *w, int from, int to) {
    // Without this test, the clearing below would wipe the slot that was to be kept.
    if (from == to) return;
    // Pointers are copied without a release, so slot `to` must have been released before, or what
    // it held would be lost.
    w->objects[to] = w->objects[from];
    w->WorldSmoothing[to] = w->WorldSmoothing[from];
    w->skeletons[to] = w->skeletons[from];
    memcpy(w->NodeBuffers[to], w->NodeBuffers[from], sizeof(w->NodeBuffers[to]));
    w->WorldObjectKeyCount[to] = w->WorldObjectKeyCount[from];
    w->WorldBuffers[to] = w->WorldBuffers[from];
    w->WorldEdgeVB[to] = w->WorldEdgeVB[from];
    w->WorldReflectionVB[to] = w->WorldReflectionVB[from];
    w->WorldDynamicVB[to] = w->WorldDynamicVB[from];
    w->WorldMeshes2[to] = w->WorldMeshes2[from];
    w->WorldMeshes3[to] = w->WorldMeshes3[from];
    w->WorldPhysicMeshes[to] = w->WorldPhysicMeshes[from];
    w->WorldPhysicVoidMeshes[to] = w->WorldPhysicVoidMeshes[from];
    w->WorldVisible[to] = w->WorldVisible[from];
    w->WorldAnimated[to] = w->WorldAnimated[from];
    WorldObjectSelected[to] = WorldObjectSelected[from];

    // Ownership has passed to slot `to`; pointers left here would let the same object or buffer be
    // freed twice.
    w->objects[from] = nullptr;
    w->WorldSmoothing[from] = 0;
    w->skeletons[from] = nullptr;
    memset(w->NodeBuffers[from], 0, sizeof(w->NodeBuffers[from]));
    w->WorldObjectKeyCount[from] = 0;
    w->WorldBuffers[from] = w->WorldEdgeVB[from] = w->WorldReflectionVB[from] = w->WorldDynamicVB[from] = nullptr;
    w->WorldMeshes2[from] = w->WorldMeshes3[from] = nullptr;
    w->WorldPhysicMeshes[from] = w->WorldPhysicVoidMeshes[from] = nullptr;
    WorldObjectSelected[from] = 0;
    MoveAnimation(w, false, from, to);
}

// The physics hook runs first, while the added object and its buffers still exist.
void ReleaseAddedSlot(WOX *w, int n) {
    if (WOXReleaseAddedPhysics) WOXReleaseAddedPhysics(w, n);
    w->SRCleanWOAdded(n);
    FreeMesh(w->addedObjects[n]);
    FreeMesh(w->AddedPhysicVoidMeshes[n]);
    // The placement blocks are released with free, so whatever fills this table must allocate them
    // with malloc or its relatives. The reference lets the loop null the table entry itself.
    for (void *&p : w->AddedPlacements[n]) {
        free(p);
        p = nullptr;
    }
}

void MoveAddedSlot(WOX *w, int from, int to) {
    // As with world slots, moving a slot onto itself would end with it cleared.
    if (from == to) return;
    w->addedObjects[to] = w->addedObjects[from];
    w->AddedTag[to] = w->AddedTag[from];
    w->AddedVB[to] = w->AddedVB[from];
    w->AddedEdgeVB[to] = w->AddedEdgeVB[from];
    w->AddedMorphVB[to] = w->AddedMorphVB[from];
    w->AddedPhysicVoidMeshes[to] = w->AddedPhysicVoidMeshes[from];
    memcpy(w->AddedPlacements[to], w->AddedPlacements[from], sizeof(w->AddedPlacements[to]));
    w->AddedVisible[to] = w->AddedVisible[from];
    w->AddedAnimated[to] = w->AddedAnimated[from];
    w->AddedLightActive[to] = w->AddedLightActive[from];
    // The selection flags are one table that serves world and added objects alike, so the flag has
    // to travel with the object.
    WorldObjectSelected[to] = WorldObjectSelected[from];
    if (WOXMoveAddedPhysics) WOXMoveAddedPhysics(w, from, to);

    w->addedObjects[from] = nullptr;
    w->AddedTag[from] = 0;
    w->AddedVB[from] = w->AddedEdgeVB[from] = w->AddedMorphVB[from] = nullptr;
    w->AddedPhysicVoidMeshes[from] = nullptr;
    memset(w->AddedPlacements[from], 0, sizeof(w->AddedPlacements[from]));
    WorldObjectSelected[from] = 0;
    MoveAnimation(w, true, from, to);
}

// A current index that named the moved last object names its new slot.
void FollowMove(int &index, int last, int to) {
    if (index == last) index = to;
}

// Removes world slot n of the scene: links, buffers, the object and its side
// tables; the last object moves into n and the current indices follow it.
void RemoveWorld(WOX *w, int n) {
    const int last = w->nbObjects - 1;
    // Must come before the count drops, because UpdateLinksWorld takes nbObjects - 1 as the object
    // that is about to move.
    w->UpdateLinksWorld(n);
    ReleaseWorldSlot(w, n);
    // Clears the deleted object's flag; if another object moves in, MoveWorldSlot then writes that
    // object's flag here, so a selected one stays selected.
    WorldObjectSelected[n] = 0;
    w->nbObjects--;
    if (n != last) {
        MoveWorldSlot(w, last, n);
        FollowMove(w->firstSelectedWorldObject, last, n);
        FollowMove(w->secondSelectedWorldObject, last, n);
    }
}

// Expects n to be a valid added index, which the callers check. The order is the same as in
// RemoveWorld: links, release, count, move, indices.
void RemoveAdded(WOX *w, int n) {
    const int last = w->nbAddedObjects - 1;
    w->UpdateLinks(n);
    ReleaseAddedSlot(w, n);
    WorldObjectSelected[n] = 0;
    w->nbAddedObjects--;
    // With no added object left there is nothing to edit in added mode, so the mode is switched
    // off.
    if (w->nbAddedObjects == 0) TOGGLE_ADDED = 0;
    if (n != last) {
        MoveAddedSlot(w, last, n);
        FollowMove(w->firstSelectedWorldObject, last, n);
        FollowMove(w->secondSelectedWorldObject, last, n);
    }
}

void ClampIndex(int &index, int count) {
    // An index of 9 with 9 objects left becomes 8, and an empty table gives -1. Negative indices
    // pass unchanged.
    if (index >= count) index = count - 1;
}

float Distance(const CVector &a, const CVector &b) { return (a - b).Norme(); }

// The nearest object to p before a deletion: added objects other than s in
// added mode, else every world object (s included); -1 none.
int Nearest(WOX *w, int s, const CVector &p) {
    // Objects at this distance or farther are not found. The strict comparison below keeps the
    // lowest index when two are equally near.
    float best = 10000000.0f;
    int r = -1;
    if (TOGGLE_ADDED) {
        for (int i = 0; i < w->nbAddedObjects; i++)
            if (i != s && w->addedObjects[i]) {
                const float d = Distance(w->addedObjects[i]->Coo, p);
                if (d < best) best = d, r = i;
            }
    } else {
        for (int i = 0; i < w->nbObjects; i++)
            if (w->objects[i]) {
                const float d = Distance(w->objects[i]->Coo, p);
                if (d < best) best = d, r = i;
            }
    }
    return r;
}

void ClearPicking() {
    TOGGLE_SELECTION = BIDULE_SELECTED = SELECT_OBJECT = PREVIOUS_CLICK = SELECTION = ENTERMOVING = 0;
}

// The end of a selection-mode deletion of the given table.
void EndSelectionDelete(WOX *w, CObject3D **table, int count) {
    ClearPicking();
    if (count == 0) {
        TOGGLE_ADDED = 0;
        // With an empty table the indices go to 0 here, not to the -1 that ClampIndex would give.
        w->firstSelectedWorldObject = w->secondSelectedWorldObject = 0;
        return;
    }
    // Flags are cleared for the whole remaining table, and each object left is marked as modified.
    for (int i = 0; i < count; i++) {
        WorldObjectSelected[i] = 0;
        if (table[i]) table[i]->Modified = 1;
    }
    ClampIndex(w->firstSelectedWorldObject, count);
    ClampIndex(w->secondSelectedWorldObject, count);
}

}  // namespace

void ResetLoadedObjects(WOX *w) {
    if (!w) return;
    for (int i = 0; i < w->nbObjects && i < WOX_MAX_OBJECTS; i++) ResetWO(w->objects[i]);
    for (int i = 0; i < w->nbAddedObjects && i < WOX_MAX_OBJECTS; i++) ResetWO(w->addedObjects[i]);
}

void WOX::UpdateLinksWorld(int n) { UpdateLinksOfKind(this, n, nbObjects, true); }

void WOX::UpdateLinks(int n) { UpdateLinksOfKind(this, n, nbAddedObjects, false); }

void WOX::SRCleanWO(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    ReleaseBuffer(WorldDynamicVB[n]);
    // The reflection entry may share its buffer with the main or the edge entry, and the edge
    // entry with the main one. Shared entries are nulled first so that each buffer is released
    // once. The reflection test has to come before the edge entry changes: if all three are the
    // same buffer, only WorldBuffers[n] is left to release.
    if (WorldReflectionVB[n] == WorldBuffers[n] || WorldReflectionVB[n] == WorldEdgeVB[n])
        WorldReflectionVB[n] = nullptr;
    if (WorldEdgeVB[n] == WorldBuffers[n]) WorldEdgeVB[n] = nullptr;
    ReleaseBuffer(WorldEdgeVB[n]);
    ReleaseBuffer(WorldBuffers[n]);
    ReleaseBuffer(WorldReflectionVB[n]);
}

void DeleteWorldbyNum(int n) {
    WOX *w = &Scene;
    if (n < 0 || n >= w->nbObjects) return;
    RemoveWorld(w, n);
    // RemoveWorld redirects only an index that named the moved object; an index that named the
    // deleted last object is past the end and needs the clamp.
    ClampIndex(w->firstSelectedWorldObject, w->nbObjects);
    ClampIndex(w->secondSelectedWorldObject, w->nbObjects);
}

void DeleteWorldSelected() {
    WOX *w = &Scene;
    const int s = w->firstSelectedWorldObject;
    if (s < 0 || s >= w->nbObjects) return;
    const int last = w->nbObjects - 1;
    CVector p;
    p.Init(0, 0, 0);
    if (w->objects[s]) p = w->objects[s]->Coo;
    // Searched before the removal, while the table still holds s. In world mode s itself counts,
    // at distance 0, so the result is normally s, and after the removal that slot holds the object
    // that moved in.
    int nearest = Nearest(w, s, p);
    RemoveWorld(w, s);
    // Only world objects have moved, so an index into the added table needs no change.
    if (!TOGGLE_ADDED) FollowMove(nearest, last, s);
    w->firstSelectedWorldObject = nearest;
    CObject3D **table = TOGGLE_ADDED ? w->addedObjects : w->objects;
    const int count = TOGGLE_ADDED ? w->nbAddedObjects : w->nbObjects;
    if (nearest >= 0 && nearest < count && table[nearest]) table[nearest]->Modified = 1;
    ClampIndex(w->firstSelectedWorldObject, w->nbObjects);
    ClampIndex(w->secondSelectedWorldObject, w->nbObjects);
}

void DeleteWorld() {
    WOX *w = &Scene;
    if (!TOGGLE_SELECTION) {
        DeleteWorldSelected();
    } else {
        for (int i = 0; i < w->nbObjects;) {
            if (!WorldObjectSelected[i]) {
                i++;
                continue;
            }
            RemoveWorld(w, i);  // slot i now holds the moved object: look again
        }
        EndSelectionDelete(w, w->objects, w->nbObjects);
    }
    CALC_METABALLS = 1;
}

void RemoveAddedObjectsInOrder(WOX *w, int first, int count) {
    const int n = w->nbAddedObjects < WOX_MAX_OBJECTS ? w->nbAddedObjects : WOX_MAX_OBJECTS;
    // A range that does not fit is refused as a whole, before anything is released.
    if (first < 0 || count <= 0 || first + count > n) return;
    for (int i = first; i < first + count; i++) {
        ReleaseAddedSlot(w, i);
        WorldObjectSelected[i] = 0;
    }
    // Must run upwards, since each target was either released above or emptied by an earlier step.
    // With first = 2, count = 3 and n = 8, slots 5, 6 and 7 move to 2, 3 and 4, and 5 objects
    // remain.
    for (int i = first + count; i < n; i++) MoveAddedSlot(w, i, i - count);
    w->nbAddedObjects = n - count;
    if (w->nbAddedObjects == 0) TOGGLE_ADDED = 0;
}

void DeleteAddedbyNum(int n) {
    WOX *w = &Scene;
    if (n < 0 || n >= w->nbAddedObjects) return;
    RemoveAdded(w, n);
    // An index past the end returns to the first object instead of stopping at the last.
    if (w->firstSelectedWorldObject >= w->nbAddedObjects) w->firstSelectedWorldObject = 0;
}

void DeleteAddedSelected() {
    WOX *w = &Scene;
    const int s = w->firstSelectedWorldObject;
    if (s < 0 || s >= w->nbAddedObjects) return;
    CVector p;
    p.Init(0, 0, 0);
    if (w->addedObjects[s]) p = w->addedObjects[s]->Coo;
    // The number found before the removal stands as it is: the moved last
    // object is at or past the new count, so it gives 0.
    const int nearest = Nearest(w, s, p);
    RemoveAdded(w, s);
    // -1 means that no other added object was found.
    if (nearest < 0)
        w->firstSelectedWorldObject = -1;
    else
        w->firstSelectedWorldObject = nearest < w->nbAddedObjects ? nearest : 0;
    const int c = w->firstSelectedWorldObject;
    if (c >= 0 && c < w->nbAddedObjects && w->addedObjects[c]) w->addedObjects[c]->Modified = 1;
}

void DeleteAdded() {
    WOX *w = &Scene;
    if (!TOGGLE_SELECTION) {
        DeleteAddedSelected();
        return;
    }
    for (int i = 0; i < w->nbAddedObjects;) {
        if (!WorldObjectSelected[i]) {
            i++;
            continue;
        }
        // i is not advanced, because the object moved into this slot may be selected too.
        RemoveAdded(w, i);
    }
    EndSelectionDelete(w, w->addedObjects, w->nbAddedObjects);
}

void DeleteAmpoules() {
    WOX *w = &Scene;
    C3DAPIBASE *api = w->API;
    if (!api) return;
    int n = api->nLights;
    if (n > RENDER_MAX_LIGHTS) n = RENDER_MAX_LIGHTS;
    if (SelectedLight < 0 || SelectedLight >= n) return;
    // The last light takes the place of the deleted one, so the order of lights changes: with 5
    // lights and light 1 selected, light 4 becomes light 1. The scene's own count is then matched
    // to the renderer's.
    api->lights[SelectedLight] = api->lights[n - 1];
    api->nLights = n - 1;
    w->nLights = api->nLights;
}

int WorldObjectNearest(int n, CVector p) { return Nearest(&Scene, n, p); }

namespace {

CVector PlantPosition(const CVegetal *v) {
    CVector p;
    p.Init(0, 0, 0);
    return v ? v->Position : p;
}

float PlantSize(const WOX *w, int i) {
    float s = 0.0f;
    // Reads the tenth 32-bit word of the record, at byte 36, as a float. memcpy copies the bits
    // without reading an integer through a float pointer. A plant without a record has size 0.
    if (w->VegetalRecords[i]) memcpy(&s, (const int32_t *)w->VegetalRecords[i] + 9, 4);
    return s;
}

bool IsClone(const CVegetal *v) { return v && v->Shared != 0; }

}  // namespace

// Gives 0, not -1, when no plant is found, unlike Nearest.
int VegetalCloser(CVector p) {
    WOX *w = &Scene;
    float best = 10000000.0f;
    int r = 0;
    for (int i = 0; i < w->nVegetals && i < WOX_MAX_OBJECTS; i++) {
        if (!w->Vegetals[i][0]) continue;
        const float d = Distance(PlantPosition(w->Vegetals[i][0]), p);
        if (d < best) best = d, r = i;
    }
    return r;
}

void DeleteVegetal() {
    WOX *w = &Scene;
    const int s = w->firstSelectedWorldObject;
    if (s < 0 || s >= w->nVegetals || s >= WOX_MAX_OBJECTS) return;
    CVegetal **pair = w->Vegetals[s];
    // Copied now because the plant is freed before the search for its nearest neighbour at the
    // end.
    const CVector position = PlantPosition(pair[0]);
    // A clone elsewhere that shows this pair's geometry takes it over, so
    // that it stays drawable; a clone of its own only forgets its pointers.
    if (pair[0] && !IsClone(pair[0])) {
        for (int j = 0; j < w->nVegetals && j < WOX_MAX_OBJECTS; j++) {
            CVegetal **other = w->Vegetals[j];
            // Only a clone can take the geometry over.
            if (j == s || !IsClone(other[0])) continue;
            if (!CVegetal::isClone(pair[0]->Params, PlantSize(w, s), other[0]->Params, PlantSize(w, j))) continue;
            for (int k = 0; k < 2; k++)
                if (pair[k] && other[k]) pair[k]->handOver(other[k]);
            // Stops at the first match, so the geometry is handed to one clone only.
            break;
        }
    }
    // Must follow the hand-over, since freeing the pair first would leave nothing to pass on.
    for (int k = 0; k < 2; k++) {
        if (pair[k]) FreeVegetal(pair[k]);
        pair[k] = nullptr;
    }
    free(w->VegetalRecords[s]);
    w->VegetalRecords[s] = nullptr;
    const int last = w->nVegetals - 1;
    w->nVegetals--;
    if (w->nVegetals == 0) {
        TOGGLE_GREEN = 0;
        BIDULE_SELECTED = 0;
    } else if (s != last) {
        // The last plant fills the gap with both its parts and its record, and its old slot is
        // nulled so that one slot owns them.
        w->Vegetals[s][0] = w->Vegetals[last][0];
        w->Vegetals[s][1] = w->Vegetals[last][1];
        w->VegetalRecords[s] = w->VegetalRecords[last];
        w->Vegetals[last][0] = w->Vegetals[last][1] = nullptr;
        w->VegetalRecords[last] = nullptr;
    }
    // Searched after the move, so the index fits the closed-up table; with no plants left it is 0.
    w->firstSelectedWorldObject = VegetalCloser(position);
}
