// Editor-view drawing of world and added objects: the display buffer with
// the editing aids of the current mode (back-face edges, bone wireframe,
// tagged-vertex markers, labels near the mouse, key-frame nodes, the kind-55
// sprite, the second sub-object's edges, tagged-face overlays and the dashed
// outline of the object under the quick pick).
#include "frame/editor_view.h"
#include "scene/frame_state.h"

#include "anim/animation_time.h"
#include "edit/edit_state.h"
#include "edit/shaping_tool.h"
#include "frame/editor_placement.h"
#include "frame/fog_layers.h"
#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "frame/frame_resources.h"
#include "gui/fonte.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "scene/edit_selection.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Draws one world object (do_aff_wo) or one added object (do_aff_woadded) in the editor, each from
// its display buffer, with the aids that the selection modes ask for. Both load the object's world
// matrix into Render first, and the line and marker helpers rely on it or on the Calc positions
// that Calculate refreshes. Line buffers are built on first use and kept on the mesh in VB and
// VB2, while the overlay of tagged faces is built and deleted within one call. Render is shared by
// all of them, so settings changed for one aid affect the next draw unless they are put back.
const float nodescolors[24][3] = {
    {0, 1, 0.5f},   {0, 1, 1},       {0, 0, 1},       {0, 0, 0.75f},   {0, 0, 0.5f},     {1, 0, 0},
    {0.75f, 0, 0},  {0.5f, 0, 0},    {1, 0.5f, 0},    {0, 1, 0},       {0, 0.5f, 0},     {0, 0.75f, 0},
    {1, 0, 1},      {1, 0, 0.5f},    {1, 1, 1},       {1, 0.5f, 1},    {0.5f, 1, 0.5f},  {1, 1, 0.5f},
    {1, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 1}, {0.5f, 1, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.8f, 0.8f, 0.8f},
};

