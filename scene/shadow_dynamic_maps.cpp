// The single-light shadow maps of the dynamic lights, drawn before a light
// is added over the finished scene:
//   - SingleShadowMappingFourty: map i of a point light's four 135-degree
//     maps along the corners of a tetrahedron, into the surface set of the
//     light's precision, cleared only when casters were drawn into it since;
//   - SingleShadowMappingFourtyGeneric: the same for the script's shadowing
//     draws, the set chosen by `details`, always cleared;
//   - SingleShadowMappingSpot: one 135-degree map along a spot's axis;
//   - SingleShadowMappingGeneric: the orthographic map of a script's
//     directional light, followed by its own stencil receiver phase.
// Casters come from one walk over the scene (added objects, morphing ones,
// world objects, clones, skinned world objects, secondary scenes) whose
// reach and marks differ by entry. A map stores in its colour the distance
// of each caster fragment to the light times "MULTI".x; (1, 1, 0) where
// nothing was drawn.
#include "scene/shadow_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/light_passes.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cmath>

namespace {

enum WalkKind {
    WALK_POINT,        // point and spot lights of the light passes
    WALK_GENERIC,      // point lights of the script's shadowing draws
    WALK_DIRECTIONAL,  // a script's directional light
};

// First surface of a set: by the light's precision, or by the script's
// `details` (-1: the set in use is kept).
int SurfaceOfPrecision(int precision) { return precision == 0 ? 8 : precision == 1 ? 12 : 16; }
int SurfaceOfDetails(const WOX *w, int details) {
    if (details == 0) return 16;
    if (details == 1) return 12;
    if (details == 2) return 8;
    const int k = w->ShadowMapTarget - RENDER_TARGET_SURFACE0;
    return k == 8 || k == 12 || k == 16 ? k : 16;
}

void SetSurfaceSet(WOX *w, int k0) {
    w->ShadowMapTarget = RENDER_TARGET_SURFACE0 + k0;
    w->ShadowMapTexture = -(k0 + 1);
}

void Draw(C3DAPIBASE *api, CVertexBuffer *E, CVertexBuffer *vb) {
    if (E && vb) {
        api->SetEffect(E);
        api->SetVertexBuffer(vb);
        api->DrawVertexBuffer();
    }
    api->SetEffect(nullptr);
}

// A world object drawn into the map with the plain depth effect: its draw
// buffer without a lightmap, else its shadow buffer.
void DrawWorldCaster(WOX *w, C3DAPIBASE *api, int k) {
    CObject3D *o = w->objects[k];
    CVertexBuffer *E = w->SHADOWZBUFFER;
    if (E) E->setMatrix("WORLD", o->World);
    api->SetEffect(E);
    api->SetEffectContext(nullptr);
    Draw(api, E, ShadowMapWorldBuffer(w, k));
    w->ShadowMapDirty = 1;
}

// The caster walk of one dynamic map; true when anything was drawn (or a
// morphing world object counted).
struct Walk {
    WOX *w;
    C3DAPIBASE *api;
    WalkKind kind;
    int light;
    CVector P;
    float range;
    bool drawn = false;

