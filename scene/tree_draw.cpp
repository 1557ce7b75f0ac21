// Drawing of a skinned world object: a world object whose active skeleton
// tree (CTree) moves its vertices. Its buffer carries bone indices and
// weights; the vertex program takes the bone matrices as the array
// parameter "PALETTE". One step of a lighting pass, or the object's stencil
// shadow volume; the skinned twin of the key-morph draw.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/morph_draw.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

using namespace morph_draw;

// Draws one skinned object for one step of a lighting pass, and returns 1 only when its shadow
// volume went to the hook. After the checks it settles three things used by the later steps: the
// bone palette with its base matrix B, the lights L1 to L3 of the place, and the light effect E.
// The mode then picks the work: -1 draws one light, other nonzero values take the shadow volume,
// and 0 follows scene->LightPass. Each exit after the first state change puts RS_DEPTH back to
// DEPTH_ON, and the light steps switch their polygon offset off again.
int WOX::WorldObjectTreeDrawing(int light, int n, int c, CVector p, int mode, int keepPalette, WOX *scene) {
    if (!scene) scene = this;
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= nbObjects || n >= WOX_MAX_OBJECTS || !objects[n]) return 0;
    CObject3D *obj = objects[n];
    // 1. Beyond the far distance: neither drawn nor shadowed.
    if ((p - CameraEye).Norme() > scene->ZFar) return 0;
    // 2.
    api->SetParams(RS_CULL, InverseCulling == 1 ? CULL_FRONT_CW : CULL_FRONT_CCW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    // 3.
    CTree *T = skeletons[n];
    if (!T || T->Active != 1 || !T->Root) {
        api->SetParams(RS_DEPTH, DEPTH_ON);
        return 0;
    }
    // 4. The bones and their base matrix.
    int count = 0;
    // The entry count is written through the pointer and later limits the bones that upload sends.
    T->GetNbEntries(T->Root, &count);
    CMatrix B;
    // B stays the identity when keepPalette is nonzero or the skeleton is linked, so upload then
    // sends the palette matrices unchanged.
    B.Id();
    // A skeleton driven by a ragdoll (Link 0 or more) has its palette from
    // the bodies, which are in the world already.
    if (keepPalette == 0 && T->Link < 0) {
        T->MatrixPalette();
        B = api->worldMatrix;
    }
    // 5.
    CVertexBuffer *vb = WorldBuffers[n];
    // 6. The lights of the place.
    int L1 = -666, L2 = -1, L3 = -1;
    // These defaults hold when c is negative: the place counts as exterior, and L1 keeps -666, the
    // value that the steps below turn into a sun slot through PutSun.
    bool exterior = true;
    if (c >= 0) {
        CObject3D *holder = c < scene->nbObjects && c < WOX_MAX_OBJECTS ? scene->objects[c] : nullptr;
        // A c outside the object table gives no holder, and the place then counts as interior.
        exterior = holder && holder->Env == 2;
        LightSort(nullptr, p, c, &L1, &L2, &L3, scene);
    }
    // 7. The light effect.
    CVertexBuffer *R2 = EFFECT_SCRIPT_BUMP2;
    // The object's own effect replaces the shared one only when the shared one is of the matching
    // kind; otherwise E stays R2. With R2 null, E is null and the light steps draw nothing.
    CVertexBuffer *E = R2;
    if (R2 && (R2 == EFFECT_SCRIPT_BUMP2_ONE || R2 == EFFECT_SCRIPT_BUMP2_ONE_SOFT) &&
        obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_ONE])
        E = obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_ONE];
    else if (R2 && (R2 == EFFECT_SCRIPT_BUMP2_FOURTY || R2 == EFFECT_SCRIPT_BUMP2_FOURTY_SOFT) &&
             obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY])
        E = obj->Effects[SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
    else if (R2 && R2 == EFFECT_SCRIPT_BUMP2_BASIC && obj->Effects[SHADER_CONTEXT_LIGHT])
        E = obj->Effects[SHADER_CONTEXT_LIGHT];
    if (E) {
        E->setVector("Camera", CameraEye);
        // The multiplier is about 1/255, so a SkeletonFactor of 255 arrives as 1.0 and 51 as 0.2.
        E->setFloat("Factor", (float)obj->SkeletonFactor * 0.003921569f);
    }
    // 8.
    int S = api->nLights;
    if (!vb) {
        api->SetParams(RS_DEPTH, DEPTH_ON);
        return 0;
    }
    const CMatrix R = api->reflectionMatrix;
    // 9. The bones on an effect. The palette carries the placement (the
    // skinned effects do not apply "WORLD" after it).
    auto upload = [&](CVertexBuffer *e) {
        if (!e) return;
        // Three limits apply together: the tree's entry count, nMatrices, and a palette that
        // exists. With 40 entries but 30 matrices, only bones 0 to 29 are sent.
        for (int i = 0; i < count && i < T->nMatrices && T->Palette; i++)
            e->setMatrixArrayElement("PALETTE", i, T->Palette[i] * B);
        e->setMatrixViewProj("VIEWPROJ");
        e->setMatrixWorld("WORLD");
        e->setMatrix("REFLEC", R);
    };
    auto drawVB = [&]() {
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    };
    auto endEffect = [&]() {
        api->SetEffect(nullptr);
        api->SetEffectContext(nullptr);
    };

    // 10. One light alone.
    if (mode == -1) {
        api->SetParams(RS_POLYGON_OFFSET, 6);
        if (E && LightSlot(light)) {
            api->SetEffect(E);
            upload(E);
            SetLightRange(E, api, light);
            drawVB();
        }
        endEffect();
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
        api->SetParams(RS_DEPTH, DEPTH_ON);
        return 0;
    }

    // 11. The stencil shadow volume.
    if (mode != 0) {
        // K stays -1 unless the requested light is one that reaches this object: the sun outside,
        // the first sorted light, or the second or third when stored lights are in use.
        int K = -1;
        if (light == -666 && exterior) {
            K = PutSun(this, api, p, true, 0.0f, 5000.0f);
        } else if (light == L1 || (scene->UseStoredLights && (light == L2 || light == L3))) {
            K = light;
        }
        int slot = -1;
        // Mode 2 takes the requested light without asking whether it is among L1 to L3; only -666
        // goes through K, to become a real slot. Mode 1 relies on K alone.
        if (mode == 2) slot = light == -666 ? K : light;
        else if (mode == 1) slot = K;
        if (!LightSlot(slot)) {
            api->SetParams(RS_DEPTH, DEPTH_ON);
            return 0;
        }
        CVector L = api->lights[slot].position;
        CVertexBuffer *edge = WorldEdgeVB[n];
        if (scene->ShadowsMethod == 0) {
            api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
            if (scene->ConeVolumes && edge) {
                // The axis runs from the light to the object's centre, which is its position plus
                // OptimalRadius.
                CVector axis = (p + obj->OptimalRadius) - L;
                CVector eye = CameraEye;
                CVector l = L;
                if (SceneConicHook && !SceneConicHook(l, axis, eye, obj->OptimalRadiusValue))
                    edge->nIndicesToDraw = 3 * edge->nEdgeTriangles;
            }
        }
        const bool drawn = SceneTreeShadowVolumeHook != nullptr;
        if (drawn) SceneTreeShadowVolumeHook(this, n, p, L, obj->Radius + ShadowVolumeLength);
        // The cone test may have cut the count to the edge triangles alone, for example 600
        // indices for 200 triangles. The buffer is kept between calls, so the full count has to
        // come back here.
        if (edge) edge->nIndicesToDraw = edge->nIndices;
        api->SetParams(RS_DEPTH, DEPTH_ON);
        return drawn ? 1 : 0;
    }

    // 12. Mode 0, by the pass.
    const int pass = scene->LightPass;
    // Pass 0 draws the ambient step alone, while pass -1 draws it and then adds the lights in the
    // same call.
    if (pass == 0 || pass == -1) {
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
        CVertexBuffer *A = obj->Effects[SHADER_CONTEXT_AMBIENT] ? obj->Effects[SHADER_CONTEXT_AMBIENT]
                                                               : EFFECT_SCRIPT_BUMP2_AMB;
        if (A) {
            upload(A);
            const CRGBA &a = exterior ? scene->Ambient : scene->AmbientSecond;
            A->setVector("Ambient", MakeVector(a.r, a.g, a.b));
            api->SetEffect(A);
            drawVB();
        }
        endEffect();
    }
    if (pass == -1) {
        api->SetParams(RS_POLYGON_OFFSET, 6);
        if (E) {
            api->SetEffect(E);
            upload(E);
            int first = L1;
            if (L1 == -666) {
                // The sun's slot is set up here as in the single passes.
                first = exterior ? PutSun(this, api, p, true, 0.01f, 5000.0f) : -1;
            }
            if (LightSlot(first)) {
                CVector coef;
                // Inside, the coefficients follow the light's range. Outside, the sun coefficients
                // apply when L1 is the requested light, and the single-light ones otherwise.
                if (!exterior) coef = RangeCoefficients(api->lights[first].range);
                else if (L1 == light) coef = SunCoefficients();
                else coef = SingleLightCoefficients();
                SetLight(E, api, first, coef);
                drawVB();
            }
            for (int l : {L2, L3})
                if (LightSlot(l)) {
                    SetLightRange(E, api, l);
                    drawVB();
                }
        }
        endEffect();
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    } else if (pass >= 1 && pass <= 3) {
        api->SetParams(RS_POLYGON_OFFSET, 6);
        if (E) {
            api->SetEffect(E);
            upload(E);
            // A single pass draws only when its own sorted light is the requested one. Outside
            // with light and L1 both -666, pass 1 finds Lx equal to target, takes slot S from
            // PutSun and uses the sun coefficients. With light 5 equal to L2 alone, passes 1 and 3
            // draw nothing and pass 2 uses the range of light 5.
            int target = light;
            CVector targetCoef = SunCoefficients();
            if (exterior) {
                S = PutSun(this, api, p, true, 0.01f, 5000.0f);
                if (L1 == light) target = -666;
                else if (light >= 0) targetCoef = RangeCoefficients(LightSlot(light) ? api->lights[light].range : 0);
            }
            const int Lx = pass == 1 ? L1 : pass == 2 ? L2 : L3;
            const int slot = (pass == 1 && Lx == -666) ? S : Lx;
            if (Lx == target && LightSlot(slot)) {
                SetLight(E, api, slot, exterior ? targetCoef : RangeCoefficients(api->lights[slot].range));
                drawVB();
            }
        }
        endEffect();
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    }
    // 13.
    api->SetParams(RS_DEPTH, DEPTH_ON);
    return 0;
}
