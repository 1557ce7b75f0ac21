// The shadow maps of the whole-scene passes: the sun's orthographic map,
// seen from 100 units up the sun's rays from the camera target through a
// window that grows with the spread of the objects near the camera, and the
// four 135-degree maps of a scene light along the corners of a tetrahedron.
// Each map is the colour of a secondary surface holding the distance of
// every caster fragment to the map's eye times "MULTI".x ((1, 1, 0) where
// nothing was drawn); its view x projection is published to the effects
// that read it ("REF", "REF1" to "REF4").
#include "scene/shadow_passes.h"

#include <cmath>

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

float Distance(const CVector &a, const CVector &b) {
    const CVector d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

template <class F> void ScriptEffects(WOX *w, F f) {
    // The count is limited to the table size before the list is read. The list holds slot numbers,
    // which are checked in turn, so f is never handed a null effect and its callers need no test.
    const int n = w->nScriptShaders < 0 ? 0 : (w->nScriptShaders > WOX_MAX_SCRIPT_SHADERS ? WOX_MAX_SCRIPT_SHADERS
                                                                                          : w->nScriptShaders);
    for (int k = 0; k < n; k++) {
        const int slot = w->ScriptShaderList[k];
        if (slot >= 0 && slot < WOX_MAX_SCRIPT_SHADERS && w->ScriptShaders[slot]) f(w->ScriptShaders[slot]);
    }
}

void ViewProj(CVertexBuffer *e, const char *name) {
    // The matrix is not passed in: the effect takes the view and projection in force at the call,
    // so both must be loaded for the map first.
    if (e) e->setMatrixViewProj(name);
}

void MapRef(C3DAPIBASE *api, CVertexBuffer *e, const char *name) { ShadowMapRef(api, e, name); }
// Runs the caster walk into secondary surface k: the surface is marked
// dirty when anything was drawn into it. The result of the walk.
int WalkInto(WOX *w, int k, wolight *G, int L, int s, const CMatrix &V, int mapIndex) {
    // The flag is lowered so that after the walk it tells about this walk alone, then the earlier
    // value is merged back. If it was 1 and the walk draws nothing, surface k stays unmarked and
    // the flag returns to 1.
    const int before = w->ShadowMapDirty;
    w->ShadowMapDirty = 0;
    const int drawn = ShadowCasterWalk(w, G, L, s, V, mapIndex);
    if (w->ShadowMapDirty && k >= 0 && k < 24) w->ShadowSurfaceDirty[k] = 1;
    w->ShadowMapDirty = w->ShadowMapDirty || before;
    return drawn;
}

// Render target k with the map states of both kinds of map.
void BeginMap(WOX *w, C3DAPIBASE *api, int k, bool clear) {
    api->SetEffectContext(nullptr);
    // The target must be chosen before the clear, which acts on whatever target is current. The
    // clear colour (1, 1, 0) is the value that stands for no caster.
    api->SetParams(RS_TARGET, RENDER_TARGET_SURFACE0 + k);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    if (clear) {
        api->ClearVideoAndZBuffer(1, 1, 0);
        // A freshly cleared surface counts as clean until WalkInto finds that something was drawn
        // into it.
        if (k >= 0 && k < 24) w->ShadowSurfaceDirty[k] = 0;
    }
}

}  // namespace

void ShadowMapRef(C3DAPIBASE *api, CVertexBuffer *e, const char *name) {
    if (e && api) e->setMatrixViewProj(name);
}

// With precision 0 the sun uses surface 8 and with 1 it uses 12, which are also the first surfaces
// of a scene light's four maps. The dirty flags are therefore kept per surface as well as per map.
int ShadowSunSurface(int precision) { return precision == 0 ? 8 : 12; }

int ShadowFourtySurface(int precision, int i) {
    // Precision 1 gives surfaces 12 to 15, 2 gives 16 to 19 and the rest 8 to 11. The index is
    // limited to 0 to 3, so precision 2 with i = 3 gives 19 and a larger i gives the same.
    const int base = precision == 1 ? 12 : precision == 2 ? 16 : 8;
    return base + (i < 0 ? 0 : i > 3 ? 3 : i);
}

