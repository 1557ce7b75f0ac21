// The editor branch of the frame drawing (a scene that is not lit) and the
// clone preview: added-object preparation, the frame's visibility, the sort
// by distance, the world and added object passes with their outline steps,
// and the joint markers of the environment physics.
#include "frame/editor_view.h"
#include "frame/frame_details.h"

#include "anim/animation_time.h"
#include "frame/editor_placement.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "mesh/physic_object.h"
#include "physics/physics_env.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "scene/edit_selection.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cstdio>
#include <cstring>

// PrepareAddedObjects writes all 8192 entries, so this size and its loop must change together.
extern int32_t TagAdded[8192];

// The clamped count is never negative, so -1 guarantees that the first call of PrepareAddedObjects
// does its work.
int prevsceneadded = -1;
float Ts = 0.0f;

namespace {

// Scratch for the two sorts, refilled by each EditorView call; entries past the returned count are
// stale.
sort_value values[WOX_MAX_OBJECTS];
sort_value valuesadd[WOX_MAX_OBJECTS];

// Clamped to 0..WOX_MAX_OBJECTS, so loops over the object tables and the sort arrays stay in
// bounds whatever the scene's count says.
int WorldCount(const WOX &s) { return s.nbObjects < WOX_MAX_OBJECTS ? (s.nbObjects > 0 ? s.nbObjects : 0) : WOX_MAX_OBJECTS; }
int AddedCount(const WOX &s) {
    return s.nbAddedObjects < WOX_MAX_OBJECTS ? (s.nbAddedObjects > 0 ? s.nbAddedObjects : 0) : WOX_MAX_OBJECTS;
}

// Distance by a reciprocal square-root estimate refined by one Newton step;
// 0 for a zero distance.
float QuickDistance(CVector a, CVector b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float s = dx * dx + dy * dy + dz * dz;
    // Written as a negated test so that a NaN sum also returns 0.
    if (!(s > 0.0f)) return 0.0f;
    int32_t i;
    float y;
    memcpy(&i, &s, 4);
    // Shifting the bits halves the exponent, which gives a first guess at 1 / sqrt(s). For s = 4
    // the guess is about 0.4831, the Newton step makes it 0.4992, and s * y returns about 1.997
    // instead of 2: close enough for sorting, not for measuring.
    i = 0x5F3759DF - (i >> 1);
    memcpy(&y, &i, 4);
    y = y * (1.5f - 0.5f * s * y * y);
    return s * y;
}

// Outline step of the world and added passes: secondary surface 7 is
// cleared and shown over the window through the alpha test.
void OutlineStep() {
    C3DAPI &r = Render;
    r.SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + 7);
    r.SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
    r.ClearVideoAndZBuffer();
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    r.SetParams(RS_TARGET, RENDER_TARGET_WINDOW);
    r.SetTexture(-8);
    r.SetParams(RS_BLEND, BLEND_ON);
    r.SetParams(RS_DEPTH, DEPTH_OFF);
    r.SetViewport(0, 0, RENDERX, RENDERY);
    r.SetProjection(RENDERX, RENDERY);
    r.LoadViewMatrix(MVIEW);
    r.SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    r.SetParams(RS_ALPHA_TEST, 16);
    const float w = (float)RENDERX, h = (float)RENDERY;
    // Four window-sized quads, each shifted two pixels along one diagonal.
    const float corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    for (const auto &c : corners) r.Quad(c[0], c[1], w, h, 0, 0, 1, 1, 1, 1, 1, 1);
    // Flushed before the states are put back, so that quads still queued are drawn with blending
    // and the alpha test on.
    r.Flush();
    r.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.SetParams(RS_DEPTH, DEPTH_ON);
}

// TAG must be the whole name, while NAV may stand anywhere in it: NAVADD3 matches, TAG2 does not.
bool NameIsNavOrTag(const char *name) { return strcmp(name, "TAG") == 0 || strstr(name, "NAV") != nullptr; }

// A blue marker on the anchor of every joint record of every environment
// that holds bodies.
void JointMarkers() {
    for (int e = 0; e < PHYSIC_ENV_SLOTS; e++) {
        const CPhysic *env = EnvPhysic[e];
        if (!env || env->bodyCount <= 0) continue;
        // Each slot heads a linked list, so one slot can give several markers. Records without a
        // first body have no matrix to place the anchor and are skipped.
        for (int j = 0; j < env->jointCount && j < PHYSIC_MAX_JOINTS; j++)
            for (const CPhysicJoint *rec = env->joints[j]; rec; rec = rec->next)
                if (rec->bodyA) DrawJointMarker(rec->bodyA->ActualMatrix(), rec->anchorA);
    }
}

}  // namespace

