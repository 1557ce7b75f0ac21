// The vertex-buffer update of the frame: the editor display buffers of the
// world and added objects that changed since the last frame, rebuilt with
// vertex colours from the daylight (a lit scene draws from its own buffers).
#include "frame/vertex_updates.h"

#include "anim/name_correct.h"
#include "frame/frame_draw.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/property_text.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"

#include <cstring>

int32_t oldsr = 0, toggle_added_prev = 0, toggle_added_nb = 0, toggle_world_nb = 0;
int32_t last_toggle = 0;

namespace {

// The count is cut to WOX_MAX_OBJECTS, so the loops that use it as their bound stay inside the
// tables even when the scene's own count is larger.
int WorldCount() { return Scene.nbObjects < WOX_MAX_OBJECTS ? Scene.nbObjects : WOX_MAX_OBJECTS; }
int AddedCount() { return Scene.nbAddedObjects < WOX_MAX_OBJECTS ? Scene.nbAddedObjects : WOX_MAX_OBJECTS; }

// The pointer is taken by reference so that the table slot itself becomes null; a second call on
// the same slot then does nothing.
void ReleaseBuffer(CVertexBuffer *&vb) {
    if (!vb) return;
    vb->Release();
    delete vb;
    vb = nullptr;
}

// Vertex colours of an unlit object from d = normal . light direction:
// threshold t for the one-sided rule, alpha 0.5 for navigation boxes, the
// red channel dimmed (a = 0) for selected objects (navigation boxes only
// when navDimmed: the refresh of one added object dims them too).
void ColourVertices(CObject3D *o, bool twoSidedRule, float threshold, bool selected, bool navDimmed = false) {
    CVector light = Scene.DayLightVector;
    float a = selected ? 0.0f : 1.0f;
    bool nav = strncmp(o->Name, "NAV", 3) == 0;
    for (int v = 0; v < o->nVertices; v++) {
        CVertex &vx = o->Vertices[v];
        float d = vx.Norm.x * light.x + vx.Norm.y * light.y + vx.Norm.z * light.z;
        float c;
        if (!nav && twoSidedRule) {
            // Here a normal along the light vector is bright: d = 0.6 gives 0.6, while d = -0.8 is
            // raised to the floor of 0.3.
            c = d < 0.3f ? 0.3f : d > 1.0f ? 1.0f : d;
        } else {
            // The sign is the opposite of the rule above: a normal against the light vector is
            // bright. With a threshold of 0.3, d = -0.8 gives 0.8, and both d = -0.1 and d = 0.8
            // give 0.3.
            c = d <= -threshold ? (-d < 1.0f ? -d : 1.0f) : threshold;
        }
        if (nav)
            vx.SetDiffuse(navDimmed ? c * a : c, c, c, 0.5f);
        else
            vx.SetDiffuse(c * a, c, c, 1.0f);
    }
    for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 0;
}

// World and added objects share one array of flags, so an index counts as selected only while
// TOGGLE_ADDED names the caller's table (0 world, 1 added).
bool SelectedForEdit(int j, int target) {
    return TOGGLE_SELECTION && j >= 0 && j < SCENE_SELECTION_FLAGS && WorldObjectSelected[j] && TOGGLE_ADDED == target;
}

void MarkChanged(CObject3D **table, int count, int j) {
    if (j >= 0 && j < count && table[j]) table[j]->Modified = 1;
}

} // namespace

void MarkAll(CObject3D **table, int count) {
    for (int j = 0; j < count; j++)
        if (table[j]) table[j]->Modified = 1;
}