void ShadowClearSurfaceIfDirty(WOX *w, int k) {
    C3DAPIBASE *api = Renderer(w);
    // k selects the flag, not the target: the clear hits the current target, so the caller must
    // have bound surface k already.
    if (!api || k < 0 || k >= 24 || !w->ShadowSurfaceDirty[k]) return;
    api->ClearVideoAndZBuffer(1, 1, 0);
    w->ShadowSurfaceDirty[k] = 0;
}

float ShadowSunWindow(WOX *w) {
    // maxDist starts at 16, so an empty scene still gets a window, of at most 20 once the margin
    // of 4 is added below.
    float maxDist = 16.0f, maxR = 0.0f;
    const CVector eye = w->CameraEye;
    auto take = [&](const CVector &p, float r) {
        // The radius is added to the distance so that the far side of the object is covered too.
        const float d = Distance(p, eye) + r;
        if (d > maxDist) maxDist = d;
        if (r > maxR) maxR = r;
    };
    for (int j = 0; j < Count(w->nbAddedObjects); j++) {
        CObject3D *o = w->addedObjects[j];
        // Only visible casters widen the window. Objects with bit 8 of Attribut do not count, here
        // and in the loop over the world objects.
        if (!o || !w->AddedVisible[j] || !o->ShadowCaster || (o->Attribut & 8)) continue;
        take(o->World.getTranslation(), o->OptimalRadiusValue);
    }
    for (int j = 0; j < Count(w->nbObjects); j++) {
        CObject3D *o = w->objects[j];
        if (!o || !w->WorldVisible[j] || !o->ShadowCaster || (o->Attribut & 8)) continue;
        take(o->World.getTranslation(), o->OptimalRadiusValue);
    }
    // Clones have no radius of their own here and count as 1. The count is limited to the array
    // size, and entries with a negative Object are empty.
    const int nc = w->nClones < 0 ? 0 : (w->nClones > WOX_MAX_CLONES ? WOX_MAX_CLONES : w->nClones);
    for (int k = 0; k < nc; k++)
        if (w->Clones[k].Object >= 0) take(w->Clones[k].Matrix.getTranslation(), 1.0f);
    if (!w->IsSecondaryScene)
        for (CElement<SecondaryScene *> *e = w->SecondaryScenes.First; e; e = e->next) {
            SecondaryScene *R = e->data;
            if (!R) continue;
            // The position of the secondary scene counts even if it has no scene attached. Its
            // clones are added only for a scene other than this one, whose clones were taken
            // above.
            take(R->position, 1.0f);
            WOX *W = R->scene;
            if (!W || W == w) continue;
            const int n = W->nClones < 0 ? 0 : (W->nClones > WOX_MAX_CLONES ? WOX_MAX_CLONES : W->nClones);
            for (int k = 0; k < n; k++)
                if (W->Clones[k].Object >= 0) take(W->Clones[k].Matrix.getTranslation(), 1.0f);
        }
    // The window is the smaller of the shadow range plus 40 percent of the largest radius and the
    // farthest reach plus 4. With ZFarShadows 50, maxR 5 and maxDist 30 the first is 56 and the
    // second 34, so t is 34.
    float t = 4.0f + w->ZFarShadows + 0.4f * maxR;
    if (maxDist + 4.0f < t) t = maxDist + 4.0f;
    // Written as a negated comparison so that a NaN, which fails every comparison, also ends up as
    // 8.
    if (!(t >= 8.0f)) t = 8.0f;
    if (t > 96.0f) t = 96.0f;
    return t;
}

