// The point-light pass: the light of one renderer light slot added over the
// drawn frame. Its shadows come first (four shadow maps along fixed
// directions, or stencil volumes of the casters within reach), then every
// object within reach is drawn once more with the light effects, additively
// and, with a shadow, only where the stencil holds none. The stages are
// shared with the spot passes (scene/spot_light_pass.cpp) and the shadowing
// passes of script draws (scene/light_shadowing.cpp).
#include "scene/light_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/added_draw_common.h"
#include "scene/effect_set.h"
#include "scene/secondary_scene.h"
#include "scene/shadow_passes.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cmath>

// Adds the light of one slot to an already drawn frame, in stages that DrawDynamicLight runs in a
// fixed order. The state saved by LightPassBegin travels through to LightPassEnd, and a stage that
// binds a secondary scene's containers puts the saved ones back. The shadow stage either draws
// volumes into the stencil or renders four maps and may swap the light effects, so the gate, the
// parameters and the drawing must follow it. The stages hand on their choice of objects through
// InRange and AddedLitByLight, flags kept on the objects and the secondary scenes.
LightShadowMapHooks SceneShadowMaps;

// The four vectors have equal length (about 0.204), add up to zero and point to the corners of a
// regular tetrahedron, so the maps spread evenly around the light. They are not unit vectors:
// LightPassFourMaps normalises its copies, which turns the last one into (0, 1, 0).
const CVector DYNAMIC_LIGHT_MAP_DIRECTIONS[4] = {{-0.096225046f, -0.068041384f, 1.0f / 6.0f},
                                                 {-0.096225046f, -0.068041384f, -1.0f / 6.0f},
                                                 {0.19245009f, -0.068041384f, 0.0f},
                                                 {0.0f, 0.20412415f, 0.0f}};

namespace {

// The secondary scenes of a scene that is not itself secondary.
template <class F> void EachSecondary(WOX *w, F f) {
    // A secondary scene has no scenes visited below it, so the stages go one level deep. The walk
    // keeps its position in the list itself, so f must not start another walk of the same list.
    if (w->IsSecondaryScene) return;
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext())
        if (SecondaryUsable(*s, w)) f(*s);
}

void Draw(C3DAPIBASE *api, CVertexBuffer *vb) {
    api->SetVertexBuffer(vb);
    api->DrawVertexBuffer();
}

// The effect an object is drawn with: its own context effect when it has
// one (unshadowed or shadowed, by the world effect in use), else E.
CVertexBuffer *ContextEffect(const WOX *w, const CObject3D *o, CVertexBuffer *E) {
    // The pointer in use tells which set LightPassEffects chose last, so that choice also decides
    // between an object's two context effects. The result is null when the object has no effect
    // and E is null; the callers skip such an object.
    const bool unshadowed = w->EFFECT_SCRIPT_BUMPWO == w->EFFECT_SCRIPT_BUMPWO_BASIC;
    CVertexBuffer *c = o->Effects[unshadowed ? SHADER_CONTEXT_LIGHT : SHADER_CONTEXT_LIGHT_SHADOW_FOURTY];
    return c ? c : E;
}

// The buffer of world object j the light pass draws: the smoothed object's
// main buffer, else its plain one (lightmapped main buffers carry no plain
// layout).
CVertexBuffer *WorldLitBuffer(const WOX *w, int j) {
    if (w->WorldSmoothing[j] != 0) return w->WorldBuffers[j];
    return w->WorldDynamicVB[j] ? w->WorldDynamicVB[j] : w->WorldBuffers[j];
}

// A holder number outside the table, such as -1, or one whose entry is empty counts as no holder
// and hides nothing.
bool HolderVisibleOrNone(const WOX *w, int holder) {
    if (holder < 0 || holder >= Count(w->nbObjects) || !w->objects[holder]) return true;
    return w->objects[holder]->Visible != 0;
}