namespace {

// The same number serves world and added objects; TOGGLE_ADDED tells which list it refers to.
int FocusIndex(const WOX &s) { return s.firstSelectedWorldObject; }

// Gives 0 for an index outside the table, so it can be asked about the focus even when nothing is
// selected.
int KeyCount(const WOX &s, int n) { return n >= 0 && n < WOX_MAX_OBJECTS ? s.WorldObjectKeyCount[n] : 0; }

// A line buffer: six vertices per listed face (edges 0-1, 1-2, 2-0) at the
// rest positions, in buffer objects; nVerticesToDraw is the count drawn.
CVertexBuffer *NewLineBuffer(CObject3D *o, const std::vector<int> &faces, const std::vector<CRGBA> &colours) {
    // Allocated here and handed to the caller, which stores it on the mesh.
    CVertexBuffer *vb = new CVertexBuffer;
    vb->flags = 0x200003;
    const int n = (int)faces.size();
    // Room is made for every face of the mesh, and for one when it has none, whatever the length
    // of the list. With 10 faces and 4 listed, 60 vertices are reserved and 24 drawn.
    vb->Init(6 * (o->nFaces > 0 ? o->nFaces : 1), 3);
    vb->LockVertices();
    for (int k = 0; k < n; k++) {
        const CFace &f = o->Faces[faces[k]];
        const int idx[6] = {f.i0, f.i1, f.i1, f.i2, f.i2, f.i0};
        for (int j = 0; j < 6; j++) {
            const int v = idx[j];
            // A corner index outside the mesh is put at the origin instead of reading past the
            // vertices.
            const CVector p = v >= 0 && v < o->nVertices ? o->Vertices[v].Stok : CVector{0, 0, 0};
            vb->SetVertex(6 * k + j, p);
            vb->SetColor(6 * k + j, colours[k].r, colours[k].g, colours[k].b, 1.0f);
        }
    }
    // The one triangle reserved in the index buffer is filled with a degenerate 0, 0, 0, so no
    // index is left undefined.
    vb->SetIndices(0, 0, 0, 0);
    vb->UnlockVertices();
    vb->UnlockIndices();
    vb->nVerticesToDraw = 6 * n;
    return vb;
}

// Draws a line buffer with the plain colour effect through the current
// world, view and projection matrices; the renderer's buffer and effect are
// put back.
void DrawLines(CVertexBuffer *vb) {
    C3DAPI &r = Render;
    // Remembered because the caller may be in the middle of drawing with its own buffer and
    // effect.
    CVertexBuffer *savedVB = r.currentVertexBuffer, *savedFX = r.currentEffect;
    CVertexBuffer *fx = &effect_hll_diffuse_nomap;
    fx->setMatrixWorldViewProj("MODEL");
    r.SetEffect(fx);
    r.linesMode = 1;
    r.SetVertexBuffer(vb);
    if (vb->nVerticesToDraw > 0) r.DrawVertexBuffer();
    // Line mode belongs to the shared renderer; left at 1, it would still be set when the object's
    // own triangles are drawn.
    r.linesMode = 0;
    r.SetVertexBuffer(savedVB);
    r.SetEffect(savedFX);
}

// The small blue square over each tagged vertex ahead of the viewer.
void TaggedVertexMarkers(CObject3D *o) {
    C3DAPI &r = Render;
    const float H = (float)r.windowHeight;
    for (int i = 0; i < o->nVertices; i++) {
        if (o->Vertices[i].Tag == 0) continue;
        CVector v = FrameViewSpace(o->Vertices[i].Calc);
        // A vertex at or behind the viewer has no meaningful projection and gets no marker.
        if (!(v.z > 0.0f)) continue;
        const CVector p = FrameProjectView(v);
        // Only the depth is taken from this point, 0.1 nearer to the viewer, so that the surface
        // the vertex lies on does not hide the square; x and y come from the true position.
        v.z -= 0.1f;
        const CVector q = FrameProjectView(v);
        if (!Finite(p) || !Finite(q)) continue;
        // The side is 1/180 of the window height and the corner is shifted by half of that: a
        // height of 1080 gives a 6 pixel square centred on the vertex.
        r.QuadZ(q.z, 0.0f, p.x - H / 360.0f, p.y - H / 360.0f, H * 0.0055555557f, H * 0.0055555557f, 0, 0, 1, 1, 0,
                0, 1);
    }
}

void BoneWireframe(CObject3D *o) {
    if (!o->VB2) {
        std::vector<int> faces;
        std::vector<CRGBA> colours;
        for (int f = 0; f < o->nFaces; f++) {
            const CFace &F = o->Faces[f];
            // A corner index outside the mesh counts as bone 0, so the colour lookup does not read
            // past the vertices.
            auto bone = [&](int v) { return v >= 0 && v < o->nVertices ? (int)o->Vertices[v].Bones[0] : 0; };
            const float *c = nodescolors[BoneColourIndex(bone(F.i0), bone(F.i1), bone(F.i2))];
            faces.push_back(f);
            colours.push_back(CRGBA{c[0], c[1], c[2], 1.0f});
        }
        // Built only while VB2 is null; later frames draw the stored lines and colours again.
        o->VB2 = NewLineBuffer(o, faces, colours);
    }
    DrawLines(o->VB2);
}

void Labels(CObject3D *o) {
    C3DAPI &r = Render;
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    r.SetTexture(1023);
    // Sized for the whole mesh because VerticesNearMouse writes without a limit of its own and may
    // accept every vertex.
    std::vector<int> near((size_t)(o->nVertices > 0 ? o->nVertices : 1));
    const int count = VerticesNearMouse(o, (float)xMouse, (float)yMouse, near.data());
    // With more than 24 vertices in reach none is labelled, as the texts would cover each other.
    // The return comes before blending and depth are changed, so nothing has to be put back for
    // them.
    if (count > 24) return;
    r.SetParams(RS_BLEND, BLEND_ON);
    r.SetParams(RS_DEPTH, DEPTH_OFF);
    for (int k = 0; k < count; k++) {
        const int i = near[k];
        const CVector p = FrameProjectNoWorld(o->Vertices[i].Calc);
        char text[32];
        VertexLabel(text, sizeof text, i, o->Vertices[i].Bones[0]);
        Rfont.AffString2(p.x, p.y, text, 0.25f, 1, 1, 1);
    }
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.SetParams(RS_DEPTH, DEPTH_ON);
}

void Kind55Sprite(CObject3D *o, const CMatrix &M) {
    if (o->nFaces <= 0) return;
    CVector v{0, 0, 0};
    for (int f = 0; f < o->nFaces; f++) v += o->Faces[f].Norm;
    // The sum of the face normals is turned round; dividing by the count does not affect the
    // direction, which Normalise brings to length 1.
    v = v * (-1.0f / (float)o->nFaces);
    v.Normalise();
    // The sprite sits one unit from the object's origin along that direction, carried by the
    // object's placement.
    const CVector P = FrameProjectNoWorld(v * M);
    if (!Finite(P)) return;
    C3DAPI &r = Render;
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    r.SetParams(RS_BLEND, BLEND_ON);
    r.SetParams(RS_DEPTH, DEPTH_OFF);
    r.SetTexture(1022);
    // The 30 x 30 quad is centred on the projected point: P at (400, 300) covers 385 to 415 across
    // and 285 to 315 down.
    r.QuadZ(P.z, 0.0f, P.x - 15, P.y - 15, 30, 30, 0, 0, 1, 1, 1, 0, 0);
    r.SetParams(RS_BLEND, BLEND_OFF);
    r.SetParams(RS_DEPTH, DEPTH_ON);
}

}  // namespace

