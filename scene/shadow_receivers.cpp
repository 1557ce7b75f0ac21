// The stencil receiver passes of shadow-map method 1 and of the dynamic
// lights: after a light's maps are drawn, the receivers are drawn once more
// from the camera with the shadow-map compare effects (which keep only the
// fragments a map finds shadowed and write no colour) in stencil write mode,
// so that the stencil holds 1 wherever a receiver lies in the light's
// shadow. The light's additive pass that follows is kept to the pixels left
// at 0.
//   - the sun's pass, at the end of the sun's map of the whole-scene pass;
//   - MainSingleShadowMappingStencil, after a scene light's four maps;
//   - SingleShadowMappingStencil, after a dynamic point light's four maps or
//     a spot light's map, whose receivers are those in the camera's view and
//     within reach of the light;
//   - DynamicReceiverPhase, the receivers of a script's directional light
//     (the second half of SingleShadowMappingGeneric).
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// A secondary scene made ready for a receiver pass of `main`: the light
// direction and the scene's placement copied in, its containers bound and
// its clones' data restored. Returns its scene.
WOX *ShadowSecondaryStart(C3DAPIBASE *api, WOX *main, SecondaryScene *R) {
    WOX *W = R->scene;
    W->ShadowLightDirection = main->ShadowLightDirection;
    W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
    ShadowBindContainers(api, R);
    popDataClones(R);
    return W;
}

// World object k of the secondary scene placed as its tree was last drawn;
// false when it has no object, no drawn tree or no matrix.
bool ShadowSecondaryPlace(SecondaryScene *R, int k) {
    CObject3D *o = R->scene->objects[k];
    if (!o || R->TreeDrawn[k] != 1 || !R->WorldMatrices[k]) return false;
    o->ContainingWorld = R->WorldContainer[k];
    o->World = *R->WorldMatrices[k];
    return true;
}

// No container, or a container of `main` that is visible.
bool Shown(WOX *main, const CObject3D *o) {
    if (o->ContainingWorld < 0) return true;
    const CObject3D *h = World(main, o->ContainingWorld);
    return h && h->Visible;
}

// Whether light L reaches added object o (of `owner`) through slot s, as
// the casters of the whole-scene maps take it.
bool LightMatch(WOX *main, WOX *owner, CObject3D *o, const CVector &c, int L, int s) {
    int l[3] = {-1, -1, -1};
    ShadowAddedLights(main, owner, o, c, l);
    if (main->UseStoredLights) return s >= 0 && s < 3 && l[s] == L;
    return l[0] == L;
}

// Added object j of `owner` drawn with the main scene's compare effects.
void DrawAddedReceiver(WOX *main, WOX *owner, C3DAPIBASE *api, int j) {
    CObject3D *o = owner->addedObjects[j];
    api->LoadWorldMatrix(o->World);
    owner->SetMorph(j);
    CVertexBuffer *vb = owner->AddedVB[j];
    const bool morph = AddedKeyCount(owner, j) > 0;
    CVertexBuffer *E = morph ? main->SHADOWMAPPING_MORPH : main->SHADOWMAPPING;
    if (E && vb) {
        if (morph) {
            E->setFloat("Interpolant", vb->morphFactor);
            E->morphKeyA = vb->morphKeyA;
            E->morphKeyB = vb->morphKeyB;
        }
        E->setMatrixWorld("WORLD");
        api->SetEffect(E);
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    }
    api->SetEffect(nullptr);
}

