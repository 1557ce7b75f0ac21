// Skeleton display of the editor view: a world object with an active tree
// is posed on the CPU and drawn from its skinned buffer, shaded flat grey
// from the daylight direction; the focused object's bones are drawn on top
// as circles at the joints and glowing screen lines to the children. Also
// the skinned draw of clone previews and the key-frame node markers.
#include "frame/editor_view.h"

#include "anim/animation_time.h"
#include "frame/editor_placement.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/edit_selection.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cstring>

namespace {

// The skinned buffer of each world object and the mesh it was built from:
// a buffer whose mesh is no longer the object's is rebuilt before use.
CVertexBuffer *skinned[WOX_MAX_OBJECTS];
CObject3D *skinnedMesh[WOX_MAX_OBJECTS];

// Deletes the buffer of slot n and clears both tables together, so SkinnedBuffer answers null and
// BuildSkinned cannot match an old mesh. An empty slot is accepted, but n is not range-checked:
// the callers in this file do that first.
void Release(int n) {
    if (skinned[n]) {
        skinned[n]->Release();
        delete skinned[n];
    }
    skinned[n] = nullptr;
    skinnedMesh[n] = nullptr;
}

// Keeps at most one buffer per object slot and returns early while the slot's mesh pointer is
// still the object's. The comparison is by pointer, so a mesh edited in place keeps its buffer
// until DropSkinnedBuffers runs.
void BuildSkinned(WOX &s, int a, CTree *t) {
    CObject3D *o = s.objects[a];
    if (skinned[a] && skinnedMesh[a] == o) return;
    Release(a);
    s.CalcApproxCubes(t, Mobj, o, 1.0f);
    int count = 0;
    t->GetNbEntries(t->Root, &count);
    t->MatrixPalette();
    skinned[a] = Render.CreateMultiGroupFrom(o, 0x2087);
    // A failed creation records no mesh and leaves the slot null, so the next call tries again.
    skinnedMesh[a] = skinned[a] ? o : nullptr;
}

// Buffer vertex i copies this mesh vertex, -1 when the buffer keeps no map
// or the entry does not name a vertex of the mesh.
int Source(const CVertexBuffer *vb, const CObject3D *o, int i) {
    if (!vb->vertexMap) return i < o->nVertices ? i : -1;
    const int j = vb->vertexMap[i];
    return j >= 0 && j < o->nVertices ? j : -1;
}

// Colours are four floats per vertex with alpha last: vertex 2 reads element 11. Without colour
// data the vertex counts as opaque.
float Alpha(const CVertexBuffer *vb, int i) { return vb->colorsData ? vb->colorsData[4 * i + 3] : 1.0f; }

// Positions from the posed mesh and the daylight grey (tinted blue for a
// selected object) into the skinned buffer, then the buffer is drawn.
void PoseAndDraw(WOX &s, CVertexBuffer *vb, CObject3D *o, bool blue) {
    vb->LockVertices();
    for (int i = 0; i < vb->nVertices; i++) {
        const int j = Source(vb, o, i);
        // A buffer vertex without a source is not written here, neither position nor colour.
        if (j < 0) continue;
        const CVertex &v = o->Vertices[j];
        vb->SetVertex(i, v.Calc);
        const float g = DaylightShade(s.DayLightVector, v.NormCalc);
        // With g = 0.5 a selected object gets (0.15, 0.4, 0.5) and any other (0.5, 0.5, 0.5).
        // Alpha is read back from the buffer, so recolouring each frame does not change it.
        if (blue) vb->SetColor(i, 0.3f * g, 0.8f * g, g, Alpha(vb, i));
        else vb->SetColor(i, g, g, g, Alpha(vb, i));
    }
    vb->UnlockVertices();
    Render.SetVertexBuffer(vb);
    Render.DrawVertexBuffer();
}

// The identity stands in for a missing tree, a missing palette or an id out of range, so such a
// joint or normal keeps its rest value instead of reading past the palette. The result is a
// reference into the palette, valid only while that palette stays allocated.
const CMatrix &PaletteOf(const CTree *t, int id) {
    static CMatrix identity = [] {
        CMatrix m;
        m.Id();
        return m;
    }();
    return (t && t->Palette && id >= 0 && id < t->nMatrices) ? t->Palette[id] : identity;
}

void Cross(CVector p, float e) {
    DrawLine2(MakeVector(p.x - e, p.y, p.z), MakeVector(p.x + e, p.y, p.z), 1, 0, 0, 0.3f);
    DrawLine2(MakeVector(p.x, p.y - e, p.z), MakeVector(p.x, p.y + e, p.z), 1, 0, 0, 0.3f);
    DrawLine2(MakeVector(p.x, p.y, p.z - e), MakeVector(p.x, p.y, p.z + e), 1, 0, 0, 0.3f);
}

// Both points are already projected; z takes part only in the NaN test.
void Glow(CVector S, CVector C) {
    if (Finite(S) && Finite(C)) DrawLine(S.x, S.y, C.x, C.y);
}

// Draws one joint, then recurses into its children. Expects a non-null tree, which DrawNode
// checks. The depth limit, together with the test against the root below, ends the walk on a tree
// whose links form a loop.
void DrawNodeAt(CTree *tree, CNode *node, float size, int depth) {
    if (!node || !TOGGLE_SHOWBONESANDJOINTS || depth > 1024) return;
    WOX &s = Scene;
    C3DAPI &r = Render;
    const CMatrix &P = PaletteOf(tree, node->Id);
    const CVector W = node->Pivot * P;
    // The selected joint is tested first, so it wins if it is also the previous one. Depth is off
    // for both so that their circles are not hidden by the mesh. For size 2 the selected joint's
    // circles have radii 0.075, 0.0375 and 0.225.
    if (node->Id == SELECTED_PIVOT) {
        r.SetParams(RS_DEPTH, DEPTH_OFF);
        s.DrawCircle(W, 0.0375f * size, 1, 0, 0, 0.3f);
        s.DrawCircle(W, 0.01875f * size, 1, 0, 0, 0.3f);
        s.DrawCircle(W, 0.1125f * size, 1, 0, 0, 0.3f);
        r.SetParams(RS_DEPTH, DEPTH_ON);
    } else if (node->Id == PREV_SELECTED_PIVOT) {
        r.SetParams(RS_DEPTH, DEPTH_OFF);
        s.DrawCircle(W, 0.0375f * size, 1, 0, 0, 0.3f);
        r.SetParams(RS_DEPTH, DEPTH_ON);
    } else {
        s.DrawCircle(W, 0.01875f * size, 1, 1, 0, 0.3f);
    }
    // The joint's cross and lines need a point ahead of the viewer, since a projection from behind
    // has no sensible screen position. The recursion below lies outside this test: children of a
    // joint behind the viewer can still be in sight.
    const CVector V = FrameViewSpace(W * r.worldMatrix);
    if (V.z > 0.0f) {
        if (node->Id == SELECTED_PIVOT) Cross(W, 0.0375f * size);
        const CVector S = FrameProject(W);
        for (int i = 0; i < node->nChildren && i < SKELETON_MAX_CHILDREN; i++) {
            CNode *c = node->Children[i];
            // The child's pivot goes through this node's matrix, so the line ends where this bone
            // carries the joint. The child's own circle is placed later with the child's matrix.
            if (c) Glow(S, FrameProject(c->Pivot * P));
        }
    }
    for (int i = 0; i < node->nChildren && i < SKELETON_MAX_CHILDREN; i++) {
        CNode *c = node->Children[i];
        if (c && c != tree->Root) DrawNodeAt(tree, c, size, depth + 1);
    }
}

}  // namespace