// One caster's volume; true when a volume buffer was drawn.
bool CastVolume(WOX *owner, C3DAPIBASE *api, int i, int slot, const CMatrix &M, const CVector &L, WOX *main) {
    // The owner supplies the object and its buffers, while main supplies the camera and the volume
    // settings, so casters of a secondary scene follow the main scene's. M is the placement to
    // use, which for a secondary scene may differ from the object's own World.
    CObject3D *o = owner->addedObjects[i];
    CVertexBuffer *vb = owner->AddedEdgeVB[i];
    if (!vb) return false;
    const CVector p = M.getTranslation();
    if (owner->HasKeys(i) > 0) {
        // The index count belongs to the shared buffer; it may be cut for this one draw and must
        // be put back after it.
        const int saved = vb->nIndicesToDraw;
        if (main->ConeVolumes) {
            CVector light = L, axis = p - L, camera = main->CameraEye;
            if (!Conic(light, axis, camera, o->Radius)) {
                // When Conic returns false only the first three indices per face are drawn,
                // bounded by what the buffer holds: 200 faces ask for 600 indices, but a buffer of
                // 500 gives 500.
                int n = 3 * o->nFaces;
                vb->nIndicesToDraw = n < vb->nIndices ? n : vb->nIndices;
            }
        }
        api->LoadWorldMatrix(M);
        owner->DrawObjMorphShadowVolume(vb, p, L, o->Radius + main->ShadowVolumeLength);
        vb->nIndicesToDraw = saved;
    } else {
        owner->DrawAddedShadowVolumeConic(i, slot, M, main);
    }
    return true;
}

}  // namespace

float LightDistance(const CVector &a, const CVector &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    // Written as a negated test so that a NaN also ends here; coinciding points would otherwise
    // divide by zero.
    if (!(d2 > 0.0f)) return 0.0f;
    float r = 1.0f / std::sqrt(d2);
    // One Newton step sharpens the reciprocal root before it is multiplied back. For points 5
    // apart d2 is 25 and r is 0.2; the bracket gives 25 * 0.04 - 3 = -2, r stays 0.2, and the
    // result is 25 * 0.2 = 5.
    r = r * -0.5f * (d2 * r * r - 3.0f);
    return d2 * r;
}

void LightPassRestoreContainers(C3DAPIBASE *api, const LightPassSaved &saved) {
    api->SetTextureContainer(saved.textures);
    api->SetLightmapContainer(saved.lightmaps);
    // A null list at the start of the pass is not put back; the list then in use stays.
    if (saved.lightmapList) api->lightmapList = saved.lightmapList;
}

