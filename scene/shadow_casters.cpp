// What the shadow maps of the scene's lights are drawn from: the sphere test
// of an object against the map being drawn, the clones and skinned world
// objects drawn with the depth effects (and their twins drawn from the
// camera with the shadow-map tests), and the caster walk of the sun's map
// and of a scene light's four maps: static and morphing added objects,
// clones, skinned world objects, the secondary scenes' casters, then the
// light group's world objects once a dynamic caster made the map needed.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/secondary_scene.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

CObject3D *Added(WOX *w, int n) { return n >= 0 && n < Count(w->nbAddedObjects) ? w->addedObjects[n] : nullptr; }

// The object whose morph keys an added object uses.
CObject3D *KeySource(WOX *w, int n) {
    CObject3D *o = Added(w, n);
    if (!o) return nullptr;
    CObject3D *s = o->Shared >= 0 ? Added(w, o->Shared) : nullptr;
    return s ? s : o;
}

int KeyCount(WOX *w, int n) {
    CObject3D *k = KeySource(w, n);
    return k ? k->nKeys : 0;
}

void Draw(C3DAPIBASE *api, CVertexBuffer *E, CVertexBuffer *vb) {
    if (!E || !vb) return;
    api->SetEffect(E);
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
    api->SetEffect(nullptr);
}

// A morphing buffer drawn with E at the clone's keys.
void DrawMorphAt(C3DAPIBASE *api, CVertexBuffer *E, CVertexBuffer *vb, int k1, int k2, float t) {
    if (!E || !vb) return;
    vb->morphKeyA = k1;
    vb->morphKeyB = k2;
    vb->morphFactor = t;
    E->setFloat("Interpolant", t);
    E->morphKeyA = k1;
    E->morphKeyB = k2;
    E->setMatrixWorld("WORLD");
    Draw(api, E, vb);
}

// The skeleton's palette as the clone carries it (the shorter of the two
// tables is copied).
void CopyPalette(CTree *T, const CloneRecord &c) {
    if (!T || !T->Root || !T->Palette || !c.Palette) return;
    int count = 0;
    T->GetNbEntries(T->Root, &count);
    for (int i = 0; i < count && i < T->nMatrices; i++) T->Palette[i] = c.Palette[i];
}

// Clone drawing shared by the caster and the receiver forms.
template <bool Caster>
int ClonesInto(WOX *w, int L, WOX *main) {
    C3DAPIBASE *api = Renderer(w);
    if (!api || !w->ClonesActive || !api->openglReady) return 0;
    if (!main) main = w;
    CVertexBuffer *plain = Caster ? w->SHADOWZBUFFER : w->SHADOWMAPPING;
    CVertexBuffer *morph = Caster ? w->SHADOWZBUFFER_MORPH : w->SHADOWMAPPING_MORPH;
    int count = 0;
    for (int k = 0; k < CloneCount(w); k++) {
        const CloneRecord &c = w->Clones[k];
        if (c.Object < 0) continue;
        api->LoadWorldMatrix(c.Matrix);
        CVector p = Centre(c);
        if (Caster && c.ContainingWorldObject >= 0)
            if (CObject3D *h = World(main, c.ContainingWorldObject)) h->PVSStep = 1;
        const int o = c.Object;
        auto seen = [&](CObject3D *src) { return !Caster || w->OcclusionShadowMap(p, src->Radius); };
        // Kind 0: a skinned world object. A source without a skeleton has
        // nothing to pose and is skipped.
        if (c.CloneKind == 0) {
            CObject3D *src = World(w, o);
            CTree *T = src ? w->skeletons[o] : nullptr;
            if (src && T && seen(src)) {
                if (c.OwnPalette) {
                    CopyPalette(T, c);
                    CMatrix id;
                    id.Id();
                    api->LoadWorldMatrix(id);
                    if (Caster) w->WorldObjectTreeDrawingShadowMapping(-1, o, -1, p, 1, main);
                    else w->WorldObjectTreeDrawingShadowMappingStencil(-1, o, -1, p, 1, main);
                } else {
                    T->InterpolateKeys(c.Key1, c.Key2, c.Interpolant);
                    if (Caster) w->WorldObjectTreeDrawingShadowMapping(-1, o, -1, p, 0, main);
                    else w->WorldObjectTreeDrawingShadowMappingStencil(-1, o, -1, p, 0, main);
                }
                count++;
            }
        }
        // Kinds 1 and 3: morphing world and added objects.
        if (c.CloneKind == 1 || c.CloneKind == 3) {
            CObject3D *src = c.CloneKind == 1 ? World(w, o) : Added(w, o);
            if (src && seen(src)) {
                DrawMorphAt(api, morph, c.CloneKind == 1 ? w->WorldBuffers[o] : w->AddedVB[o], c.Key1, c.Key2,
                            c.Interpolant);
                if (Caster) w->ShadowMapDirty = 1;
                count++;
            }
        }
        // Kind 2: a static added object that casts shadows.
        if (c.CloneKind == 2 && c.Shadow == 1) {
            CObject3D *src = Added(w, o);
            if (!src || !seen(src)) continue;
            if (!Caster) {
                int l[3] = {-1, -1, -1};
                if (main->UseStoredLights) {
                    CObject3D *h = World(main, c.ContainingWorldObject);
                    for (int s = 0; s < 3; s++) l[s] = h ? h->Lights[s] : src->AddedLights[s];
                } else {
                    w->LightSort(nullptr, p, c.ContainingWorldObject, &l[0], &l[1], &l[2], main);
                }
                if (!(l[0] == L || (main->UseStoredLights > 0 && l[1] == L))) continue;
                api->LoadWorldMatrix(c.Matrix);
            }
            if (plain) plain->setMatrixWorld("WORLD");
            Draw(api, plain, w->AddedVB[o]);
            if (Caster) w->ShadowMapDirty = 1;
            count++;
        }
    }
    if (Caster) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    return count;
}