    bool Reach(const CVector &c, float r, float scale = 1.0f) const {
        const float d = (c - P).Norme() * scale;
        if (kind == WALK_POINT) {
            const float R = range * 0.5f;
            return d < r + R || d < R;
        }
        return d < r + 4.0f || d < range;
    }
    bool Near(const CVector &c) const { return w->OcclusionShadows(c, w->SavedView); }
    void Mark(int container) const {
        if (CObject3D *h = World(w, container)) h->PVSStep = 1;
    }
    // No container, or a visible one of the main scene (marked first by the
    // script's walks).
    bool Shown(CObject3D *o) const {
        if (o->ContainingWorld < 0) return true;
        if (kind != WALK_POINT) Mark(o->ContainingWorld);
        CObject3D *h = World(w, o->ContainingWorld);
        return h && h->Visible;
    }
    // Added object j of `owner` as a plain or morphing caster.
    void Caster(WOX *owner, int j, CObject3D *o) {
        DrawShadowCaster(w, api, owner, j, o, AddedKeyCount(owner, j) > 0);
        drawn = true;
    }
    bool Eligible(int j, CObject3D *o) {
        if (!w->AddedVisible[j] || !w->AddedLightActive[j] || (o->Attribut & 8)) return false;
        if (kind != WALK_POINT && !o->ShadowCaster) return false;
        return Shown(o);
    }
    bool Takes(CObject3D *o) {
        CVector c = o->World.getTranslation();
        return w->OcclusionShadowMap(c, o->Radius) && Reach(c, o->Radius) && Near(c);
    }
    void Added(int j) {
        CObject3D *o = w->addedObjects[j];
        if (!o || !Eligible(j, o) || !Takes(o)) return;
        o->PVSStep = 1;
        Caster(w, j, o);
    }
    void Run() {
        const int na = Count(w->nbAddedObjects), nw = Count(w->nbObjects);
        // Carrier mode: the light's own object alone.
        if (kind == WALK_POINT && w->LightOwnerAdded >= 0) {
            if (w->LightOwnerAdded < na) Added(w->LightOwnerAdded);
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
            return;
        }
        // Static, then morphing added objects (one pass for a directional
        // light).
        if (kind == WALK_DIRECTIONAL) {
            for (int j = 0; j < na; j++) Added(j);
        } else {
            for (int pass = 0; pass < 2; pass++)
                for (int j = 0; j < na; j++)
                    if ((AddedKeyCount(w, j) > 0) == (pass == 1)) Added(j);
        }
        // World objects as casters: within half the distance.
        if (kind == WALK_POINT) {
            for (int k = 0; k < nw; k++) {
                CObject3D *o = w->objects[k];
                if (!o || (w->WaterEffect && o->Reflect >= 1) || !w->WorldVisible[k]) continue;
                CVector c = o->World.getTranslation();
                if (!w->OcclusionShadowMap(c, o->Radius) || !Reach(c, o->Radius, 0.5f)) continue;
                api->LoadWorldMatrix(o->World);
                drawn = true;
                if (o->nKeys == 0) {
                    CVertexBuffer *E = w->SHADOWZBUFFER;
                    if (E) E->setMatrixWorld("WORLD");
                    Draw(api, E, w->WorldBuffers[k]);
                    w->ShadowMapDirty = 1;
                }
            }
        }
        api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
        if (w->ClonesStencilBufferShadowMapping(light, w)) drawn = true;
        // Skinned world objects drawn in this frame: those held by a room
        // whose nearest light is this one. The generic walk marks the rooms
        // of the main scene's, a directional light's walk those of the
        // secondary scenes'.
        auto tree = [&](WOX *owner, int k, CObject3D *o, bool mark) {
            const CVector c = o->World.getTranslation();
            if (!Reach(c, o->Radius)) return;
            if (mark && o->ContainingWorld >= 0) Mark(o->ContainingWorld);
            int first = -1, second = -1, third = -1;
            w->LightSort(nullptr, c, o->ContainingWorld, &first, &second, &third, w);
            api->LoadWorldMatrix(o->World);
            if (o->ContainingWorld >= 0 && first == light) {
                owner->WorldObjectTreeDrawingShadowMapping(-1, k, -1, c, 0, w);
                w->ShadowMapDirty = 1;
                drawn = true;
            }
        };
        for (int k = 0; k < nw; k++) {
            CObject3D *o = w->objects[k];
            if (o && o->ShadowDrawn == 1 && w->WorldVisible[k]) tree(w, k, o, kind == WALK_GENERIC);
        }
        if (w->IsSecondaryScene) return;
        // Secondary scenes, placed by their records; the renderer's tables
        // are given back as the walk found them.
        CTextureAPIContainer *textures = api->textureContainer[0], *lightmaps = api->lightmapContainer[0];
        CList<CLightmap> *lightmapList = api->lightmapList;
        for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
            SecondaryScene *R = e->data;
            if (!R || !R->scene || R->scene == w) continue;
            WOX *W = R->scene;
            W->ShadowLightDirection = w->ShadowLightDirection;
            W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
            W->ShareShadowMapSlope(*w);
            ShadowBindContainers(api, R);
            popDataClones(R);
            if (W->ClonesStencilBufferShadowMapping(light, w)) drawn = true;
            for (int k = 0; k < Count(W->nbObjects); k++) {
                CObject3D *o = W->objects[k];
                if (!o || R->TreeDrawn[k] != 1 || !R->WorldMatrices[k]) continue;
                o->ContainingWorld = R->WorldContainer[k];
                o->World = *R->WorldMatrices[k];
                tree(W, k, o, kind == WALK_DIRECTIONAL);
            }
            for (int j = 0; j < Count(W->nbAddedObjects); j++) {
                CObject3D *o = W->addedObjects[j];
                if (!o) continue;
                o->ContainingWorld = R->AddedContainer[j];
                o->Visible = R->AddedShown[j];
                if (!W->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8) || !Shown(o)) continue;
                if (R->AddedMatrices[j]) o->World = *R->AddedMatrices[j];
                if (!Takes(o)) continue;
                Caster(W, j, o);
            }
            api->SetTextureContainer(textures);
            api->SetLightmapContainer(lightmaps);
            if (lightmapList) api->lightmapList = lightmapList;
        }
    }
};