float DaylightShade(CVector d, CVector n) {
    const float g = d.x * n.x + d.y * n.y + d.z * n.z;
    return g > 0.2f ? g : 0.2f;
}

// The pointer is only lent: this module deletes the buffer when the object's mesh changes or
// DropSkinnedBuffers runs, so it must not be kept. Null means out of range or not built yet.
CVertexBuffer *SkinnedBuffer(int n) { return n >= 0 && n < WOX_MAX_OBJECTS ? skinned[n] : nullptr; }

void DropSkinnedBuffers() {
    for (int i = 0; i < WOX_MAX_OBJECTS; i++)
        if (skinned[i]) Release(i);
}

// Two separate parts: the skinned mesh needs an active tree, the bones need the object to be the
// focused one while ANIM is 0. An inactive tree therefore still shows its bones, and EditorView
// draws its mesh the plain way.
void do_aff_objtree(int n) {
    WOX &s = Scene;
    C3DAPI &r = Render;
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= s.nbObjects) return;
    CTree *t = s.skeletons[n];
    CObject3D *o = s.objects[n];
    if (!t || !o) return;
    const bool sel = TOGGLE_ADDED == 0 && TOGGLE_SELECTION && WorldObjectSelected[n];
    r.SetParams(RS_CULL, CULL_FRONT_CCW);
    // SUPERRENDU remembers the mode of the last call. A switch in either direction drops every
    // skinned buffer, and in full rendering nothing more is done here.
    if (SUPERRENDU != s.FullRendering) {
        DropSkinnedBuffers();
        SUPERRENDU = s.FullRendering;
    }
    if (SUPERRENDU) return;
    if (t->Active == 1) {
        // Mobj has to be set before BuildSkinned, which passes it on to CalcApproxCubes.
        Mobj = Placement(t->Rotation, t->Position);
        BuildSkinned(s, n, t);
        int count = 0;
        t->GetNbEntries(t->Root, &count);
        t->MatrixPalette();
        if (skinned[n]) {
            s.DOFrame(n);
            t->CalcMatrix(Placement(o->Rot, o->Coo), t->Root);
            // PoseAndDraw shades from NormCalc, so this loop must run before it. Each normal
            // follows only the vertex's first bone.
            for (int i = 0; i < o->nVertices; i++) {
                CVertex &v = o->Vertices[i];
                v.NormCalc = TransformDirection(v.Norm, PaletteOf(t, v.Bones[0]));
            }
            PoseAndDraw(s, skinned[n], o, sel);
        }
        // The outline comes after the mesh because DrawCircleTree overwrites the Calc positions
        // that PoseAndDraw copies into the buffer.
        if (n == TMPSELWO && STATE_TOGGLE_ADDED == 0 && !sel) DrawCircleTree(o, n);
    }
    if (ANIM == 0 && n == s.firstSelectedWorldObject) {
        r.SetTexture(1023);
        r.SetParams(RS_BLEND, BLEND_OFF);
        r.SetParams(RS_LIGHTING, LIGHTING_OFF);
        r.SetParams(RS_DEPTH, DEPTH_ON);
        r.SetParams(RS_DEPTH, DEPTH_WRITEOFF);
        t->MatrixPalette();
        if (!sel) DrawNode(t, t->Root, o->Radius);
        r.SetParams(RS_DEPTH, DEPTH_ON);
    }
}