// Must run while the map's view and projection are loaded, since "REF" is taken from them. The eye
// has to be the one given to the depth effects, or the distances compared would not be measured
// from the same point.
void WOX::AffectRefsEffectsOne(CVector eye) {
    auto publish = [&](std::initializer_list<CVertexBuffer *> list) {
        for (CVertexBuffer *e : list) MapRef(Renderer(this), e, "REF");
        for (CVertexBuffer *e : list) Vector(e, "LIGHTPOS", eye);
    };
    if (ShadowsMethod == 2)
        publish({EFFECT_SCRIPT_WATER_ONE, EFFECT_SCRIPT_AMBIENT_ONE, EFFECT_SCRIPT_AMBIENT_MORPH_ONE,
                 EFFECT_SCRIPT_BUMP2_ONE, EFFECT_SCRIPT_BUMPWO_ONE, EFFECT_SCRIPT_BUMPWO_MORPH_ONE,
                 EFFECT_SCRIPT_BUMPWO_A_ONE, EFFECT_SCRIPT_BUMPWO_A_MORPH_ONE, EFFECT_SCRIPT_BUMPWO_D_ONE,
                 EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE, EFFECT_SCRIPT_BUMPWO_D_MIX_ONE, EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE,
                 EFFECT_SCRIPT_BUMP_ENVMAP_ONE, EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE, EFFECT_SCRIPT_MORPH_EMPTY_ONE,
                 EFFECT_SCRIPT_MORPH_PLAIN_ONE});
    else if (ShadowsMethod == 3)
        publish({EFFECT_SCRIPT_AMBIENT_ONE, EFFECT_SCRIPT_AMBIENT_MORPH_ONE, EFFECT_SCRIPT_WATER_ONE_SOFT,
                 EFFECT_SCRIPT_BUMP2_ONE_SOFT, EFFECT_SCRIPT_BUMPWO_ONE_SOFT, EFFECT_SCRIPT_BUMPWO_MORPH_ONE_SOFT,
                 EFFECT_SCRIPT_BUMPWO_A_ONE_SOFT, EFFECT_SCRIPT_BUMPWO_A_MORPH_ONE_SOFT, EFFECT_SCRIPT_BUMPWO_D_ONE_SOFT,
                 EFFECT_SCRIPT_BUMPWO_D_MORPH_ONE_SOFT, EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT,
                 EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT, EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT,
                 EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT, EFFECT_SCRIPT_MORPH_EMPTY_ONE_SOFT,
                 EFFECT_SCRIPT_MORPH_PLAIN_ONE_SOFT});
    // Script effects get the same two values under any method, in addition to the list chosen
    // above.
    ScriptEffects(this, [&](CVertexBuffer *e) {
        MapRef(Renderer(this), e, "REF");
        e->setVector("LIGHTPOS", eye);
    });
}

void WOX::AffectRefsEffectsFourty(int i, CVector P) {
    // Each map has its own matrix name, so four calls with i from 0 to 3 leave all four matrices
    // side by side in the effects. An index outside 1 to 3 falls to "REF1".
    const char *name = i == 1 ? "REF2" : i == 2 ? "REF3" : i == 3 ? "REF4" : "REF1";
    auto publish = [&](std::initializer_list<CVertexBuffer *> list) {
        for (CVertexBuffer *e : list) MapRef(Renderer(this), e, name);
        for (CVertexBuffer *e : list) Vector(e, "LIGHTPOS", P);
    };
    if (ShadowsMethod == 2)
        publish({EFFECT_SCRIPT_AMBIENT_FOURTY, EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY, EFFECT_SCRIPT_BUMP2_FOURTY,
                 EFFECT_SCRIPT_BUMPWO_FOURTY, EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY, EFFECT_SCRIPT_BUMPWO_A_FOURTY,
                 EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY, EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY,
                 EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY, EFFECT_SCRIPT_MORPH_EMPTY_FOURTY,
                 EFFECT_SCRIPT_MORPH_PLAIN_FOURTY});
    else if (ShadowsMethod == 3)
        publish({EFFECT_SCRIPT_AMBIENT_FOURTY, EFFECT_SCRIPT_AMBIENT_MORPH_FOURTY, EFFECT_SCRIPT_BUMP2_FOURTY_SOFT,
                 EFFECT_SCRIPT_BUMPWO_FOURTY_SOFT, EFFECT_SCRIPT_BUMPWO_MORPH_FOURTY_SOFT,
                 EFFECT_SCRIPT_BUMPWO_A_FOURTY_SOFT, EFFECT_SCRIPT_BUMPWO_A_MORPH_FOURTY_SOFT,
                 EFFECT_SCRIPT_BUMP_ENVMAP_FOURTY_SOFT, EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_FOURTY_SOFT,
                 EFFECT_SCRIPT_MORPH_EMPTY_FOURTY_SOFT, EFFECT_SCRIPT_MORPH_PLAIN_FOURTY_SOFT});
    ScriptEffects(this, [&](CVertexBuffer *e) {
        MapRef(Renderer(this), e, name);
        e->setVector("LIGHTPOS", P);
    });
}