// Render target k with the map states; cleared when asked or when casters
// were drawn into the surface since its last clear (whichever map drew
// them), and at its first use.
void BeginMap(WOX *w, C3DAPIBASE *api, int k, bool clear) {
    api->SetEffectContext(nullptr);
    api->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + k);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    if (clear || w->ShadowSurfaceDirty[k]) {
        api->ClearVideoAndZBuffer(1, 1, 0);
        w->ShadowSurfaceDirty[k] = 0;
    }
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetViewport(0, 0, api->GetWidth(), api->GetHeight());
}

// The depth and compare effects' parameters of a perspective map whose
// view x projection is published as `ref`; with `publish` false in methods
// 2 and 3 the lighting effects are left to the caller.
void MapParameters(WOX *w, C3DAPIBASE *api, const CVector &P, const char *ref, int i, bool spot, bool publish) {
    Vector(w->SHADOWZBUFFER, "MULTI", VECTOR_MULTI);
    if (w->ShadowsMethod == 1) {
        for (CVertexBuffer *e : {w->SHADOWMAPPING, w->SHADOWZBUFFER_MORPH, w->SHADOWMAPPING_MORPH,
                                 w->SHADOWZBUFFER_TREE, w->SHADOWMAPPING_TREE})
            Vector(e, "MULTI", VECTOR_MULTI);
        for (CVertexBuffer *e : {w->SHADOWZBUFFER, w->SHADOWZBUFFER_MORPH, w->SHADOWZBUFFER_TREE})
            if (e) e->setMatrixViewProj("VIEWPROJ");
        for (CVertexBuffer *e : {w->SHADOWMAPPING, w->SHADOWMAPPING_MORPH, w->SHADOWMAPPING_TREE})
            ShadowMapRef(api, e, ref);
        for (CVertexBuffer *e : {w->SHADOWZBUFFER, w->SHADOWMAPPING, w->SHADOWZBUFFER_MORPH, w->SHADOWMAPPING_MORPH,
                                 w->SHADOWZBUFFER_TREE, w->SHADOWMAPPING_TREE})
            Vector(e, "LIGHTPOS", P);
        return;
    }
    for (CVertexBuffer *e : {w->SHADOWZBUFFER_MORPH, w->SHADOWZBUFFER_TREE}) Vector(e, "MULTI", VECTOR_MULTI);
    for (CVertexBuffer *e : {w->SHADOWZBUFFER, w->SHADOWZBUFFER_MORPH, w->SHADOWZBUFFER_TREE})
        if (e) e->setMatrixViewProj("VIEWPROJ");
    for (CVertexBuffer *e : {w->SHADOWZBUFFER, w->SHADOWZBUFFER_MORPH, w->SHADOWZBUFFER_TREE}) Vector(e, "LIGHTPOS", P);
    if (!publish) return;
    if (spot) w->AffectRefsEffectsSpot(P);
    else w->AffectRefsEffectsFourty(i, P);
}