CVector LightPassBegin(WOX *w, C3DAPIBASE *api, int slot, LightPassSaved &saved) {
    saved.textures = api->textureContainer[0];
    saved.lightmaps = api->lightmapContainer[0];
    saved.lightmapList = api->lightmapList;
    // Read before the override below, since LightPassEnd needs the method the scene had before
    // this light.
    saved.method = w->ShadowsMethod;
    // A negative DynamicLightsMethod keeps the scene's own method. Otherwise the secondary scenes
    // get the same value, so that their draws agree with the main scene's.
    if (w->DynamicLightsMethod >= 0) {
        w->ShadowsMethod = w->DynamicLightsMethod;
        EachSecondary(w, [&](SecondaryScene *R) { R->scene->ShadowsMethod = w->DynamicLightsMethod; });
    }
    DRAWDYNAMICLIGHTS_NB++;
    api->SetParams(RS_CULL, CULL_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    // The light is added over surfaces already in the depth buffer, so depth is tested but not
    // written. The less-or-equal test set below lets the same surface pass again at its own depth.
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    api->LoadViewMatrix(w->ViewMatrix);
    api->SetParams(RS_STAGE1, STAGE_OFF);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
    return api->lights[slot].position;
}

// Marks the open rooms that contain the light and the open neighbours of each. The marks last only
// until LightPassReach, which writes InRange of every world object again by distance.
void LightPassRooms(WOX *w, const CVector &L) {
    const int nw = Count(w->nbObjects);
    for (int j = 0; j < nw; j++)
        if (w->objects[j]) w->objects[j]->InRange = 0;
    auto open = [&](int j) { return w->objects[j] && w->objects[j]->Visible && w->WorldVisible[j]; };
    for (int j = 0; j < nw; j++) {
        CObject3D *o = w->objects[j];
        if (!o || w->skeletons[j] || !open(j)) continue;
        // Box holds x from [0] to [1], the top in [3] and z from [4] to [5]. The comparisons are
        // strict, so a light exactly on a wall is outside.
        const float *B = o->Box;
        // The room's floor is not tested: a light below it still counts.
        if (!(L.x > B[0] && L.x < B[1] && L.z > B[4] && L.z < B[5] && L.y < B[3])) continue;
        o->InRange = 1;
        // A room with Env 2 is marked itself but does not pass the light on to its neighbours.
        if (o->Env == 2) continue;
        int nc = w->nWorldNeighbours[j];
        if (nc > WOX_MAX_NEIGHBOURS) nc = WOX_MAX_NEIGHBOURS;
        for (int k = 0; k < nc; k++) {
            const int g = w->WorldNeighbours[j][k];
            if (g >= 0 && g < nw && open(g)) w->objects[g]->InRange = 1;
        }
    }
}

// StencilCleared carries over from light to light: 1 means the stencil holds no volumes and need
// not be cleared again. It goes back to 0 only when something was drawn, so a light without
// casters spares the next one a clear.
bool LightPassStencilVolumes(WOX *w, C3DAPIBASE *api, int slot, const CVector &L, const LightPassSaved &saved) {
    bool drawn = false;
    const float range = api->lights[slot].range;
    api->SetEffect(nullptr);
    if (!w->StencilCleared) api->ClearStencilBuffer();
    w->StencilCleared = 1;
    api->SetParams(RS_POLYGON_OFFSET, 1);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    const int na = Count(w->nbAddedObjects);
    for (int i = 0; i < na; i++) {
        CObject3D *o = w->addedObjects[i];
        if (!o) continue;
        o->InRange = 0;
        if (!o->Visible || !w->AddedLightActive[i] || !o->Light[0].shadows || (o->Attribut & 8) ||
            w->AddedVisible[i] != 1)
            continue;
        // With a LightOwnerAdded set, that added object is the only possible caster, and the stage
        // returns after this loop without looking at secondary scenes, clones or skinned objects.
        if (w->LightOwnerAdded >= 0 && i != w->LightOwnerAdded) continue;
        const float d = LightDistance(o->World.getTranslation(), L);
        // Casters are taken from farther away than the objects LightPassReach lights. With range
        // 10 and radius 2, an object casts up to distance 12 but is lit only below 7, so one at 9
        // can still throw its shadow onto nearer ones.
        if (!(d < o->Radius + range || d < range)) continue;
        o->InRange = 1;
        if (CastVolume(w, api, i, slot, o->World, L, w)) drawn = true;
    }
    if (w->LightOwnerAdded >= 0) {
        if (drawn) w->StencilCleared = 0;
        return drawn;
    }
    EachSecondary(w, [&](SecondaryScene *R) {
        WOX *W = R->scene;
        ShadowBindContainers(api, R);
        popDataClones(R);
        for (int b = 0; b < Count(W->nbAddedObjects); b++) {
            CObject3D *o = W->addedObjects[b];
            if (!o) continue;
            // The object takes on the container and visibility that R holds for it, so these must
            // be written before the tests below read them.
            o->ContainingWorld = R->AddedContainer[b];
            o->Visible = R->AddedShown[b];
            R->AddedLitByLight[b] = 0;
            if (!o->Visible || !W->AddedLightActive[b] || !o->Light[0].shadows || (o->Attribut & 8) ||
                W->AddedVisible[b] != 1)
                continue;
            const CMatrix M = R->AddedMatrices[b] ? *R->AddedMatrices[b] : o->World;
            const float d = LightDistance(M.getTranslation(), L);
            // The light's range plays no part here: radius 1 gives a reach of 6, because 1 + 4 is
            // less, and radius 3 gives 7.
            if (!(d < o->Radius + 4.0f || d < 6.0f)) continue;
            // LightPassDraw reads this flag later, in place of InRange, to choose the added
            // objects of secondary scenes.
            R->AddedLitByLight[b] = 1;
            if (CastVolume(W, api, b, slot, M, L, w)) drawn = true;
        }
        LightPassRestoreContainers(api, saved);
    });
    if (w->ClonesStencilBufferShadowingSingleLight(slot, 12.0f, w)) drawn = true;
    for (int j = 0; j < Count(w->nbObjects); j++) {
        CObject3D *o = w->objects[j];
        if (!o || !w->skeletons[j] || !w->WorldVisible[j] || !HolderVisibleOrNone(w, o->ContainingWorld)) continue;
        const CVector p = o->World.getTranslation();
        const float d = LightDistance(p, L);
        if (!(d < o->Radius + 4.0f || d < range)) continue;
        api->LoadWorldMatrix(o->World);
        if (w->WorldObjectTreeDrawing(slot, j, o->ContainingWorld, p, 2, 0, w)) drawn = true;
    }
    EachSecondary(w, [&](SecondaryScene *R) {
        WOX *W = R->scene;
        ShadowBindContainers(api, R);
        popDataClones(R);
        for (int j = 0; j < Count(W->nbObjects); j++) {
            CObject3D *o = W->objects[j];
            // Skinned objects of a secondary scene are placed only by R's matrix; one without a
            // matrix is left out.
            if (!o || !W->skeletons[j] || !R->WorldMatrices[j] || !W->WorldVisible[j]) continue;
            const CVector p = R->WorldMatrices[j]->getTranslation();
            const float d = LightDistance(p, L);
            if (!(d < o->Radius + 4.0f || d < 6.0f)) continue;
            api->LoadWorldMatrix(*R->WorldMatrices[j]);
            if (W->WorldObjectTreeDrawing(slot, j, R->WorldContainer[j], p, 2, 0, w)) drawn = true;
        }
        LightPassRestoreContainers(api, saved);
    });
    if (drawn) w->StencilCleared = 0;
    return drawn;
}

// The secondary scenes receive the main scene's effects, not their own. A count other than 4 or 0
// selects the single-map set, which LightPassFourMaps puts back when it is done.
void LightPassShadowMapEffects(WOX *w, int maps) {
    auto set = [&](WOX *d) {
        if (maps == 4) {
            d->SHADOWMAPPING = w->SHADOWMAPPING4;
            d->SHADOWMAPPING_MORPH = w->SHADOWMAPPING4_MORPH;
            d->SHADOWMAPPING_TREE = w->SHADOWMAPPING4_TREE;
        } else if (maps == 0) {
            d->SHADOWMAPPING = w->SHADOWMAPPINGS;
            d->SHADOWMAPPING_MORPH = w->SHADOWMAPPINGS_MORPH;
            d->SHADOWMAPPING_TREE = w->SHADOWMAPPINGS_TREE;
        } else {
            d->SHADOWMAPPING = w->SHADOWMAPPING1;
            d->SHADOWMAPPING_MORPH = w->SHADOWMAPPING1_MORPH;
            d->SHADOWMAPPING_TREE = w->SHADOWMAPPING1_TREE;
        }
    };
    set(w);
    EachSecondary(w, [&](SecondaryScene *R) { set(R->scene); });
}

void LightPassEffects(WOX *w, LightEffectSet which) {
    auto set = [&](WOX *d) {
        WOX *s = w;
        switch (which) {
        case LIGHT_EFFECTS_BASIC:
            LIGHT_EFFECT_FAMILY(d, s, _BASIC);
            d->EFFECT_SCRIPT_BUMPWO_D = s->EFFECT_SCRIPT_BUMPWO_D_BASIC;
            d->EFFECT_SCRIPT_BUMPWO_D_MORPH = s->EFFECT_SCRIPT_BUMPWO_D_MORPH_BASIC;
            // Returns before the lines that null the daylight members, as only this set fills
            // them. Code that walks the effects has to allow for null there, as
            // LightPassParameters does.
            return;
        case LIGHT_EFFECTS_FOURTY: LIGHT_EFFECT_FAMILY(d, s, _FOURTY); break;
        case LIGHT_EFFECTS_FOURTY_SOFT: LIGHT_EFFECT_FAMILY(d, s, _FOURTY_SOFT); break;
        case LIGHT_EFFECTS_SPOT: LIGHT_EFFECT_FAMILY(d, s, _SPOT); break;
        case LIGHT_EFFECTS_SPOT_SOFT: LIGHT_EFFECT_FAMILY(d, s, _SPOT_SOFT); break;
        case LIGHT_EFFECTS_SPM: LIGHT_EFFECT_FAMILY(d, s, _SPM); break;
        case LIGHT_EFFECTS_SPOTM: LIGHT_EFFECT_FAMILY(d, s, _SPOTM); break;
        case LIGHT_EFFECTS_SPOTM_SOFT: LIGHT_EFFECT_FAMILY(d, s, _SPOTM_SOFT); break;
        }
        // The shadowed and spot sets have no daylight members.
        d->EFFECT_SCRIPT_BUMPWO_D = nullptr;
        d->EFFECT_SCRIPT_BUMPWO_D_MORPH = nullptr;
    };
    set(w);
    EachSecondary(w, [&](SecondaryScene *R) { set(R->scene); });
}

bool LightPassFourMaps(WOX *w, C3DAPIBASE *api, int slot, int method, int details, bool generic) {
    const int J = api->states.getState("J");
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    CMatrix V;
    V.Id();
    // The view is built from the camera's eye and its direction, target minus eye, and handed to
    // every hook. It stays loaded after this stage until LightPassGate loads the scene's
    // ViewMatrix again.
    V.View(w->CameraEye, w->CameraTarget - w->CameraEye, 0);
    LightPassShadowMapEffects(w, 4);
    bool drawn = false;
    CVector d[4];
    for (int k = 0; k < 4; k++) {
        d[k] = DYNAMIC_LIGHT_MAP_DIRECTIONS[k];
        d[k].Normalise();
        int r = 0;
        if (generic && SceneShadowMaps.fourtyGeneric) r = SceneShadowMaps.fourtyGeneric(w, k, V, slot, d[k], J, details);
        // A hook that is not set leaves r at 0, which counts as no map drawn. Only the generic
        // hook is given the details value.
        if (!generic && SceneShadowMaps.fourty) r = SceneShadowMaps.fourty(w, k, V, slot, d[k], J);
        if (r) drawn = true;
    }
    w->BackToDrawingSurface(J);
    api->LoadViewMatrix(V);
    // Method 1 leaves the light effects alone and has the stencil hook work from the maps, so
    // LightPassGate can use the same stencil test as for volumes. The higher methods bind the maps
    // as textures and switch to effects that read them.
    if (method == 1) {
        if (drawn && SceneShadowMaps.stencil) SceneShadowMaps.stencil(w, V, slot, d[3], J);
    } else {
        api->SetEffectContext(nullptr);
        const int T = w->ShadowMapTexture;
        // The four maps have consecutive texture numbers counted down from the last: with T = 40
        // the stages get 40, 39, 38 and 37.
        api->SetTexture(T);
        api->SetTexture2(T - 1);
        api->SetTexture3(T - 2);
        api->SetTexture4(T - 3);
        LightPassEffects(w, method == 2 ? LIGHT_EFFECTS_FOURTY : LIGHT_EFFECTS_FOURTY_SOFT);
    }
    LightPassShadowMapEffects(w, 1);
    return drawn;
}

void LightPassReach(WOX *w, C3DAPIBASE *api, int slot, const CVector &L) {
    const float range = api->lights[slot].range;
    for (int j = 0; j < Count(w->nbObjects); j++) {
        CObject3D *o = w->objects[j];
        if (!o) continue;
        o->InRange = 0;
        if (w->InverseCulling && o->Reflect > 0) continue;
        // The reach is half the range plus the object's radius: range 10 and radius 2 light
        // anything nearer than 7.
        if (LightDistance(o->World.getTranslation(), L) < 0.5f * range + o->Radius) o->InRange = 1;
    }
    // Only the visible added objects are measured; the others take no part
    // in the pass whatever their flag holds.
    for (int i = 0; i < Count(w->nbAddedObjects); i++) {
        CObject3D *o = w->addedObjects[i];
        if (!o || !o->Visible) continue;
        o->InRange = LightDistance(o->World.getTranslation(), L) < 0.5f * range + o->Radius ? 1 : 0;
    }
}

void LightPassGate(WOX *w, C3DAPIBASE *api, bool shadow, int method) {
    api->LoadViewMatrix(w->ViewMatrix);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    if (shadow) {
        DRAWDYNAMICLIGHTSSHADOWS_NB++;
        // The stencil now holds this light's shadows, so the next volume stage must clear it
        // first.
        w->StencilCleared = 0;
        if (method <= 1) {
            api->SetParams(RS_TARGET, PASS_BOTH);
            // Light is added only where the stencil is zero, outside the shadows. From method 2 on
            // there is no stencil test, since the effects take the shadow from the map textures.
            api->SetParams(RS_STENCIL, STENCIL_EQUAL_ZERO);
        } else {
            api->SetParams(RS_TARGET, PASS_RENDER);
        }
    } else {
        api->SetParams(RS_TARGET, PASS_RENDER);
    }
    api->SetParams(RS_POLYGON_OFFSET, 6);
}

// Must run after the shadow stage: that stage may swap the effect pointers, and parameters set
// earlier would go to the set no longer used.
void LightPassParameters(WOX *w, C3DAPIBASE *api, int slot) {
    CMatrix I;
    I.Id();
    CVertexBuffer *const world[6] = {w->EFFECT_SCRIPT_BUMPWO,       w->EFFECT_SCRIPT_BUMPWO_A,
                                     w->EFFECT_SCRIPT_BUMPWO_D,     w->EFFECT_SCRIPT_BUMPWO_MORPH,
                                     w->EFFECT_SCRIPT_BUMPWO_A_MORPH, w->EFFECT_SCRIPT_BUMPWO_D_MORPH};
    for (CVertexBuffer *e : world)
        if (e) {
            e->setMatrixViewProj("VIEWPROJ");
            e->setMatrix("REFLEC", I);
        }
    for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_MORPH})
        if (e) {
            added_draw::SetLightParameters(e, api, slot);
            // Light slots are 0 or more, so a negative number matches none of them.
            e->CachedLight = -555;  // the scene draw's light cache no longer holds
        }
    for (int k = 0; k < w->nScriptShaders && k < WOX_MAX_SCRIPT_SHADERS; k++) {
        const int n = w->ScriptShaderList[k];
        // The list holds numbers into ScriptShaders, so each is checked against the table's bounds
        // before use.
        CVertexBuffer *e = n >= 0 && n < WOX_MAX_SCRIPT_SHADERS ? w->ScriptShaders[n] : nullptr;
        if (!e) continue;
        e->setMatrixViewProj("VIEWPROJ");
        e->setMatrix("REFLEC", I);
        e->setVector("MULTI", VECTOR_MULTI);
        added_draw::SetLightParameters(e, api, slot);
        e->CachedLight = -555;
    }
}