// Draws clone c with the skeleton and skinned buffer of its source object, so the palette left
// behind is the clone's. ClonePreview interpolates the keys just before the call. The vector
// argument is ignored.
void do_aff_objtree2(int c, CVector) {
    WOX &s = Scene;
    C3DAPI &r = Render;
    if (c < 0 || c >= WOX_MAX_CLONES) return;
    CloneRecord &k = s.Clones[c];
    const int a = k.Object;
    r.SetParams(RS_CULL, CULL_FRONT_CCW);
    if (s.FullRendering) return;
    if (a < 0 || a >= WOX_MAX_OBJECTS || a >= s.nbObjects || !s.objects[a] || !s.skeletons[a]) return;
    CTree *t = s.skeletons[a];
    if (t->Active != 1) return;
    BuildSkinned(s, a, t);
    int count = 0;
    t->GetNbEntries(t->Root, &count);
    Mobj.Id();
    if (k.OwnPalette && k.Palette && t->Palette) {
        CMatrix id;
        id.Id();
        r.LoadWorldMatrix(id);
        // The copy stops at the smaller count: 40 entries against 32 matrices copies 32. The
        // clone's own palette must hold at least that many, which is not checked.
        const int m = count < t->nMatrices ? count : t->nMatrices;
        for (int i = 0; i < m; i++) t->Palette[i] = k.Palette[i];
    } else {
        Mobj = Placement(t->Rotation, t->Position);
        t->MatrixPalette();
    }
    if (skinned[a]) {
        s.DOFrame(a);
        PoseAndDraw(s, skinned[a], s.objects[a], false);
    }
}

void DrawNode(CTree *tree, CNode *node, float size) {
    if (tree) DrawNodeAt(tree, node, size, 0);
}

// Works without a tree or palette: pivots are used as they stand. It draws lines to the direct
// children but does not recurse, so each node needs its own call.
void DrawSingleNode(CNode *node, float size) {
    if (!node || !TOGGLE_SHOWBONESANDJOINTS) return;
    WOX &s = Scene;
    const CVector P = node->Pivot;
    if (node->Id == SELECTED_TEMP_NODE) {
        s.DrawCircle(P, 0.01875f * size, 1, 0, 0, 0.3f);
        Cross(P, 0.0375f * size);
    } else {
        s.DrawCircle(P, 0.01875f * size, 1, 1, 0, 0.3f);
    }
    const CVector S = FrameProject(P);
    for (int i = 0; i < node->nChildren && i < SKELETON_MAX_CHILDREN; i++)
        if (node->Children[i]) Glow(S, FrameProject(node->Children[i]->Pivot));
}