// The world object holding the camera drawn into a map that received
// casters.
void CameraRoom(WOX *w, C3DAPIBASE *api) {
    const int k = w->WO_w_added(w->CameraEye);
    CObject3D *o = World(w, k);
    if (!o || (w->WaterEffect && o->Reflect >= 1) || !o->Visible) return;
    DrawWorldCaster(w, api, k);
}

// The end states every map leaves.
void EndMap(WOX *w, C3DAPIBASE *api) {
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
}

// One perspective map of renderer light `light` (point or spot).
int PerspectiveMap(WOX *w, int i, CMatrix &camera, int light, CVector &direction, int k0, WalkKind kind, bool spot,
                   bool publish) {
    C3DAPIBASE *api = Renderer(w);
    if (!api || light < 0 || light >= RENDER_MAX_LIGHTS) return 0;
    if (i < 0 || i > 3) i = 0;
    w->SavedView = camera;
    SetSurfaceSet(w, k0);
    w->ShadowLightDirection = direction;
    const int k = k0 + i;
    BeginMap(w, api, k, kind == WALK_GENERIC || w->DynamicMapsDrawn[i] == 1);
    w->DynamicMapsDrawn[i] = 0;
    api->SetParams(RS_CULL, w->InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    ShadowLightView(w, api, light, direction);
    const CVector P = w->ShadowOrigin;
    const char *ref = spot ? "REF" : i == 1 ? "REF2" : i == 2 ? "REF3" : i == 3 ? "REF4" : "REF1";
    MapParameters(w, api, P, ref, i, spot, publish);
    const int nw = Count(w->nbObjects);
    if (kind == WALK_GENERIC)
        for (int j = 0; j < nw; j++)
            if (w->objects[j]) w->objects[j]->PVSStep = 0;
    const int dirty = w->ShadowMapDirty;
    w->ShadowMapDirty = 0;
    Walk walk{w, api, kind, light, P, api->lights[light].range};
    walk.Run();
    if (walk.drawn) {
        w->DynamicMapsDrawn[i] = 1;
        if (kind == WALK_GENERIC) {
            // Every shown world object receives the shadow: all go into
            // the map, the camera's room marked first.
            if (CObject3D *o = World(w, w->WO_w_added(w->CameraEye))) o->PVSStep = 1;
            for (int j = 0; j < nw; j++)
                if (w->objects[j] && w->objects[j]->Visible) DrawWorldCaster(w, api, j);
        } else {
            CameraRoom(w, api);
        }
    }
    if (w->ShadowMapDirty) w->ShadowSurfaceDirty[k] = 1;
    w->ShadowMapDirty = w->ShadowMapDirty || dirty;
    EndMap(w, api);
    return walk.drawn ? 1 : 0;
}

}  // namespace

void ShadowLightView(WOX *w, C3DAPIBASE *api, int light, const CVector &direction) {
    const CVector P = api->lights[light].position;
    CMatrix V;
    V.Id();
    V.View(P, direction, 0);
    // Square aspect for the square surface, whatever the window's shape.
    const int square = api->states.getState("M");
    api->SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
    api->SetProjectionFov(135.0f);
    api->SetParams(RS_SURFACES, square == 0 ? SURFACES_SQUARE_ASPECT : SURFACES_WINDOW_ASPECT);
    w->SetShadowMapEye(P, direction, SHADOW_MAP_PYRAMID_SLOPE, api->lights[light].range);
    api->LoadViewMatrix(V);
}

