// Small operations of the frame drawing: the key-morph pass over the world
// objects with morph keys (which the scene draw leaves out of its plain
// world-object stage), the wireframe of every world object's drawing copy,
// and the keyboard edit of the selected bone of the current skeleton.
#include "frame/frame_details.h"

#include "frame/editor_view.h"
#include "frame/frame_draw.h"
#include "mesh/object3d.h"
#include "platform/input.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "scene/skeleton.h"
#include "scene/frame_state.h"
#include "scene/wox.h"

void DrawUpdateFrameWorldKeyMorph() {
    WOX *w = ActualScene;
    if (!w) return;
    for (int i = 0; i < w->nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = w->objects[i];
        if (!o || o->nKeys <= 0) continue;
        CMatrix m;
        m.Id();
        m.RotationDegre(o->Rot);
        m.Translation(o->Coo);
        Render.LoadWorldMatrix(m);
        Render.SetParams(RS_CULL, o->Env == 0 ? CULL_FRONT_CW : CULL_FRONT_CCW);
        w->EFFECT_SCRIPT_MORPH = o->Env == 0 ? w->EFFECT_SCRIPT_MORPH_EMPTY : w->EFFECT_SCRIPT_MORPH_PLAIN;
        w->LightPass = -1;
        // Keys 0 and 0 at blend 0: the object is shown in its first key.
        w->DrawKeyMorph(-666, i, -1, o->Coo, 0, 0, 0.0f, 0, w->WorldBuffers[i], nullptr, o, &Scene);
    }
}

void show_details() {
    WOX &s = Scene;
    for (int i = 0; i < s.nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *m = s.WorldMeshes2[i];
        if (!m || m->nFaces <= 0 || !m->Faces) continue;
        CMatrix world;
        world.Id();
        world.RotationDegre(m->Rot);
        world.Translation(m->Coo);
        Render.LoadWorldMatrix(world);
        // The three edges of every face as separate segments.
        const int n = 6 * m->nFaces;
        CVertexBuffer *vb = new CVertexBuffer;
        vb->api = &Render;
        vb->flags = VB_POSITIONS | VB_COLORS;
        vb->Init(n, 3);
        vb->LockVertices();
        for (int f = 0; f < m->nFaces; f++) {
            const CFace &face = m->Faces[f];
            const int index[3] = {face.i0, face.i1, face.i2};
            const int corner[6] = {0, 1, 1, 2, 2, 0};
            for (int k = 0; k < 6; k++) {
                const int v = index[corner[k]];
                if (v >= 0 && v < m->nVertices && m->Vertices) vb->SetVertex(6 * f + k, m->Vertices[v].Stok);
            }
        }
        vb->UnlockVertices();
        CVertexBuffer *keptBuffer = Render.currentVertexBuffer;
        CVertexBuffer *keptEffect = Render.currentEffect;
        effect_hll_diffuse_nomap.setMatrixWorldViewProj("MODEL");
        Render.SetEffect(&effect_hll_diffuse_nomap);
        Render.linesMode = 1;
        vb->nVerticesToDraw = n;
        Render.SetVertexBuffer(vb);
        Render.DrawVertexBuffer();
        Render.linesMode = 0;
        Render.SetVertexBuffer(keptBuffer);
        Render.SetEffect(keptEffect);
        vb->Release();
        delete vb;
    }
}

void do_check_key_wotree() {
    WOX &s = Scene;
    const int n = s.firstSelectedWorldObject;
    if (n < 0 || n >= WOX_MAX_OBJECTS || SELECTED_PIVOT < 0) return;
    CTree *t = s.skeletons[n];
    if (!t || !t->Root) return;
    CNode *pivot = nullptr;
    t->GetNodeById(t->Root, &pivot, SELECTED_PIVOT);
    if (!pivot) return;
    // One step per press: Up and Down are consumed by the frame that uses
    // them.
    auto turn = [&](char lower, char upper, float &angle) {
        if (!TabKeys[(unsigned char)lower] && !TabKeys[(unsigned char)upper]) return;
        if (TabKeys[KEY_ARROW_UP]) {
            TabKeys[KEY_ARROW_UP] = 0;
            angle += 8.0f;
        }
        if (TabKeys[KEY_ARROW_DOWN]) {
            TabKeys[KEY_ARROW_DOWN] = 0;
            angle -= 8.0f;
        }
    };
    turn('x', 'X', pivot->Angles.x);
    turn('y', 'Y', pivot->Angles.y);
    turn('z', 'Z', pivot->Angles.z);
    // The page keys act every frame while held.
    if (TabKeys[KEY_PAGE_UP]) t->AddLengthBonesAfterNode(pivot, 0.05f);
    if (TabKeys[KEY_PAGE_DOWN]) t->AddLengthBonesAfterNode(pivot, -0.05f);
}

void ANIM_SELECTION() { Ts += 0.05f * LEVELEDIT_TIME_DT; }