CVertexBuffer *WorldDisplayBuffer(WOX &s, int n) { return n >= 0 && n < WOX_MAX_OBJECTS ? s.WorldBuffers[n] : nullptr; }
CVertexBuffer *AddedDisplayBuffer(WOX &s, int n) { return n >= 0 && n < WOX_MAX_OBJECTS ? s.AddedVB[n] : nullptr; }

// Each scene has a bit mask of its visible groups. A mask of 5 shows groups 0 and 2 and hides 1
// and 3. An object whose group is outside 0 to 3 is shown in every scene, and a scene number
// outside 0 to 3 uses the mask of scene 0.
bool GroupShown(const WOX &s, const CObject3D *o) {
    const int g = o->Group;
    if (g < 0 || g > 3) return true;
    const int id = s.SceneID >= 0 && s.SceneID < 4 ? s.SceneID : 0;
    return (s.SceneIDGroups[id] & (1 << g)) != 0;
}

// Takes the integer mean of the three bones and clamps it to the 24 entries of nodescolors: bones
// 2, 3 and 5 give 10 / 3 = 3, and three times bone 30 gives 23.
int BoneColourIndex(int b0, int b1, int b2) {
    const int i = (b0 + b1 + b2) / 3;
    return i < 0 ? 0 : (i > 23 ? 23 : i);
}

// Compares each face normal with the view direction d and stores the outcome in Tag3. NormCalc
// must be up to date, so Calculate comes first. For an object with Env set the test is reversed,
// matching the reversed culling in do_aff_wo. A face exactly edge-on (dot 0) is not marked.
int MarkBackFaces(CObject3D *o, CVector d) {
    int n = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const float dot = o->Faces[f].NormCalc.x * d.x + o->Faces[f].NormCalc.y * d.y + o->Faces[f].NormCalc.z * d.z;
        const bool away = o->Env != 0 ? dot > 0.0f : dot < 0.0f;
        o->Faces[f].Tag3 = away ? 1 : 0;
        n += away ? 1 : 0;
    }
    return n;
}

// Measures the distance as |dx| + |dy|: an offset of (30, 15) gives 45 and is taken, (30, 20)
// gives 50 and is not. The array out needs room for nVertices entries.
int VerticesNearMouse(CObject3D *o, float mx, float my, int *out) {
    int count = 0;
    for (int i = 0; i < o->nVertices; i++) {
        const CVector p = FrameProjectNoWorld(o->Vertices[i].Calc);
        if (!Finite(p)) continue;
        if (std::fabs(p.x - mx) + std::fabs(p.y - my) < 50.0f) out[count++] = i;
    }
    return count;
}