int WOX::SingleShadowMappingFourty(int i, CMatrix &camera, int light, CVector &direction, int) {
    return PerspectiveMap(this, i, camera, light, direction, SurfaceOfPrecision(ShadowMapPrecision), WALK_POINT,
                          false, true);
}

int WOX::SingleShadowMappingFourtyGeneric(int i, CMatrix &camera, int light, CVector &direction, int, int details) {
    return PerspectiveMap(this, i, camera, light, direction, SurfaceOfDetails(this, details), WALK_GENERIC, false,
                          true);
}

int WOX::SingleShadowMappingSpot(CMatrix &camera, int light, CVector &direction, int, int noRefs) {
    return PerspectiveMap(this, 0, camera, light, direction, SurfaceOfPrecision(ShadowMapPrecision), WALK_POINT,
                          true, noRefs == 0);
}

void WOX::AffectRefsEffectsSpot(CVector lightPosition) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return;
    auto publish = [&](std::initializer_list<CVertexBuffer *> list) {
        for (CVertexBuffer *e : list) ShadowMapRef(api, e, "REF");
        for (CVertexBuffer *e : list) Vector(e, "LIGHTPOS", lightPosition);
    };
    if (ShadowsMethod == 2 || ShadowsMethod == 3)
        publish({EFFECT_SCRIPT_MORPH_EMPTY_SPOT, EFFECT_SCRIPT_MORPH_PLAIN_SPOT, EFFECT_SCRIPT_BUMP2_SPOT,
                 EFFECT_SCRIPT_BUMPWO_SPOT, EFFECT_SCRIPT_BUMPWO_MORPH_SPOT});
    if (ShadowsMethod == 3)
        publish({EFFECT_SCRIPT_MORPH_EMPTY_SPOT_SOFT, EFFECT_SCRIPT_MORPH_PLAIN_SPOT_SOFT,
                 EFFECT_SCRIPT_BUMP2_SPOT_SOFT, EFFECT_SCRIPT_BUMPWO_SPOT_SOFT, EFFECT_SCRIPT_BUMPWO_MORPH_SPOT_SOFT});
    const int n = nScriptShaders < 0 ? 0 : (nScriptShaders > WOX_MAX_SCRIPT_SHADERS ? WOX_MAX_SCRIPT_SHADERS
                                                                                     : nScriptShaders);
    for (int k = 0; k < n; k++) {
        const int slot = ScriptShaderList[k];
        CVertexBuffer *e = slot >= 0 && slot < WOX_MAX_SCRIPT_SHADERS ? ScriptShaders[slot] : nullptr;
        if (!e) continue;
        ShadowMapRef(api, e, "REF");
        e->setVector("LIGHTPOS", lightPosition);
    }
}

float ShadowDirectionalWindow(WOX *w, const CVector &L, float range) {
    float far = 16.0f, widest = 0.0f;
    for (int j = 0; j < Count(w->nbAddedObjects); j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o || !w->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8)) continue;
        const CVector c = o->World.getTranslation();
        const float d1 = (c - L).Norme();
        if (!(d1 < o->Radius + 4.0f || d1 < range)) continue;
        const float f = (c - w->CameraEye).Norme() + o->OptimalRadiusValue;
        if (f > far) far = f;
        if (o->OptimalRadiusValue > widest) widest = o->OptimalRadiusValue;
    }
    float size = 4.0f + w->ZFarShadows + 0.4f * widest;
    if (far + 4.0f < size) size = far + 4.0f;
    if (!(size >= 32.0f)) size = 32.0f;
    return size;
}

