// The script-driven draw of the selection (builtins/builtins_draw.h): one
// submission loads DA_mat as the world matrix, runs DA_shader, then draws
// the selected buffer with the selected script effect. Clones of a
// secondary scene are drawn with that scene's containers, which the
// renderer gets back afterwards; a skinned world object gets its buffers
// the first time it is drawn.
#include "builtins/builtins_draw.h"

#include "gui/text3d.h"
#include "mesh/object3d.h"
#include "procedural/metaballs.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/secondary_scene.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "builtins/builtins_effects.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_secondary.h"
#include "builtins/builtins_volumes.h"
#include "script/script_types.h"

#include <algorithm>

namespace {

// Stream-flag words of the skinned buffers and of their shadow-volume
// buffer.
const unsigned kSkinnedWord = 0x808D, kSkinnedEdgesWord = 0x900D;

// Draws running now: one started from inside the function of another draws
// too, down to SCRIPT_DRAW_NESTING.
int drawDepth = 0;

CVertexBuffer *Entry(CVertexBuffer *const *table, int n) {
    return n >= 0 && n < WOX_MAX_OBJECTS ? table[n] : nullptr;
}

// One submission of buffer b (nothing for an empty buffer). The effect is
// looked up after the function ran: the function may have emptied the slot.
void Submit(CVertexBuffer *b) {
    if (!b) return;
    Render.LoadWorldMatrix(DA_mat);
    if (DA_shader) DA_shader->intExecute(nullptr, nullptr);
    CVertexBuffer *e = SelectedEffect();
    if (!e) return;
    Render.SetEffect(e);
    Render.SetVertexBuffer(b);
    Render.DrawVertexBuffer();
    Render.SetEffect(nullptr);
}

// The leading 3 x triangles indices of a shadow-volume buffer, then all of
// them again.
void SubmitFaces(CVertexBuffer *b) {
    if (!b) return;
    b->nIndicesToDraw = 3 * b->nEdgeTriangles;
    Submit(b);
    b->nIndicesToDraw = b->nIndices;
}

void SetMorph(CVertexBuffer *b, const CloneRecord &c) {
    if (!b) return;
    b->morphKeyA = c.Key1;
    b->morphKeyB = c.Key2;
    b->morphFactor = c.Interpolant;
}

// Clone DA_wo of scene cs.
void DrawClone(WOX *cs) {
    if (DA_wo < 0 || DA_wo >= WOX_MAX_CLONES) return;
    const CloneRecord &c = cs->Clones[DA_wo];
    const int o = c.Object;
    const bool edges = DA_CloneEdgesWO != 0;
    CVertexBuffer *world = Entry(edges ? cs->WorldEdgeVB : cs->WorldBuffers, o);
    CVertexBuffer *added = Entry(edges ? cs->AddedEdgeVB : cs->AddedVB, o);
    switch ((int8_t)c.CloneKind) {
        case 0: {
            CTree *t = o >= 0 && o < WOX_MAX_OBJECTS ? cs->skeletons[o] : nullptr;
            if (t && t->Root) {
                t->InterpolateKeys(c.Key1, c.Key2, c.Interpolant);
                int n = 0;
                t->GetNbEntries(t->Root, &n);
                t->MatrixPalette();
                SendPalette(t->Palette, std::min(n, t->nMatrices));
            }
            Submit(world);
            break;
        }
        case 1:
            SetMorph(world, c);
            Submit(world);
            break;
        case 3:
            SetMorph(added, c);
            Submit(added);
            break;
        case 2:
            Submit(added);
            break;
        default:
            break;
    }
}

// The buffers of skinned world object wo, made once.
void MakeSkinnedBuffers(WOX *w, int wo) {
    CObject3D *obj = w->objects[wo];
    if (!obj || obj->nFaces <= 0) return;
    CVertexBuffer *vb = Render.CreateMultiGroupFrom(obj, kSkinnedWord);
    if (!vb) return;
    // The program of the lit world objects' effect.
    if (w->EFFECT_SCRIPT_BUMP2) vb->CloneVertexProgram(w->EFFECT_SCRIPT_BUMP2);
    w->WorldBuffers[wo] = vb;
    CVertexBuffer *edges = new CVertexBuffer();
    edges->SetAPI(&Render);
    edges->api = &Render;
    edges->CreateDegeneratedEdgesDynamicMerged(obj, kSkinnedEdgesWord);
    if (w->EFFECT_SCRIPT_SHADOWOBJTREE) edges->CloneVertexProgram(w->EFFECT_SCRIPT_SHADOWOBJTREE);
    FreeVB(w->WorldEdgeVB[wo]);
    w->WorldEdgeVB[wo] = edges;
}

void DrawSelection(WOX *w) {
    const int wo = DA_wo;
    if (DA_EdgesWOnos) {
        SubmitFaces(Entry(w->AddedEdgeVB, wo));
    } else if (DA_EdgesWO) {
        Submit(Entry(w->AddedEdgeVB, wo));
    } else if (DA_WorldWO) {
        if (wo < 0 || wo >= WOX_MAX_OBJECTS) return;
        // The plain buffer of a lightmapped object is its dynamic-lighting
        // copy; the main buffer stands in when there is none.
        CVertexBuffer *plain = w->WorldDynamicVB[wo] ? w->WorldDynamicVB[wo] : w->WorldBuffers[wo];
        Submit(w->WorldSmoothing[wo] != 0 ? w->WorldBuffers[wo] : plain);
    } else if (DA_TreeWO) {
        if (wo < 0 || wo >= WOX_MAX_OBJECTS) return;
        const CTree *t = w->skeletons[wo];
        if (!t || t->Active != 1) return;
        if (!w->WorldBuffers[wo]) MakeSkinnedBuffers(w, wo);
        // The palette went to the effect with the pose built-ins.
        Submit(w->WorldBuffers[wo]);
    } else {
        switch (wo) {
            case DA_METABALLS:
                if (META.VBBuilt) Submit(&META.VB);
                break;
            case DA_TEXT3D:
                Submit(VB_3DTEXT);
                break;
            case DA_TEXT3D_EDGES:
                Submit(VB_3DTEXTEDGES);
                break;
            case DA_TEXT3D_FACES:
                SubmitFaces(VB_3DTEXTEDGES);
                break;
            case DA_VOLUME:
                Submit(VB_VOLUM);
                break;
            default:
                Submit(Entry(w->AddedVB, wo));
                break;
        }
    }
}

}  // namespace

int script_draw_added_draw(Variable *) {
    if (drawDepth >= SCRIPT_DRAW_NESTING || !SelectedEffect()) return 0;
    WOX *w = SceneInUse();
    Render.SetEffectContext(nullptr);
    drawDepth++;
    int result = 0;
    if (DA_CloneWO || DA_CloneEdgesWO) {
        SecondaryScene *r = nullptr;
        WOX *cs = w;
        if (DA_CloneSecondary >= 0) {
            r = SecondaryLoaded(DA_CloneSecondary);
            if (!r || !r->scene) result = -1;
            else {
                popDataClones(r);
                SecondarySwitchRenderer(r);
                cs = r->scene;
            }
        }
        if (result == 0) DrawClone(cs);
        if (r) SecondarySwitchRendererBack();
    } else {
        DrawSelection(w);
    }
    drawDepth--;
    return result;
}

int script_draw_added_drawshd(Variable *params) {
    SceneInUse()->DrawAddedShadowVolume(DA_wo, params[0].int_value, DA_mat);
    return 0;
}