// Vertex 12 on bone 3 reads "12/3"; a text longer than the buffer is cut and still terminated.
void VertexLabel(char *buf, int size, int vertex, int bone) { snprintf(buf, (size_t)size, "%d/%d", vertex, bone); }

void DrawEdgesObj(CObject3D *o) { DrawEdgesObj(o, 0, 0, 0); }

void DrawEdgesObj(CObject3D *o, float r, float g, float b) {
    if (!o) return;
    // One direction, from the camera to its target, serves every face, so perspective across the
    // object is not considered.
    const CVector d = Target - Camera;
    o->Calculate();
    MarkBackFaces(o, d);
    // The choice of faces and the colour are fixed when the buffer is built. While VB exists, new
    // Tag3 marks and other values of r, g and b do not alter the lines.
    if (!o->VB) {
        std::vector<int> faces;
        std::vector<CRGBA> colours;
        for (int f = 0; f < o->nFaces; f++)
            if (o->Faces[f].Tag3 == 1) {
                faces.push_back(f);
                colours.push_back(CRGBA{r, g, b, 1.0f});
            }
        o->VB = NewLineBuffer(o, faces, colours);
    }
    DrawLines(o->VB);
}

// Lays a half-transparent yellow over the faces with Tag2 set. It loads no world matrix and uses
// rest positions, so the object's matrix must already be in the renderer.
void drawSelectedFaces(CObject3D *o) {
    if (!o) return;
    int count = 0;
    for (int f = 0; f < o->nFaces; f++) count += o->Faces[f].Tag2 != 0 ? 1 : 0;
    if (count == 0) return;
    C3DAPI &r = Render;
    CVertexBuffer *vb = new CVertexBuffer;
    vb->flags = 0x200003;
    vb->Init(3 * count, 3 * count);
    vb->LockVertices();
    int t = 0;
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        if (F.Tag2 == 0) continue;
        const int idx[3] = {F.i0, F.i1, F.i2};
        for (int j = 0; j < 3; j++) {
            const int v = idx[j];
            vb->SetVertex(3 * t + j, v >= 0 && v < o->nVertices ? o->Vertices[v].Stok : CVector{0, 0, 0});
            vb->SetColor(3 * t + j, 1, 1, 0, 0.6f);
        }
        // t counts tagged faces, not mesh faces, so the buffer has no gaps: tagged faces 4 and 9
        // fill vertices 0 to 2 and 3 to 5.
        vb->SetIndices(t, 3 * t, 3 * t + 1, 3 * t + 2);
        t++;
    }
    vb->UnlockVertices();
    vb->UnlockIndices();
    r.SetParams(RS_BLEND, BLEND_ON);
    r.SetTexture(1023);
    // The overlay lies exactly on the object's own faces; the offset keeps the two from fighting
    // over the same depth.
    r.SetParams(RS_POLYGON_OFFSET, 8);
    CVertexBuffer *saved = r.currentVertexBuffer;
    r.SetVertexBuffer(vb);
    r.DrawVertexBuffer();
    // The buffer is deleted below: the renderer must not keep pointing at it.
    r.SetVertexBuffer(saved == vb ? nullptr : saved);
    r.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    r.SetParams(RS_BLEND, BLEND_OFF);
    vb->Release();
    delete vb;
}