void LightPassDraw(WOX *w, C3DAPIBASE *api, int slot, int mapTexture, const LightPassSaved &saved) {
    const float range = api->lights[slot].range;
    const CVector L = api->lights[slot].position;
    auto mapStage = [&]() {
        // With -1, which DrawDynamicLight passes, the second texture stays as the shadow stage
        // bound it.
        if (mapTexture >= 0) api->SetTexture2(mapTexture);
    };
    // World objects.
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    mapStage();
    for (int j = 0; j < Count(w->nbObjects); j++) {
        CObject3D *o = w->objects[j];
        // Skinned objects are left for the tree drawing at the end of this function.
        if (!o || !o->InRange || w->skeletons[j]) continue;
        CVertexBuffer *E = ContextEffect(w, o, w->EFFECT_SCRIPT_BUMPWO);
        CVertexBuffer *vb = WorldLitBuffer(w, j);
        if (!E || !vb) continue;
        api->SetEffect(E);
        api->SetParams(RS_CULL, CULL_FRONT_CW);
        E->setMatrix("WORLD", o->World);
        Draw(api, vb);
    }
    api->SetEffect(w->EFFECT_SCRIPT_BUMPWO);
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    api->SetParams(RS_ALPHA_TEST, ALPHA_FUNC_GREATER);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);

    // Added objects in four rounds: plain, morphing, then the same of the
    // second draw group.
    auto added = [&](WOX *owner, int i, const CMatrix &M) {
        CObject3D *o = owner->addedObjects[i];
        const bool morph = owner->HasKeys(i) > 0;
        owner->SetMorph(i);
        // The effects come from the main scene even when the object belongs to a secondary one,
        // because only the main scene's were given this light's parameters.
        CVertexBuffer *E = ContextEffect(w, o, morph ? w->EFFECT_SCRIPT_BUMPWO_MORPH : w->EFFECT_SCRIPT_BUMPWO);
        CVertexBuffer *vb = owner->AddedVB[i];
        if (!E || !vb) return;
        api->SetEffect(E);
        E->setMatrix("WORLD", M);
        if (morph) E->setFloat("Interpolant", vb->morphFactor);
        Draw(api, vb);
        // Puts the plain effect back, so that a morphing object does not leave its own in force
        // for what follows.
        if (morph) api->SetEffect(w->EFFECT_SCRIPT_BUMPWO);
    };
    auto round = [](WOX *owner, int i) {
        // Gives each object exactly one round, from 0 to 3: a morphing object with EnvMapping gets
        // 1 + 2 = 3, a plain one without it gets 0.
        return (owner->HasKeys(i) > 0 ? 1 : 0) + 2 * (owner->addedObjects[i]->EnvMapping ? 1 : 0);
    };
    mapStage();
    for (int r = 0; r < 4; r++)
        for (int i = 0; i < Count(w->nbAddedObjects); i++) {
            CObject3D *o = w->addedObjects[i];
            if (!o || !w->AddedLightActive[i] || !o->InRange || (o->Env & 4) || round(w, i) != r) continue;
            added(w, i, o->World);
        }
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_ALPHA_TEST, STATE_ENABLE);
    api->SetParams(RS_ALPHA_TEST, 16);
    api->SetParams(RS_ALPHA_TEST, ALPHA_FUNC_GREATER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);

    // Secondary scenes.
    EachSecondary(w, [&](SecondaryScene *R) {
        WOX *W = R->scene;
        // The scene takes on R's placement before any of its objects is drawn.
        W->ScenePosition = R->position, W->SceneRotation = R->rotation, W->SceneMatrix = R->matrix;
        ShadowBindContainers(api, R);
        popDataClones(R);
        api->SetEffect(W->EFFECT_SCRIPT_BUMPWO);
        mapStage();
        for (int r = 0; r < 4; r++)
            for (int b = 0; b < Count(W->nbAddedObjects); b++) {
                CObject3D *o = W->addedObjects[b];
                if (!o || !W->AddedLightActive[b] || !R->AddedLitByLight[b] || (o->Env & 4) ||
                    W->AddedVisible[b] != 1 || !R->AddedShown[b] || round(W, b) != r)
                    continue;
                o->ContainingWorld = R->AddedContainer[b];
                added(W, b, R->AddedMatrices[b] ? *R->AddedMatrices[b] : o->World);
            }
        LightPassRestoreContainers(api, saved);
    });
    api->SetEffect(w->EFFECT_SCRIPT_BUMPWO);

    // Clones and skinned objects.
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    mapStage();
    w->ClonesDrawingSingleLight(slot, range, w);
    mapStage();
    for (int j = 0; j < Count(w->nbObjects); j++) {
        CObject3D *o = w->objects[j];
        if (!o || !w->skeletons[j] || !w->WorldVisible[j] || !HolderVisibleOrNone(w, o->ContainingWorld)) continue;
        const CVector p = o->World.getTranslation();
        const float d = LightDistance(p, L);
        if (!(d < o->Radius + 4.0f || d < range)) continue;
        api->LoadWorldMatrix(o->World);
        w->WorldObjectTreeDrawing(slot, j, o->ContainingWorld, p, -1, 0, w);
    }
    EachSecondary(w, [&](SecondaryScene *R) {
        WOX *W = R->scene;
        ShadowBindContainers(api, R);
        popDataClones(R);
        mapStage();
        W->ClonesDrawingSingleLight(slot, range, w);
        for (int j = 0; j < Count(W->nbObjects); j++) {
            CObject3D *o = W->objects[j];
            if (!o || !W->skeletons[j] || !R->WorldMatrices[j] || !W->WorldVisible[j]) continue;
            const CVector p = R->WorldMatrices[j]->getTranslation();
            const float d = LightDistance(p, L);
            // Unlike the volume stage, this test uses the light's range. With range 10 and radius
            // 1, a skinned object at distance 8 is lit here, yet cast no volume, where the reach
            // was 6.
            if (!(d < o->Radius + 4.0f || d < range)) continue;
            api->LoadWorldMatrix(*R->WorldMatrices[j]);
            W->WorldObjectTreeDrawing(slot, j, R->WorldContainer[j], p, -1, 0, w);
        }
        LightPassRestoreContainers(api, saved);
    });
}