// Skinned world object n drawn with E; the palette is placed by the world
// matrix unless the clone brought its own (flag 1) or the tree is linked to
// a ragdoll (whose palette is placed by its bodies).
int TreeInto(WOX *w, int n, int flag, CVertexBuffer *E, bool caster) {
    C3DAPIBASE *api = Renderer(w);
    CObject3D *o = World(w, n);
    CTree *T = o ? w->skeletons[n] : nullptr;
    if (!api || !T || !T->Root) return 0;
    int N = 0;
    T->GetNbEntries(T->Root, &N);
    CMatrix M;
    M.Id();
    // A ragdoll's palette comes from its bodies, in the world already.
    if (flag == 0 && T->Link < 0) {
        T->MatrixPalette();
        M = api->worldMatrix;
    }
    if (caster) api->SetParams(RS_CULL, o->Env > 0 ? CULL_FRONT_CCW : CULL_FRONT_CW);
    else api->SetParams(RS_CULL, CULL_FRONT_CCW);
    if (E) {
        // The palette carries the placement: the skinned effects do not
        // apply "WORLD" after it.
        E->setMatrixWorld("WORLD");
        for (int b = 0; b < N && b < T->nMatrices && T->Palette; b++)
            E->setMatrixArrayElement("PALETTE", b, T->Palette[b] * M);
        Draw(api, E, w->WorldBuffers[n]);
    }
    // Both twins leave the scene's front faces for the draws that follow.
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    if (caster) w->ShadowMapDirty = 1;
    return 1;
}

bool Shown(WOX *main, const CObject3D *o) {
    const CObject3D *h = World(main, o->ContainingWorld);
    return o->ContainingWorld < 0 || (h && h->Visible);
}

// Whether light L reaches added object o (of scene owner) through slot s.
bool LightMatch(WOX *main, WOX *owner, CObject3D *o, const CVector &c, int L, int s) {
    if (main->UseStoredLights) {
        int l[3];
        ShadowAddedLights(main, owner, o, c, l);
        return s >= 0 && s < 3 && l[s] == L;
    }
    int a = -1, b = -1, d = -1;
    owner->LightSort(o, c, o->ContainingWorld, &a, &b, &d, main);
    return a == L;
}

}  // namespace

void ShadowAddedLights(WOX *main, WOX *owner, CObject3D *o, const CVector &pos, int *l) {
    if (main->UseStoredLights) {
        const CObject3D *h = World(main, o->ContainingWorld);
        for (int k = 0; k < 3; k++) l[k] = h ? h->Lights[k] : o->AddedLights[k];
        if ((o->Attribut & 3) == 2 && o->ShadowDrawn) l[0] = -666;
    } else {
        owner->LightSort(o, pos, o->ContainingWorld, &l[0], &l[1], &l[2], main);
    }
}

void WOX::SetShadowMapEye(const CVector &origin, const CVector &direction, float slope, float range) {
    ShadowOrigin = origin;
    ShadowDirection = direction;
    ShadowDirection.Normalise();
    ShadowMapSlope = slope;
    ShadowLightRange = range;
}

