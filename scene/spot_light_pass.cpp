// The two spot-light passes: the point-light pass with the light's axis
// taken from its carrier, one shadow map along that axis instead of four,
// the spot light effects and, for the second, a scene texture projected
// from the light through the projected-map effects.
#include "scene/light_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"

namespace {

// The spot shadow map (methods 1 to 3); true when a map was drawn. With
// noRefs the light's matrix is left as the projected map set it.
bool SpotMap(WOX *w, C3DAPIBASE *api, int slot, int spot, int method, int noRefs) {
    // A carrier number of 0, or past the added objects, names no object:
    // the spot has no axis and gets no map.
    const int carrier = spot > 0 ? spot - 1 : -spot - 1;
    const int na = w->nbAddedObjects < WOX_MAX_OBJECTS ? w->nbAddedObjects : WOX_MAX_OBJECTS;
    if (spot == 0 || carrier >= na || !w->addedObjects[carrier]) return false;
    const int J = api->states.getState("J");
    api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
    api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    CMatrix V;
    V.Id();
    V.View(w->CameraEye, w->CameraTarget - w->CameraEye, 0);
    CVector D = SpotDirection(w, spot);
    LightPassShadowMapEffects(w, 0);
    const bool drawn = SceneShadowMaps.spot && SceneShadowMaps.spot(w, V, slot, D, J, noRefs) != 0;
    w->BackToDrawingSurface(J);
    api->LoadViewMatrix(V);
    if (method == 1) {
        if (drawn && SceneShadowMaps.stencil) SceneShadowMaps.stencil(w, V, slot, D, J);
    } else {
        api->SetTexture(w->ShadowMapTexture);
    }
    LightPassShadowMapEffects(w, 1);
    return drawn;
}

template <class Effects> void EachEffect(Effects list, void (*f)(CVertexBuffer *, const CVector &), const CVector &v) {
    for (CVertexBuffer *e : list)
        if (e) f(e, v);
}

}  // namespace

CVector SpotDirection(WOX *w, int spot) {
    CVector a = MakeVector(0.0f, spot < 0 ? -1.0f : 1.0f, 0.0f);
    const int o = spot > 0 ? spot - 1 : -spot - 1;
    // A light's object number comes from scripts: one past the added
    // objects names no carrier.
    const int na = w->nbAddedObjects < WOX_MAX_OBJECTS ? w->nbAddedObjects : WOX_MAX_OBJECTS;
    if (spot == 0 || o < 0 || o >= na || !w->addedObjects[o]) return a;
    return a * w->addedObjects[o]->World.Transform();
}

void WOX::AffectRefsEffectsSpotMap(CVector light) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api) return;
    auto group = [&](std::initializer_list<CVertexBuffer *> g) {
        EachEffect(g, [](CVertexBuffer *e, const CVector &) { e->setMatrixViewProj("REF"); }, light);
        EachEffect(g, [](CVertexBuffer *e, const CVector &p) { e->setVector("LIGHTPOS", p); }, light);
    };
    group({EFFECT_SCRIPT_MORPH_EMPTY_SPM, EFFECT_SCRIPT_MORPH_PLAIN_SPM, EFFECT_SCRIPT_BUMP2_SPM,
           EFFECT_SCRIPT_BUMPWO_SPM, EFFECT_SCRIPT_BUMPWO_MORPH_SPM});
    if (ShadowsMethod >= 2)
        group({EFFECT_SCRIPT_MORPH_EMPTY_SPOTM, EFFECT_SCRIPT_MORPH_PLAIN_SPOTM, EFFECT_SCRIPT_BUMP2_SPOTM,
               EFFECT_SCRIPT_BUMPWO_SPOTM, EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM});
    if (ShadowsMethod == 3)
        group({EFFECT_SCRIPT_MORPH_EMPTY_SPOTM_SOFT, EFFECT_SCRIPT_MORPH_PLAIN_SPOTM_SOFT,
               EFFECT_SCRIPT_BUMP2_SPOTM_SOFT, EFFECT_SCRIPT_BUMPWO_SPOTM_SOFT,
               EFFECT_SCRIPT_BUMPWO_MORPH_SPOTM_SOFT});
    for (int k = 0; k < nScriptShaders && k < WOX_MAX_SCRIPT_SHADERS; k++) {
        const int n = ScriptShaderList[k];
        CVertexBuffer *e = n >= 0 && n < WOX_MAX_SCRIPT_SHADERS ? ScriptShaders[n] : nullptr;
        if (!e) continue;
        e->setMatrixViewProj("REF");
        e->setVector("LIGHTPOS", light);
    }
}

void WOX::DrawSpotLight(int slot, int spot, int shadows) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || slot < 0 || slot >= RENDER_MAX_LIGHTS) return;
    LightPassSaved saved;
    const CVector L = LightPassBegin(this, api, slot, saved);
    const int method = ShadowsMethod;
    LightPassRooms(this, L);
    bool shadow = false;
    if (shadows) {
        if (method >= 1) shadow = SpotMap(this, api, slot, spot, method, 0);
        else shadow = LightPassStencilVolumes(this, api, slot, L, saved);
    }
    if (method == 2) LightPassEffects(this, LIGHT_EFFECTS_SPOT);
    if (method == 3) LightPassEffects(this, LIGHT_EFFECTS_SPOT_SOFT);
    LightPassReach(this, api, slot, L);
    LightPassGate(this, api, shadow, method);
    LightPassParameters(this, api, slot);
    LightPassDraw(this, api, slot, -1, saved);
    LightPassEnd(this, api, saved);
}

void WOX::DrawSpotLightMap(int slot, int spot, int shadows, int mapTexture) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || slot < 0 || slot >= RENDER_MAX_LIGHTS) return;
    LightPassSaved saved;
    const CVector L = LightPassBegin(this, api, slot, saved);
    const int method = ShadowsMethod;
    LightPassRooms(this, L);

    // The light's view and projection go to the projected-map effects.
    const int J = api->states.getState("J");
    CMatrix P;
    P.Id();
    P.View(L, SpotDirection(this, spot), 0);
    api->SetProjectionFov(135.0f);
    api->LoadViewMatrix(P);
    AffectRefsEffectsSpotMap(L);
    BackToDrawingSurface(J);
    api->LoadViewMatrix(ViewMatrix);

    bool shadow = false;
    if (shadows) {
        if (method >= 1) shadow = SpotMap(this, api, slot, spot, method, 1);
        else shadow = LightPassStencilVolumes(this, api, slot, L, saved);
    }
    if (method <= 1 || !shadows) LightPassEffects(this, LIGHT_EFFECTS_SPM);
    else if (method == 2) LightPassEffects(this, LIGHT_EFFECTS_SPOTM);
    else LightPassEffects(this, LIGHT_EFFECTS_SPOTM_SOFT);
    LightPassReach(this, api, slot, L);
    LightPassGate(this, api, shadow, method);
    LightPassParameters(this, api, slot);
    LightPassDraw(this, api, slot, mapTexture, saved);
    LightPassEnd(this, api, saved);
}