void LightPassEnd(WOX *w, C3DAPIBASE *api, const LightPassSaved &saved) {
    // Under the direct shadow maps the pass puts the unshadowed light
    // effects back itself; under the other methods the dispatcher does so
    // before the next light, and what draws after the last one finds the
    // pass's set.
    if (w->ShadowsMethod == 2) LightPassEffects(w, LIGHT_EFFECTS_BASIC);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_CULL, CULL_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_STAGE1, STAGE_OFF);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
    // Put back only now, because the test for method 2 above needs the method this light was drawn
    // with.
    w->ShadowsMethod = saved.method;
    EachSecondary(w, [&](SecondaryScene *R) { R->scene->ShadowsMethod = saved.method; });
    LightPassRestoreContainers(api, saved);
}

void WOX::DrawDynamicLight(int slot, int shadows) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    // Leaves before any state is touched; the slot is used below as an index into the lights.
    if (!api || slot < 0 || slot >= RENDER_MAX_LIGHTS) return;
    LightPassSaved saved;
    const CVector L = LightPassBegin(this, api, slot, saved);
    // Read after LightPassBegin, which may have replaced the scene's method with the one for
    // dynamic lights.
    const int method = ShadowsMethod;
    LightPassRooms(this, L);
    bool shadow = false;
    if (shadows) {
        if (method >= 1) shadow = LightPassFourMaps(this, api, slot, method, 0, false);
        else shadow = LightPassStencilVolumes(this, api, slot, L, saved);
    }
    // Has to follow the shadow stage, which sets InRange of added objects by the wider caster
    // test; here it is narrowed to the objects to be lit.
    LightPassReach(this, api, slot, L);
    LightPassGate(this, api, shadow, method);
    LightPassParameters(this, api, slot);
    LightPassDraw(this, api, slot, -1, saved);
    LightPassEnd(this, api, saved);
}