int WOX::MainSingleShadowMapping(int s, CMatrix &view, wolight *group, int light, CVector &direction, int surface) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return 0;
    // 1.
    SavedView = view;
    ShadowLightDirection = direction;
    // 2.
    const int k = ShadowSunSurface(ShadowMapPrecision);
    ShadowMapTarget = RENDER_TARGET_SURFACE0 + k;
    // A surface used as a texture is written as a negative number shifted by one, so surface 8
    // becomes -9 and surface 0 would still differ from texture 0.
    ShadowMapTexture = -(k + 1);
    // 3 and 4. A surface is cleared when casters were drawn into it since
    // its last clear, whichever map drew them.
    BeginMap(this, api, k, ShadowMapDirty || ShadowSurfaceDirty[k]);
    // Lowered after BeginMap has used it to decide on the clear.
    ShadowMapDirty = 0;
    // 5.
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetViewport(0, 0, api->GetWidth(), api->GetHeight());
    api->SetParams(RS_CULL, InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    // 6.
    const CVector E = CameraTarget - LIGHTDIST * DayLightVector;
    CMatrix V;
    V.Id();
    V.View(E, DayLightVector, 0);
    // 7.
    const float t = ShadowSunWindow(this);
    // The window is square and has to be set, like the view below, before the effects take their
    // "VIEWPROJ" and "REF" matrices.
    api->SetOrthoProjection(t, t);
    // 8.
    SetShadowMapEye(E, DayLightVector, SHADOW_MAP_PYRAMID_SLOPE, 1000.0f);
    api->LoadViewMatrix(V);
    // 9.
    for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE}) Vector(e, "MULTI", VECTOR_MULTI);
    // Method 1 tests the map with the SHADOWMAPPING effects, so these need the same scale and eye
    // as the effects that write the depth. The other methods publish to the lighting effects
    // instead.
    if (ShadowsMethod == 1) {
        for (CVertexBuffer *e : {SHADOWMAPPING, SHADOWMAPPING_MORPH, SHADOWMAPPING_TREE})
            Vector(e, "MULTI", VECTOR_MULTI);
        CVertexBuffer *six[6] = {SHADOWZBUFFER,       SHADOWMAPPING,      SHADOWZBUFFER_MORPH,
                                 SHADOWMAPPING_MORPH, SHADOWZBUFFER_TREE, SHADOWMAPPING_TREE};
        for (int q = 0; q < 6; q++) {
            // Even entries write the map and get the matrix as "VIEWPROJ"; odd entries read it and
            // get the same matrix as "REF".
            if (q % 2) MapRef(api, six[q], "REF");
            else ViewProj(six[q], "VIEWPROJ");
        }
        for (CVertexBuffer *e : six) Vector(e, "LIGHTPOS", E);
    } else {
        for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE}) ViewProj(e, "VIEWPROJ");
        for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE}) Vector(e, "LIGHTPOS", E);
        AffectRefsEffectsOne(E);
    }
    // 10.
    const int drawn = WalkInto(this, k, group, light, s, SavedView, -1);
    // 11 and 12, then method 1's receivers of the sun's map.
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_CULL, InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    // The drawing surface and the caller's view must be back before the receivers are drawn,
    // because those go into the picture and not into the map.
    BackToDrawingSurface(surface);
    api->LoadViewMatrix(view);
    // With no caster drawn the map is empty and the receivers are skipped. The result tells the
    // caller the same thing.
    if (drawn && ShadowsMethod == 1) ShadowSunReceivers(this, group, s);
    return drawn ? 1 : 0;
}