void do_aff_wo(int n, float, float, float, float) {
    WOX &s = Scene;
    C3DAPI &r = Render;
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= s.nbObjects) return;
    CObject3D *o = s.objects[n];
    if (!o) return;
    // Kinds 666 and 667 are drawn whatever groups the scene shows.
    if (o->Env != 666 && o->Env != 667 && !GroupShown(s, o)) return;
    if (s.WorldVisible[n] == 0) return;
    const int focus = FocusIndex(s);
    const bool focused = n == focus && TOGGLE_ADDED == 0;
    const bool tool = TOGGLE_GREEN || SPRAY_MANIA || MAPPEREDIT_MANIA;

    r.SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    const CMatrix M = Placement(o->Rot, o->Coo);
    // Loaded before any aid is drawn, because the line buffers hold rest positions and depend on
    // this matrix.
    r.LoadWorldMatrix(M);
    r.SetParams(RS_LIGHTING, LIGHTING_OFF);
    r.SetParams(RS_BLEND, BLEND_ON);
    o->Calculate();

    // This condition and the one for BoneWireframe exclude each other: an object with keys shows
    // its bone colours, unless an editing tool is on, and then it shows plain edges like an object
    // without keys.
    if (focused && (s.FaceSelectMode || s.VertexSelectMode) && (tool || s.WorldObjectKeyCount[n] <= 0))
        DrawEdgesObj(o, 0, 0, 0);
    if (focused) {
        r.SetParams(RS_STAGE0, STAGE_OFF);
        if (!tool && KeyCount(s, focus) > 0) BoneWireframe(o);
        if (s.VertexSelectMode) {
            r.SetTexture(1023);
            r.SetParams(RS_CULL, CULL_FRONT_CW);
            TaggedVertexMarkers(o);
        }
        r.SetParams(RS_STAGE0, STAGE_ON);
    }
    if (o->Env == 55) Kind55Sprite(o, M);
    r.SetParams(RS_CULL, o->Env != 0 ? CULL_FRONT_CCW : CULL_FRONT_CW);
    CVertexBuffer *vb = WorldDisplayBuffer(s, n);
    if (vb) {
        r.SetParams(RS_DEPTH, DEPTH_ON);
        r.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
        // The buffer carries its own copy of the camera position, so it is refreshed before each
        // draw.
        vb->CameraCopy = Camera;
        r.SetVertexBuffer(vb);
        r.DrawVertexBuffer();
        if (n == TMPSELWO && STATE_TOGGLE_ADDED == 0) DrawCircle(o);
    }
    r.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    if (WhereIsItTheMouse() == 1 && KeyCount(s, focus) > 0) Labels(o);
    if (focused && s.WorldObjectKeyCount[n] > 0) {
        r.SetParams(RS_LIGHTING, LIGHTING_OFF);
        r.SetParams(RS_DEPTH, DEPTH_OFF);
        // The key count can exceed the node buffers kept per object, so the loop stops at
        // WOX_MAX_NODES.
        const int k = s.WorldObjectKeyCount[n] < (int)WOX_MAX_NODES ? (int)s.WorldObjectKeyCount[n] : (int)WOX_MAX_NODES;
        for (int i = 0; i < k; i++) DrawSingleNode(s.NodeBuffers[n][i], o->Radius);
        r.SetParams(RS_DEPTH, DEPTH_ON);
        r.SetParams(RS_BLEND, BLEND_ON);
    }
    if (o->ShowSecondChild && o->ShadowProxy) {
        r.SetParams(RS_DEPTH, DEPTH_OFF);
        r.SetParams(RS_BLEND, BLEND_OFF);
        r.SetParams(RS_POLYGON_OFFSET, 8);
        if (n == focus) DrawEdgesObj(o->ShadowProxy, 0, 0, 1);
        else DrawEdgesObj(o->ShadowProxy, 0, 0, 0);
        r.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    }
}