// World object n drawn with the plain compare effect: its draw buffer when
// it has no lightmap, else its shadow buffer; with polygon offset `offset`
// (for the shadow buffer only with `lightmappedOnly`).
void DrawWorldReceiver(WOX *w, C3DAPIBASE *api, int n, int offset, bool lightmappedOnly) {
    CObject3D *o = w->objects[n];
    CVertexBuffer *E = w->SHADOWMAPPING;
    if (E) E->setMatrix("WORLD", o->World);
    api->SetEffect(E);
    api->SetEffectContext(nullptr);
    CVertexBuffer *vb = ShadowMapWorldBuffer(w, n);
    const bool shift = offset && !(lightmappedOnly && w->WorldSmoothing[n] == 1);
    if (shift) api->SetParams(RS_POLYGON_OFFSET, offset);
    if (E && vb) {
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    }
    if (shift) api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetEffect(nullptr);
}

// Stencil write mode marking 1 where a fragment survives, front faces by
// the scene's culling, depth on; "VIEWPROJ" of the camera on the three
// compare effects.
void MarkStates(WOX *w, C3DAPIBASE *api) {
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetParams(RS_TARGET, PASS_STENCIL);
    api->SetParams(RS_STENCIL, STENCIL_SET_ONE);
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
}

void CameraOnCompareEffects(WOX *w) {
    for (CVertexBuffer *e : {w->SHADOWMAPPING, w->SHADOWMAPPING_MORPH, w->SHADOWMAPPING_TREE})
        if (e) e->setMatrixViewProj("VIEWPROJ");
}

void BindFourMaps(WOX *w, C3DAPIBASE *api) {
    const int T = w->ShadowMapTexture;
    api->SetTexture(T);
    api->SetTexture2(T - 1);
    api->SetTexture3(T - 2);
    api->SetTexture4(T - 3);
}

// The receiver pass of the whole-scene maps: the sun's (L = -666) or a
// scene light's four.
void SceneReceivers(WOX *w, C3DAPIBASE *api, wolight *G, int L, int s) {
    const bool sun = L == -666;
    if (sun) {
        api->SetTexture(w->ShadowMapTexture);
        if (!w->StencilCleared) api->ClearStencilBuffer();
        w->StencilCleared = 1;
        MarkStates(w, api);
    } else {
        api->SetEffectContext(nullptr);
        BindFourMaps(w, api);
        api->ClearStencilBuffer();
        MarkStates(w, api);
        api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    }
    CameraOnCompareEffects(w);
    // The light group's world objects.
    if (G)
        for (CElement<int> *e = G->objects.First; e; e = e->next) {
            CObject3D *o = World(w, e->data);
            if (o && o->Visible) DrawWorldReceiver(w, api, e->data, 2, true);
        }
    // Added objects.
    if (sun) api->SetParams(RS_POLYGON_OFFSET, 4);
    for (int j = 0; j < Count(w->nbAddedObjects); j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o || !w->AddedVisible[j] || !o->ShadowCaster || !w->AddedLightActive[j] || !Shown(w, o)) continue;
        if (!LightMatch(w, w, o, o->World.getTranslation(), L, s)) continue;
        DrawAddedReceiver(w, w, api, j);
    }
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    w->ClonesStencilBufferShadowMappingStencil(L, w);
    // Skinned world objects drawn in this frame.
    auto treeRule = [&](int container, int l1) { return sun ? (container < 0 || l1 == -666) : (container >= 0 && l1 == L); };
    for (int k = 0; k < Count(w->nbObjects); k++) {
        CObject3D *o = w->objects[k];
        if (!o || o->ShadowDrawn != 1 || !w->WorldVisible[k]) continue;
        const CVector pos = o->World.getTranslation();
        int l1 = -1, l2 = -1, l3 = -1;
        w->LightSort(nullptr, pos, o->ContainingWorld, &l1, &l2, &l3, w);
        api->LoadWorldMatrix(o->World);
        if (treeRule(o->ContainingWorld, l1)) w->WorldObjectTreeDrawingShadowMappingStencil(-1, k, -1, pos, 0, w);
    }
    // Secondary scenes.
    if (!w->IsSecondaryScene) {
        for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
            SecondaryScene *R = e->data;
            if (!R || !R->scene || R->scene == w) continue;
            WOX *W = ShadowSecondaryStart(api, w, R);
            W->ClonesStencilBufferShadowMappingStencil(L, w);
            for (int k = 0; k < Count(W->nbObjects); k++) {
                CObject3D *o = W->objects[k];
                if (!ShadowSecondaryPlace(R, k)) continue;
                const CVector pos = o->World.getTranslation();
                int l1 = -1, l2 = -1, l3 = -1;
                w->LightSort(nullptr, pos, o->ContainingWorld, &l1, &l2, &l3, w);
                api->LoadWorldMatrix(o->World);
                if (treeRule(o->ContainingWorld, l1)) W->WorldObjectTreeDrawingShadowMappingStencil(-1, k, -1, pos, 0, w);
            }
            for (int j = 0; j < Count(W->nbAddedObjects); j++) {
                CObject3D *o = W->addedObjects[j];
                if (!o) continue;
                o->ContainingWorld = R->AddedContainer[j];
                o->Visible = R->AddedShown[j];
                if (!W->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8) || !Shown(w, o)) continue;
                if (R->AddedMatrices[j]) o->World = *R->AddedMatrices[j];
                const CVector c = o->World.getTranslation();
                if (!LightMatch(w, W, o, c, L, s) || !w->OcclusionShadows(c, w->SavedView)) continue;
                DrawAddedReceiver(w, W, api, j);
            }
            ShadowRestoreContainers(w);
        }
    }
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
}

}  // namespace

