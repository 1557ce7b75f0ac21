/*
 * Replaces addressed objects by copies rid of their buggy faces, and reverses a range of skeleton
 * keys in place, bone by bone. Both work on the global Scene.
 */
#include "edit/scene_mesh_tools.h"

#include "edit/edit_objects.h"
#include "mesh/extrude.h"
#include "mesh/object3d.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <algorithm>

void EraseBuggyFaces() {
    WOX *s = &Scene;
    const bool added = EditTargetAdded();
    EditForAddressed(s, added, [s, added](CObject3D *o, int i) {
        CObject3D *r = EraseBuggyFacesObject(o);
        r->Modified = 1;
        r->UpdateVB = 1;
        EditReplaceObject(s, added, i, r);
    });
}

namespace {

template <class T>
void ReverseKeys(T *keys, int first, int end) {
    // `end` is one past the last key: first 2 and end 5 swap keys 2 and 4 and leave key 3.
    std::reverse(keys + first, keys + end);
}

}  // namespace

void InvertAnimBones(int w, int first, int end) {
    if (w < 0 || w >= WOX_MAX_OBJECTS) return;
    CTree *tree = Scene.skeletons[w];
    if (!tree || !tree->Root) return;
    first = std::max(first, 0);
    end = std::min(end, (int)SKELETON_KEYS);
    if (first >= end) return;
    int n = 0;
    tree->GetNbEntries(tree->Root, &n);
    // Bones are looked up by id from 0 to n - 1, and an id that finds no node is skipped.
    for (int id = 0; id < n; id++) {
        CNode *b = nullptr;
        tree->GetNodeById(tree->Root, &b, id);
        if (!b) continue;
        ReverseKeys(b->QuaternionKeys, first, end);
        ReverseKeys(b->AnglesKeys, first, end);
        ReverseKeys(b->TranslationKeys, first, end);
        ReverseKeys(b->ScaleKeys, first, end);
    }
}