void WOX::ShareShadowMapSlope(const WOX &main) { ShadowMapSlope = main.ShadowMapSlope; }

bool WOX::OcclusionShadowMap(CVector &c, float r) {
    const CVector d = c - ShadowOrigin;
    if (!(d.x * ShadowDirection.x + d.y * ShadowDirection.y + d.z * ShadowDirection.z >= -r)) return false;
    return InViewPyramid(c, r, ShadowMapSlope);
}

bool WOX::InViewPyramid(const CVector &c, float r, float s) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return false;
    const float *V = MatrixElements(api->viewMatrix);
    const float x = c.x * V[0] + c.y * V[4] + c.z * V[8] + V[12];
    const float y = c.x * V[1] + c.y * V[5] + c.z * V[9] + V[13];
    const float z = c.x * V[2] + c.y * V[6] + c.z * V[10] + V[14];
    if (!(z >= -r)) return false;
    if (z <= r) return true;
    if (!((x + r) / z >= -s)) return false;
    return (x - r) / z <= s && (y + r) / z >= -s && (y - r) / z <= s;
}

bool WOX::ClonesStencilBufferShadowMapping(int light, WOX *main) { return ClonesInto<true>(this, light, main) > 0; }

int WOX::ClonesStencilBufferShadowMappingStencil(int light, WOX *main) {
    ClonesInto<false>(this, light, main);
    return 0;
}

int WOX::WorldObjectTreeDrawingShadowMapping(int, int n, int, CVector, int flag, WOX *) {
    return TreeInto(this, n, flag, SHADOWZBUFFER_TREE, true);
}

int WOX::WorldObjectTreeDrawingShadowMappingStencil(int, int n, int, CVector, int flag, WOX *) {
    return TreeInto(this, n, flag, SHADOWMAPPING_TREE, false);
}

void DrawShadowCaster(WOX *w, C3DAPIBASE *api, WOX *owner, int j, CObject3D *o, bool morph) {
    api->LoadWorldMatrix(o->World);
    CVertexBuffer *vb = owner->AddedVB[j];
    CVertexBuffer *E = morph ? w->SHADOWZBUFFER_MORPH : w->SHADOWZBUFFER;
    if (morph) {
        owner->SetMorph(j);
        if (E && vb) {
            E->setFloat("Interpolant", vb->morphFactor);
            E->morphKeyA = vb->morphKeyA;
            E->morphKeyB = vb->morphKeyB;
        }
    }
    if (E) E->setMatrixWorld("WORLD");
    Draw(api, E, vb);
    w->ShadowMapDirty = 1;
}