int WOX::MainSingleShadowMappingFourty(int i, int s, CMatrix &view, wolight *group, int light, CVector &direction,
                                       int) {
    C3DAPIBASE *api = Renderer(this);
    // Checked first because the light's number is used below as an index into the lights.
    if (!UsableLight(api, light)) return 0;
    if (i < 0 || i > 3) i = 0;
    SavedView = view;
    ShadowLightDirection = direction;
    // Rendering goes to surface k, but the published target and texture name the first of the
    // four. With precision 1 and i = 2, k is 14 while the target is surface 12 and the texture is
    // -13.
    const int k0 = ShadowFourtySurface(ShadowMapPrecision, 0), k = k0 + i;
    ShadowMapTarget = RENDER_TARGET_SURFACE0 + k0;
    ShadowMapTexture = -(k0 + 1);
    // Two flags are asked: that of map i, and that of the surface, which the sun's map may have
    // drawn into.
    BeginMap(this, api, k, ShadowMapFourtyDirty[i] || ShadowSurfaceDirty[k]);
    ShadowMapFourtyDirty[i] = 0;
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetViewport(0, 0, api->GetWidth(), api->GetHeight());
    api->SetParams(RS_CULL, InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    // Loads the view of this map, so it has to come before the matrices are handed to the effects.
    ShadowLightView(this, api, light, direction);
    // The four maps share the light's position as their eye, so a distance read from one of them
    // means the same as from another.
    const CVector P = api->lights[light].position;
    const char *R = i == 1 ? "REF2" : i == 2 ? "REF3" : i == 3 ? "REF4" : "REF1";
    Vector(SHADOWZBUFFER, "MULTI", VECTOR_MULTI);
    if (ShadowsMethod == 1) {
        for (CVertexBuffer *e : {SHADOWMAPPING, SHADOWZBUFFER_MORPH, SHADOWMAPPING_MORPH, SHADOWZBUFFER_TREE,
                                 SHADOWMAPPING_TREE})
            Vector(e, "MULTI", VECTOR_MULTI);
        CVertexBuffer *six[6] = {SHADOWZBUFFER,       SHADOWMAPPING,      SHADOWZBUFFER_MORPH,
                                 SHADOWMAPPING_MORPH, SHADOWZBUFFER_TREE, SHADOWMAPPING_TREE};
        for (int q = 0; q < 6; q++) {
            if (q % 2) MapRef(api, six[q], R);
            else ViewProj(six[q], "VIEWPROJ");
        }
        for (CVertexBuffer *e : six) Vector(e, "LIGHTPOS", P);
    } else {
        for (CVertexBuffer *e : {SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE}) Vector(e, "MULTI", VECTOR_MULTI);
        for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE}) ViewProj(e, "VIEWPROJ");
        for (CVertexBuffer *e : {SHADOWZBUFFER, SHADOWZBUFFER_MORPH, SHADOWZBUFFER_TREE}) Vector(e, "LIGHTPOS", P);
        AffectRefsEffectsFourty(i, P);
    }
    // The map index goes along with the walk; the sun's map passes -1 there.
    const int drawn = WalkInto(this, k, group, light, s, SavedView, i);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    api->SetParams(RS_CULL, InverseCulling ? CULL_FRONT_CCW : CULL_FRONT_CW);
    api->SetEffect(nullptr);
    api->SetEffectContext(nullptr);
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    // Unlike the sun's method, this one does not go back to the drawing surface or reload the
    // caller's view, so the caller has to do both after the last map.
    return drawn ? 1 : 0;
}