void UpdateVertexBuffers() {
    // Leaving here keeps oldsr and the Modified marks as they are, so pending changes wait for the
    // next call that finds the scene unlit.
    if (Scene.FullRendering) return;
    const int nw = WorldCount(), na = AddedCount();
    if (oldsr) {
        MarkAll(Scene.objects, nw);
        MarkAll(Scene.addedObjects, na);
    }
    oldsr = 0;
    for (int j = 0; j < nw; j++) {
        CObject3D *o = Scene.objects[j];
        // Objects with a skeleton or keys are moved to lighting mode 2. The test on the mode makes
        // this happen once; without it they would be rebuilt on each frame.
        if (o && (Scene.skeletons[j] || o->nKeys > 0) && o->LightingMode != 2) {
            o->LightingMode = 2;
            o->Modified = 1;
        }
    }
    for (int j = 0; j < nw; j++) NameCorrect(Scene.objects[j]);
    for (int j = 0; j < na; j++) aNameCorrect(Scene.addedObjects[j]);
    if (!TOGGLE_GREEN) {
        int curA = -1, curW = Scene.firstSelectedWorldObject;
        if (curW != lastsWO || curA != lastWO || TOGGLE_ADDED != last_toggle) {
            CObject3D **table = TOGGLE_ADDED ? Scene.addedObjects : Scene.objects;
            int count = TOGGLE_ADDED ? na : nw;
            // Both the old and the new selection are marked: when it moves from 3 to 7, object 3
            // must get its red channel back and object 7 must lose it. MarkChanged ignores -1 and
            // empty slots.
            for (int j : {lastWO, lastsWO, curA, curW}) MarkChanged(table, count, j);
        }
    }
    if (TOGGLE_ADDED != toggle_added_prev) {
        MarkAll(Scene.objects, nw);
        MarkAll(Scene.addedObjects, na);
        toggle_added_prev = TOGGLE_ADDED;
    }
    if (na != toggle_added_nb) {
        // Instances borrow their source's buffers: once every added object
        // is rebuilt, each becomes an object of its own.
        Scene.CleanImpostors();
        MarkAll(Scene.addedObjects, na);
        toggle_added_nb = na;
    }
    if (nw != toggle_world_nb) {
        MarkAll(Scene.objects, nw);
        toggle_world_nb = nw;
    }
    // This pass has to come before the rebuild loops, which clear the Modified marks it reads and
    // store new buffers in the slots.
    for (int j = 0; j < nw; j++)
        if (Scene.objects[j] && Scene.objects[j]->Modified) Scene.SRCleanWO(j);
    for (int j = 0; j < na; j++) {
        CObject3D *o = Scene.addedObjects[j];
        if (!o || !o->Modified) continue;
        // NormalsBySmoothing records which kind of normals the mesh holds now, so they are worked
        // out again only when that differs from SmoothingGroups. The face tags carry the low 16
        // bits of nT during the calculation and are zeroed afterwards.
        if (o->SmoothingGroups && !o->NormalsBySmoothing) {
            for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = o->Faces[f].nT & 0xFFFF;
            o->CalculateNormalsSmoothingGroups();
            for (int f = 0; f < o->nFaces; f++) o->Faces[f].Tag = 0;
            o->NormalsBySmoothing = 1;
        } else if (!o->SmoothingGroups && o->NormalsBySmoothing) {
            o->CalculateNormals(-1);
            o->NormalsBySmoothing = 0;
        }
        Scene.SRCleanWOAdded(j);
    }
    for (int j = 0; j < nw; j++) {
        CObject3D *o = Scene.objects[j];
        if (!o) {
            ReleaseBuffer(Scene.WorldBuffers[j]);
            continue;
        }
        if (!o->Modified) continue;
        o->Radius = o->CalculateRadius();
        o->Modified = 0;
        o->Calculate();
        // Animated objects and those with a non-zero lighting mode take the rule that is bright
        // along the light vector.
        bool strong = Scene.skeletons[j] || o->nKeys > 0 || o->LightingMode != 0;
        ColourVertices(o, strong, 0.3f, SelectedForEdit(j, 0));
        if (o->nFaces > 0) Scene.WorldBuffers[j] = Render.CreateMultiGroupFrom(o, 0xA00087);
    }
    bool rebuilt = false;
    for (int j = 0; j < na; j++) {
        CObject3D *o = Scene.addedObjects[j];
        if (!o) {
            ReleaseBuffer(Scene.AddedVB[j]);
            continue;
        }
        if (!o->Modified) continue;
        o->Radius = o->CalculateRadius();
        o->Modified = 0;
        o->Calculate();
        ColourVertices(o, false, 0.3f, SelectedForEdit(j, 1));
        if (o->nFaces > 0) Scene.AddedVB[j] = Render.CreateMultiGroupFrom(o, o->TangentSpace ? 0xA1088D : 0xA00087);
        rebuilt = true;
    }
    // One rebuilt object is enough to run this for all added slots, empty ones included.
    if (rebuilt)
        for (int j = 0; j < na; j++) FSM_Execute(&Scene, j, 0);
    lastWO = -1;
    lastsWO = Scene.firstSelectedWorldObject;
    last_toggle = TOGGLE_ADDED;
}

// Does for one slot what the full update does for the added table, but with a floor of 0.5 instead
// of 0.3, dimmed navigation boxes and other buffer flags. It does not look for changes of
// selection or counts: the caller must have marked the object.
void UpdateVertexBufferAdded(int n) {
    if (n < 0 || n >= AddedCount()) return;
    CObject3D *o = Scene.addedObjects[n];
    if (!o) {
        ReleaseBuffer(Scene.AddedVB[n]);
    } else if (o->Modified) {
        o->Radius = o->CalculateRadius();
        o->Modified = 0;
        Scene.SRCleanWOAdded(n);
        o->Calculate();
        ColourVertices(o, false, 0.5f, SelectedForEdit(n, 1), true);
        // Grouped by texture: the buffer keeps the mesh vertex of each of its
        // vertices (0x2000), which the key-morph display maps through.
        if (o->nFaces > 0) Scene.AddedVB[n] = Render.CreateMultiGroupFrom(o, o->TangentSpace ? 0x1288D : 0x2087);
    }
    lastWO = -1;
    lastsWO = Scene.firstSelectedWorldObject;
    last_toggle = TOGGLE_ADDED;
}