void ShadowSunReceivers(WOX *w, wolight *G, int s) {
    C3DAPIBASE *api = Renderer(w);
    if (api) SceneReceivers(w, api, G, -666, s);
}

int WOX::MainSingleShadowMappingStencil(int s, CMatrix &view, wolight *group, int light, CVector &direction, int) {
    C3DAPIBASE *api = Renderer(this);
    if (!UsableLight(api, light)) return 0;
    SavedView = view;
    ShadowLightDirection = direction;
    SceneReceivers(this, api, group, light, s);
    return 0;
}

void DynamicReceivers(WOX *w, int light, bool directional) {
    C3DAPIBASE *api = Renderer(w);
    if (!api || light < 0 || light >= RENDER_MAX_LIGHTS) return;
    const CVector P = api->lights[light].position;
    const float range = api->lights[light].range;
    auto reach = [&](const CVector &c, float r) {
        const float d = (c - P).Norme();
        return d < r + 4.0f || d < range;
    };
    // The renderer's tables as the pass found them, given back after each
    // secondary scene.
    CTextureAPIContainer *textures = api->textureContainer[0], *lightmaps = api->lightmapContainer[0];
    CList<CLightmap> *lightmapList = api->lightmapList;
    auto restore = [&]() {
        api->SetTextureContainer(textures);
        api->SetLightmapContainer(lightmaps);
        if (lightmapList) api->lightmapList = lightmapList;
    };
    CameraOnCompareEffects(w);
    if (!directional) api->SetParams(RS_POLYGON_OFFSET, 4);
    // World objects marked by the light's walks, and for a point or spot
    // light by the caller's light pass, which marks the rooms within the
    // light's reach in their in-range flag.
    for (int k = 0; k < Count(w->nbObjects); k++) {
        CObject3D *o = w->objects[k];
        if (!o || !(o->PVSStep || (!directional && o->InRange)) || w->skeletons[k] || !o->Visible) continue;
        DrawWorldReceiver(w, api, k, directional ? 2 : 0, false);
    }
    // Added objects: the maps' sphere test taken through the camera's view,
    // within reach and near the camera. For a point or spot light the test
    // behind the eye plane of the light's last map is left out: a point
    // light's last map looks along one of its four directions, and would
    // leave every receiver on the other side of the light without its
    // shadow.
    for (int j = 0; j < Count(w->nbAddedObjects); j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o || !w->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8) || !w->AddedLightActive[j] ||
            !Shown(w, o))
            continue;
        CVector c = o->World.getTranslation();
        const bool seen = directional ? w->OcclusionShadowMap(c, o->Radius) : w->InViewPyramid(c, o->Radius, 1.0f);
        if (!seen || !reach(c, o->Radius) || !w->OcclusionShadows(c, w->SavedView)) continue;
        o->PVSStep = 1;
        DrawAddedReceiver(w, w, api, j);
    }
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    w->ClonesStencilBufferShadowMappingStencil(light, w);
    // Skinned world objects drawn in this frame.
    for (int k = 0; k < Count(w->nbObjects); k++) {
        CObject3D *o = w->objects[k];
        if (!o || o->ShadowDrawn != 1 || (!directional && !w->WorldVisible[k])) continue;
        const CVector c = o->World.getTranslation();
        if (!reach(c, o->Radius)) continue;
        int first = -1, second = -1, third = -1;
        w->LightSort(nullptr, c, o->ContainingWorld, &first, &second, &third, w);
        if (directional) {
            if (w->SHADOWMAPPING) w->SHADOWMAPPING->setMatrix("WORLD", o->World);
        }
        api->LoadWorldMatrix(o->World);
        if (o->ContainingWorld >= 0 && first == light) w->WorldObjectTreeDrawingShadowMappingStencil(-1, k, -1, c, 0, w);
    }
    // Secondary scenes.
    if (!w->IsSecondaryScene) {
        for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
            SecondaryScene *R = e->data;
            if (!R || !R->scene || R->scene == w) continue;
            WOX *W = ShadowSecondaryStart(api, w, R);
            W->ClonesStencilBufferShadowMappingStencil(light, w);
            for (int k = 0; k < Count(W->nbObjects); k++) {
                CObject3D *o = W->objects[k];
                if (!ShadowSecondaryPlace(R, k)) continue;
                const CVector c = o->World.getTranslation();
                if (!reach(c, o->Radius)) continue;
                int first = -1, second = -1, third = -1;
                w->LightSort(nullptr, c, o->ContainingWorld, &first, &second, &third, w);
                api->LoadWorldMatrix(o->World);
                if (o->ContainingWorld >= 0 && first == light)
                    W->WorldObjectTreeDrawingShadowMappingStencil(-1, k, -1, c, 0, w);
            }
            for (int j = 0; j < Count(W->nbAddedObjects); j++) {
                CObject3D *o = W->addedObjects[j];
                if (!o) continue;
                o->ContainingWorld = R->AddedContainer[j];
                o->Visible = R->AddedShown[j];
                if (!W->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8) || !Shown(w, o)) continue;
                if (R->AddedMatrices[j]) o->World = *R->AddedMatrices[j];
                const CVector c = o->World.getTranslation();
                if (!reach(c, o->Radius) || !w->OcclusionShadows(c, w->SavedView)) continue;
                DrawAddedReceiver(w, W, api, j);
            }
            restore();
        }
    }
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
}

int WOX::SingleShadowMappingStencil(CMatrix &camera, int light, CVector &direction, int) {
    C3DAPIBASE *api = Renderer(this);
    if (!api || light < 0 || light >= RENDER_MAX_LIGHTS) return 0;
    SavedView = camera;
    ShadowLightDirection = direction;
    api->SetEffectContext(nullptr);
    BindFourMaps(this, api);
    if (!StencilCleared) api->ClearStencilBuffer();
    StencilCleared = 1;
    MarkStates(this, api);
    DynamicReceivers(this, light, false);
    return 0;
}

void DynamicReceiverPhase(WOX *w, int light) {
    C3DAPIBASE *api = Renderer(w);
    if (!api) return;
    api->ClearStencilBuffer();
    w->StencilCleared = 1;
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetTexture(w->ShadowMapTexture);
    MarkStates(w, api);
    DynamicReceivers(w, light, true);
}