int WOX::SingleShadowMappingGeneric(CMatrix &camera, int light, CVector &direction, int surface, int details) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return 0;
    if (light < 0 || light >= RENDER_MAX_LIGHTS) {
        BackToDrawingSurface(surface);
        api->LoadViewMatrix(camera);
        return 0;
    }
    // Map phase.
    SavedView = camera;
    const int k0 = SurfaceOfDetails(this, details);
    SetSurfaceSet(this, k0);
    ShadowLightDirection = direction;
    BeginMap(this, api, k0, true);
    ShadowMapDirty = 0;
    for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWMAPPING, SHADOWZBUFFER_MORPH, SHADOWMAPPING_MORPH, SHADOWZBUFFER_TREE,
                             SHADOWMAPPING_TREE})
        Vector(e, "MULTI", VECTOR_MULTI);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    const CVector E = CameraTarget - LIGHTDIST * direction;
    CMatrix V;
    V.Id();
    V.View(E, direction, 0);
    const float size = ShadowDirectionalWindow(this, api->lights[light].position, api->lights[light].range);
    const int nw = Count(nbObjects);
    for (int j = 0; j < nw; j++)
        if (objects[j]) objects[j]->PVSStep = 0;
    api->SetOrthoProjection(size, size);
    SetShadowMapEye(E, direction, SHADOW_MAP_PYRAMID_SLOPE, 1000.0f);
    api->LoadViewMatrix(V);
    for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE})
        if (e) e->setMatrixViewProj("VIEWPROJ");
    for (CVertexBuffer *e : {SHADOWMAPPING, SHADOWMAPPING_MORPH, SHADOWMAPPING_TREE}) ShadowMapRef(api, e, "REF");
    for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWMAPPING, SHADOWZBUFFER_MORPH, SHADOWMAPPING_MORPH, SHADOWZBUFFER_TREE,
                             SHADOWMAPPING_TREE})
        Vector(e, "LIGHTPOS", E);
    Walk walk{this, api, WALK_DIRECTIONAL, light, api->lights[light].position, api->lights[light].range};
    walk.Run();
    if (CObject3D *o = World(this, WO_w_added(CameraEye))) o->PVSStep = 1;
    if (!walk.drawn) {
        EndMap(this, api);
        BackToDrawingSurface(surface);
        api->LoadViewMatrix(camera);
        return 0;
    }
    // The rooms of the casters and the camera's room.
    for (int j = 0; j < nw; j++)
        if (objects[j] && objects[j]->PVSStep && objects[j]->Visible) DrawWorldCaster(this, api, j);
    ShadowSurfaceDirty[k0] = 1;
    EndMap(this, api);
    // Receiver phase.
    BackToDrawingSurface(surface);
    api->LoadViewMatrix(camera);
    ShadowMapDirty = 1;
    DynamicReceiverPhase(this, light);
    return 1;
}

// The map builders the light passes call.
int DynamicMapFourty(WOX *w, int i, CMatrix &camera, int light, CVector &direction, int surface) {
    return w->SingleShadowMappingFourty(i, camera, light, direction, surface);
}
int DynamicMapFourtyGeneric(WOX *w, int i, CMatrix &camera, int light, CVector &direction, int surface,
                            int details) {
    return w->SingleShadowMappingFourtyGeneric(i, camera, light, direction, surface, details);
}
int DynamicMapSpot(WOX *w, CMatrix &camera, int light, CVector &direction, int surface, int noRefs) {
    return w->SingleShadowMappingSpot(camera, light, direction, surface, noRefs);
}
int DynamicMapGeneric(WOX *w, CMatrix &camera, int light, CVector &direction, int surface, int details) {
    return w->SingleShadowMappingGeneric(camera, light, direction, surface, details);
}
void DynamicMapStencil(WOX *w, CMatrix &camera, int light, CVector &direction, int surface) {
    w->SingleShadowMappingStencil(camera, light, direction, surface);
}