// Does its work only when the clamped number of added objects differs from the last run. Replacing
// an object while the count stays the same does not trigger it; setting prevsceneadded to -1 does.
void PrepareAddedObjects(WOX &s) {
    const int na = AddedCount(s);
    if (na == prevsceneadded) return;
    prevsceneadded = na;
    for (int i = 0; i < na; i++) {
        s.AddedVisible[i] = 1;
        CObject3D *o = s.addedObjects[i];
        if (!o || !NameIsNavOrTag(o->Name)) continue;
        // Both texture fields of each face get 1023, the number DrawJointMarker also binds for its
        // plain coloured quad.
        for (int f = 0; f < o->nFaces; f++) o->Faces[f].nT = o->Faces[f].nT2 = 1023;
        o->Modified = 1;
    }
    for (int i = 0; i < na; i++) {
        CObject3D *o = s.addedObjects[i];
        if (!o) continue;
        // Object 3 looks for an object named NAVADD3 and stores its index; the first match wins
        // and -1 means none. The search compares every pair, which is affordable because it runs
        // only when the count changes.
        char name[32];
        snprintf(name, sizeof name, "NAVADD%d", i);
        o->NavPartner = -1;
        for (int k = 0; k < na; k++)
            if (s.addedObjects[k] && strcmp(s.addedObjects[k]->Name, name) == 0) {
                o->NavPartner = k;
                break;
            }
        o->MatrixMode = 0;
    }
    // The whole tables are reset, not just the first na entries, so values stored for earlier
    // objects do not carry over to a new set.
    for (int i = 0; i < 8192; i++) {
        TagWOEnv[i] = -1;
        ANIM_DT_PHYSIC[i] = 0.0f;
        TagAdded[i] = -666;
    }
}

// With ANIM at 0 everything is shown except shared instances while ShowInstances is 0. Otherwise
// added objects take over the visibility of the world object that contains them.
void EditorVisibility(WOX &s) {
    const int nw = WorldCount(s), na = AddedCount(s);
    if (ANIM == 0) {
        for (int i = 0; i < nw; i++)
            if (s.objects[i]) s.objects[i]->Visible = 1;
        for (int i = 0; i < na; i++) {
            CObject3D *o = s.addedObjects[i];
            if (!o) continue;
            o->Visible = (s.ShowInstances == 0 && o->Shared >= 0) ? 0 : 1;
        }
        return;
    }
    // Comes before the loop, which copies the world objects' Visible values to the added objects.
    ShowStillWorldObjects(s, nw);
    for (int i = 0; i < na; i++) {
        CObject3D *o = s.addedObjects[i];
        if (!o) continue;
        o->ContainingWorld = s.WO_w_added(o->Coo);
        o->Visible = 1;
        if (s.ShowInstances == 0 && o->Shared >= 0) o->Visible = 0;
        const int c = o->ContainingWorld;
        // The container has the last word. An object with no valid container keeps the value set
        // just above.
        if (c >= 0 && c < nw && s.objects[c]) o->Visible = s.objects[c]->Visible;
    }
}

// Fills out with one key per table slot, sorts it and returns the count; out must have room for
// WOX_MAX_OBJECTS entries. The key is the distance to the far side of the bounding sphere:
// distance 10 and radius 3 give 13. Empty slots stay in the list with key 0, so callers must test
// for null.
int EditorSortKeys(WOX &s, bool added, sort_value *out) {
    const int n = added ? AddedCount(s) : WorldCount(s);
    CObject3D **table = added ? s.addedObjects : s.objects;
    for (int k = 0; k < n; k++) {
        CObject3D *o = table[k];
        out[k].index = (int16_t)k;
        out[k].value = o ? QuickDistance(Camera, o->Coo) + o->Radius : 0.0f;
    }
    // An empty table is not sorted, as its last index would be -1.
    if (n > 0) s.QuickSort(out, 0, n - 1);
    return n;
}

void DrawJointMarker(const CMatrix &body, CVector anchor) {
    const CVector p = FrameProjectNoWorld(anchor * body);
    if (!(p.x == p.x) || !(p.y == p.y)) return;
    Render.SetTexture(1023);
    Render.Quad(p.x - 2.5f, p.y - 2.5f, 5.0f, 5.0f, 0, 0, 1, 1, 0, 0, 1);
}