int ShadowCasterWalk(WOX *w, wolight *G, int L, int s, const CMatrix &V, int mapIndex) {
    C3DAPIBASE *api = Renderer(w);
    if (!api) return 0;
    const bool sun = mapIndex < 0;
    int drawn = 0;
    auto castPlain = [&](WOX *owner, int j, CObject3D *o, bool morph) {
        DrawShadowCaster(w, api, owner, j, o, morph);
        drawn = 1;
    };
    // 1 and 2: static, then morphing added objects.
    const int na = Count(w->nbAddedObjects);
    for (int pass = 0; pass < 2; pass++)
        for (int j = 0; j < na; j++) {
            CObject3D *o = w->addedObjects[j];
            if (!o) continue;
            const bool morph = KeyCount(w, j) > 0;
            if (morph != (pass == 1)) continue;
            if (!w->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8) || !w->AddedLightActive[j]) continue;
            if (!Shown(w, o) && !(sun && !morph && o->Radius > 32.0f)) continue;
            CVector c = o->World.getTranslation();
            if (!w->OcclusionShadowMap(c, o->Radius)) continue;
            if (!LightMatch(w, w, o, c, L, s)) continue;
            if (!w->OcclusionShadows(c, V)) continue;
            castPlain(w, j, o, morph);
        }
    // 3 and 4: clones.
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    if (w->ClonesStencilBufferShadowMapping(L, w)) {
        w->ShadowMapDirty = 1;
        drawn = 1;
    }
    // 5: skinned world objects drawn in this frame.
    auto treeRule = [&](int container, int l1) { return sun ? (container < 0 || l1 == -666) : (container >= 0 && l1 == L); };
    const int nw = Count(w->nbObjects);
    for (int k = 0; k < nw; k++) {
        CObject3D *o = w->objects[k];
        if (!o || o->ShadowDrawn != 1 || !w->WorldVisible[k]) continue;
        int l1 = -1, l2 = -1, l3 = -1;
        const CVector pos = o->World.getTranslation();
        w->LightSort(nullptr, pos, o->ContainingWorld, &l1, &l2, &l3, w);
        api->LoadWorldMatrix(o->World);
        if (!treeRule(o->ContainingWorld, l1)) continue;
        if (w->WorldObjectTreeDrawingShadowMapping(-1, k, -1, pos, 0, w)) {
            w->ShadowMapDirty = 1;
            drawn = 1;
        }
    }
    // 6: the secondary scenes' casters, placed by their records and lit by
    // this scene's lights.
    if (!w->IsSecondaryScene) {
        for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
            SecondaryScene *R = e->data;
            if (!R || !R->scene || R->scene == w) continue;
            WOX *W = R->scene;
            W->ShadowLightDirection = w->ShadowLightDirection;
            W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
            ShadowBindContainers(api, R);
            popDataClones(R);
            // The secondary scene's own sphere tests take this map's field.
            W->ShareShadowMapSlope(*w);
            if (W->ClonesStencilBufferShadowMapping(L, w)) {
                w->ShadowMapDirty = 1;
                drawn = 1;
            }
            for (int k = 0; k < Count(W->nbObjects); k++) {
                CObject3D *o = W->objects[k];
                if (!o || R->TreeDrawn[k] != 1 || !R->WorldMatrices[k]) continue;
                o->ContainingWorld = R->WorldContainer[k];
                o->World = *R->WorldMatrices[k];
                const CVector pos = o->World.getTranslation();
                int l1 = -1, l2 = -1, l3 = -1;
                w->LightSort(nullptr, pos, o->ContainingWorld, &l1, &l2, &l3, w);
                api->LoadWorldMatrix(o->World);
                if (!treeRule(o->ContainingWorld, l1)) continue;
                if (W->WorldObjectTreeDrawingShadowMapping(-1, k, -1, pos, 0, w)) {
                    w->ShadowMapDirty = 1;
                    drawn = 1;
                }
            }
            for (int j = 0; j < Count(W->nbAddedObjects); j++) {
                CObject3D *o = W->addedObjects[j];
                if (!o) continue;
                o->ContainingWorld = R->AddedContainer[j];
                o->Visible = R->AddedShown[j];
                if (!W->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8)) continue;
                if (!Shown(w, o)) continue;
                if (R->AddedMatrices[j]) o->World = *R->AddedMatrices[j];
                CVector c = o->World.getTranslation();
                if (!w->OcclusionShadowMap(c, o->Radius)) continue;
                if (!LightMatch(w, W, o, c, L, s)) continue;
                if (!w->OcclusionShadows(c, V)) continue;
                api->LoadWorldMatrix(o->World);
                W->SetMorph(j);
                const bool morph = KeyCount(W, j) > 0;
                CVertexBuffer *vb = W->AddedVB[j];
                CVertexBuffer *E = morph ? w->SHADOWZBUFFER_MORPH : w->SHADOWZBUFFER;
                if (E && vb) {
                    if (morph) {
                        E->setFloat("Interpolant", vb->morphFactor);
                        E->morphKeyA = vb->morphKeyA;
                        E->morphKeyB = vb->morphKeyB;
                    }
                    E->setMatrixWorld("WORLD");
                    Draw(api, E, vb);
                }
                w->ShadowMapDirty = 1;
                drawn = 1;
            }
            ShadowRestoreContainers(w);
        }
    }
    // 7.
    if (sun) api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    // 8: the group's world objects, only into a map that a dynamic caster
    // made necessary.
    if (drawn && G) {
        for (CElement<int> *e = G->objects.First; e; e = e->next) {
            const int n = e->data;
            CObject3D *o = World(w, n);
            if (!o || !o->Visible) continue;
            CVertexBuffer *vb = nullptr;
            if (w->WorldSmoothing[n] == 1) {
                if (w->WaterEffect && o->Reflect > 0) continue;
                vb = w->WorldBuffers[n];
            } else {
                vb = ShadowMapWorldBuffer(w, n);
            }
            if (!sun && mapIndex < 4) w->ShadowMapFourtyDirty[mapIndex] = 1;
            CVertexBuffer *E = w->SHADOWZBUFFER;
            if (E) E->setMatrix("WORLD", o->World);
            api->LoadWorldMatrix(o->World);
            api->SetEffect(E);
            api->SetEffectContext(nullptr);
            if (E && vb) {
                api->SetVertexBuffer(vb);
                api->DrawVertexBuffer();
            }
            api->SetEffect(nullptr);
            if (sun) w->ShadowMapDirty = 1;
        }
    }
    return drawn;
}