void do_aff_woadded(int n, float, float, float, float) {
    WOX &s = Scene;
    C3DAPI &r = Render;
    if (n < 0 || n >= WOX_MAX_OBJECTS || n >= s.nbAddedObjects) return;
    CObject3D *o = s.addedObjects[n];
    if (!o) return;
    if (!GroupShown(s, o)) return;
    // The visibility flag matters only in full rendering; otherwise a hidden added object can
    // still be seen and edited.
    if (s.FullRendering == 1 && s.AddedVisible[n] == 0) return;

    r.SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    // During animation, mode 512 takes the matrix already stored in World; in other cases it is
    // built from Rot and Coo.
    const CMatrix M = (ANIM && o->MatrixMode == 512) ? o->World : Placement(o->Rot, o->Coo);
    r.LoadWorldMatrix(M);
    r.SetParams(RS_LIGHTING, LIGHTING_OFF);
    r.SetParams(RS_BLEND, BLEND_ON);
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    if (n == FocusIndex(s) && TOGGLE_ADDED == 1) {
        r.SetParams(RS_STAGE0, STAGE_OFF);
        // This call also runs Calculate, which the markers below need for their Calc positions;
        // the condition covers vertex mode, so the order must stay.
        if (s.FaceSelectMode || s.VertexSelectMode) DrawEdgesObj(o, 0, 0, 0);
        if (s.VertexSelectMode) {
            r.SetTexture(1023);
            TaggedVertexMarkers(o);
        }
        r.SetParams(RS_STAGE0, STAGE_ON);
    }
    CVertexBuffer *vb = AddedDisplayBuffer(s, n);
    if (!vb) return;
    if (o->EnvMapping) {
        r.SetAmbient(0, 0, 0);
        r.SetFixedContextParameters(0, envmapping_shadow_misc);
    }
    const int src = o->Shared;
    // Shared names the added object whose mesh this one reuses; a negative number means it has its
    // own.
    const bool instance = src >= 0 && src < s.nbAddedObjects && src < WOX_MAX_OBJECTS;
    if (instance && TAG_DONTDRAWIMP == 0) {
        CVertexBuffer *sb = AddedDisplayBuffer(s, src);
        r.SetParams(RS_BLEND, BLEND_OFF);
        r.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        if (sb) {
            // The source's buffer is drawn under this object's world matrix, so the shared mesh
            // appears at the instance's place. The instance's own buffer follows on top, with
            // blending and the alpha test on.
            sb->CameraCopy = Camera;
            r.SetVertexBuffer(sb);
            r.DrawVertexBuffer();
        }
        r.SetParams(RS_BLEND, BLEND_ON);
    }
    r.SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    r.SetParams(RS_ALPHA_TEST, 16);
    r.SetParams(RS_DEPTH, DEPTH_ON);
    r.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    vb->CameraCopy = Camera;
    r.SetVertexBuffer(vb);
    r.DrawVertexBuffer();
    r.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    // Clears the environment-mapping parameters, which would otherwise stay set for the next
    // object.
    r.SetFixedContextParameters(0, nullptr);
    if (n == TMPSELWO && STATE_TOGGLE_ADDED == 1) {
        if (o->Shared < 0) {
            DrawCircle(o);
        } else if (instance && s.addedObjects[src]) {
            // An instance is outlined through a temporary copy of the source, so that the
            // instance's position and rotation can be applied without moving the source itself.
            // The copy belongs to this block, which frees its contents and then deletes it.
            CObject3D *copy = s.addedObjects[src]->Duplicate2();
            if (copy) {
                copy->Coo = o->Coo;
                copy->Rot = o->Rot;
                DrawCircle(copy);
                copy->Free();
                delete copy;
            }
        }
    }
}

void do_aff_sel_wo(int, float, float, float, float) {}
void do_aff_sel_wo2(int, float, float, float, float) {}
void do_aff_sel_wo_select(int, float, float, float, float) {}
void do_aff_sel_woadded(int, float, float, float, float) {}
void do_aff_sel_woadded_select(int, float, float, float, float) {}

// Draws nothing; its one effect is the culling mode, set only when no shape is being selected and
// the object exists and its group is shown.
void do_aff_sel_woadded2(int n, float, float, float, float) {
    if (SELECTSHAPE > 0) return;
    WOX &s = Scene;
    if (n < 0 || n >= s.nbAddedObjects || n >= WOX_MAX_OBJECTS || !s.addedObjects[n]) return;
    if (!GroupShown(s, s.addedObjects[n])) return;
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
}