void EditorView() {
    WOX &s = Scene;
    C3DAPI &r = Render;
    PrepareAddedObjects(s);
    // No object has index -1, so do_aff_objtree outlines nothing unless another index is stored
    // during the pass.
    TMPSELWO = -1;
    // Visibility is settled before either pass, because both loops below read the Visible flags.
    EditorVisibility(s);
    const int na = EditorSortKeys(s, true, valuesadd);
    const int nw = EditorSortKeys(s, false, values);

    // World objects.
    if (TOGGLE_SELECTION && TOGGLE_ADDED == 0) OutlineStep();
    for (int e = 0; e < nw; e++) {
        const int i = values[e].index;
        CObject3D *o = s.objects[i];
        if (!o || !o->Visible) continue;
        r.LoadWorldMatrix(Placement(o->Rot, o->Coo));
        if (o->Env == 3) continue;
        r.SetParams(RS_CULL, o->Env == 0 ? CULL_FRONT_CW : CULL_FRONT_CCW);
        bool plain = true;
        if (s.skeletons[i]) {
            // An active tree has its mesh drawn by do_aff_objtree, so the plain draw is skipped to
            // avoid drawing the object twice. An inactive one gets both calls: bones there, mesh
            // from do_aff_wo.
            const bool active = s.skeletons[i]->Active == 1;
            do_aff_objtree(i);
            plain = !active;
        }
        if (!plain) continue;
        do_aff_wo(i);
        if (TOGGLE_GREEN == 0 && TOGGLE_ADDED == 0 && s.firstSelectedWorldObject == i) drawSelectedFaces(o);
    }

    // Added objects.
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    if (TOGGLE_SELECTION && TOGGLE_ADDED) OutlineStep();
    for (int e = 0; e < na; e++) {
        const int i = valuesadd[e].index;
        CObject3D *o = s.addedObjects[i];
        if (!o) continue;
        // Visible is worked out anew on each call, while AddedVisible goes back to 1 only when
        // PrepareAddedObjects sees a new count.
        if (o->Visible && s.AddedVisible[i]) do_aff_woadded(i);
        // firstSelectedWorldObject serves both tables; TOGGLE_ADDED tells which one it indexes, so
        // the same number does not mark faces in both passes.
        if (TOGGLE_ADDED == 1 && TOGGLE_GREEN == 0 && s.firstSelectedWorldObject == i) drawSelectedFaces(o);
    }

    ANIM_SELECTION();
    JointMarkers();
}

// STENCILSHADOW_MANIA is held at 0 during the preview and put back at the end, so a return added
// in between would leave it at 0.
void ClonePreview() {
    WOX &s = Scene;
    C3DAPI &r = Render;
    const int32_t saved = STENCILSHADOW_MANIA;
    STENCILSHADOW_MANIA = 0;
    if (ANIM) {
        const int nw = WorldCount(s), na = AddedCount(s);
        for (int c = 0; c < WOX_MAX_CLONES; c++) {
            CloneRecord &k = s.Clones[c];
            const int obj = k.Object;
            if (obj < 0) continue;
            // Loaded anew for every clone, since do_aff_objtree2 replaces it with the identity for
            // a clone that has its own palette.
            r.LoadWorldMatrix(Placement(k.Rotation, k.Position));
            r.SetParams(RS_DEPTH, DEPTH_ON);
            // Kinds 0 and 1 index the world table, kinds 2 and 3 the added table, so each is
            // checked against its own count.
            if (k.CloneKind == 0 && obj < nw && s.objects[obj] && s.skeletons[obj]) {
                // Clones of one object share its skeleton, so the pose is set right before each
                // draw; the next clone overwrites it.
                s.skeletons[obj]->InterpolateKeys(k.Key1, k.Key2, k.Interpolant);
                do_aff_objtree2(c);
            }
            if (k.CloneKind == 1 && obj < nw) DrawKeyMorphObject(obj, CVector{0, 0, 0}, k.Key1, k.Key2, k.Interpolant);
            if (k.CloneKind == 3 && obj < na) DrawKeyMorphObjectAdded(obj, CVector{0, 0, 0}, k.Key1, k.Key2, k.Interpolant);
            if (k.CloneKind == 2 && obj < na) {
                CVertexBuffer *vb = AddedDisplayBuffer(s, obj);
                if (vb) {
                    vb->CameraCopy = Camera;
                    r.SetVertexBuffer(vb);
                    r.DrawVertexBuffer();
                }
            }
        }
    }
    STENCILSHADOW_MANIA = saved;
}
