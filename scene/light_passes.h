// What the dynamic-light passes share (scene/dynamic_lights.cpp,
// light_pass.cpp, spot_light_pass.cpp, light_shadowing.cpp): the per-frame
// table of the collected lights, the stages of one light pass, and the
// shadow-map builders that the passes call through pointers (null: no map
// is drawn).
#pragma once

#include "core/clist.h"
#include "core/maths.h"

#include <cstdint>

struct WOX;
struct C3DAPIBASE;
struct CTextureAPIContainer;
struct CLightmap;

// One collected light of this frame, by renderer light slot.
struct DynamicLightEntry {
    int ownObject = -1;   // added object whose shadows alone are drawn, -666 casts none, -1 all
    int detail = 1;
    float falloff = 0.042f;
    int shadows = 0;
    int spot = 0;         // 0 point; +-(object + 1) spot along the object's +-Y
    int map = 0;          // projected-map spot
    float mapScale = 1.0f;
    int mapTexture = 1023;
};

// The table the last DrawDynamicLighting filled (RENDER_MAX_LIGHTS entries).
const DynamicLightEntry *DynamicLightTable();

// The four fixed directions of the point-light shadow maps.
extern const CVector DYNAMIC_LIGHT_MAP_DIRECTIONS[4];

// The single-light maps of the shadow rendering (scene/shadow_dynamic_maps.cpp):
// WOX::SingleShadowMappingFourty, ...FourtyGeneric, ...Spot, ...Generic and
// the receivers WOX::SingleShadowMappingStencil.
int DynamicMapFourty(WOX *w, int k, CMatrix &view, int light, CVector &direction, int target);
int DynamicMapFourtyGeneric(WOX *w, int k, CMatrix &view, int light, CVector &direction, int target, int details);
int DynamicMapSpot(WOX *w, CMatrix &view, int light, CVector &direction, int target, int noRefs);
int DynamicMapGeneric(WOX *w, CMatrix &view, int light, CVector &direction, int target, int details);
void DynamicMapStencil(WOX *w, CMatrix &view, int light, CVector &direction, int target);

// Shadow-map builders the passes call, those above by default. Each returns
// non-zero when it drew a map; while one is null no map is drawn (the pass
// goes on unshadowed).
struct LightShadowMapHooks {
    int (*fourty)(WOX *w, int k, CMatrix &view, int light, CVector &direction, int target) = DynamicMapFourty;
    int (*fourtyGeneric)(WOX *w, int k, CMatrix &view, int light, CVector &direction, int target,
                         int details) = DynamicMapFourtyGeneric;
    int (*spot)(WOX *w, CMatrix &view, int light, CVector &direction, int target, int flag) = DynamicMapSpot;
    int (*generic)(WOX *w, CMatrix &view, int light, CVector &direction, int target, int details) = DynamicMapGeneric;
    void (*stencil)(WOX *w, CMatrix &view, int light, CVector &direction, int target) = DynamicMapStencil;
};
extern LightShadowMapHooks SceneShadowMaps;

// The renderer's containers and clone table as a pass found them.
struct LightPassSaved {
    CTextureAPIContainer *textures = nullptr;
    CTextureAPIContainer *lightmaps = nullptr;
    CList<CLightmap> *lightmapList = nullptr;
    int method = 0;
};

// The stages of a light pass, in their order.
//   Saves the containers, applies the per-draw method override, counts the
//   pass and sets the pass states; the light's position.
CVector LightPassBegin(WOX *w, C3DAPIBASE *api, int slot, LightPassSaved &saved);
//   The rooms holding the light L get their in-range flag (and their
//   neighbours, for rooms that are not exterior).
void LightPassRooms(WOX *w, const CVector &L);
//   Stencil volumes of the casters within reach (method 0); true when one
//   was drawn.
bool LightPassStencilVolumes(WOX *w, C3DAPIBASE *api, int slot, const CVector &L, const LightPassSaved &saved);
//   The four point-light maps (methods 1 to 3); true when one was drawn.
bool LightPassFourMaps(WOX *w, C3DAPIBASE *api, int slot, int method, int details, bool generic);
//   The light effects of every scene (this one and its secondary scenes)
//   become one set of variants.
enum LightEffectSet {
    LIGHT_EFFECTS_BASIC,
    LIGHT_EFFECTS_FOURTY,
    LIGHT_EFFECTS_FOURTY_SOFT,
    LIGHT_EFFECTS_SPOT,
    LIGHT_EFFECTS_SPOT_SOFT,
    LIGHT_EFFECTS_SPM,
    LIGHT_EFFECTS_SPOTM,
    LIGHT_EFFECTS_SPOTM_SOFT,
};
void LightPassEffects(WOX *w, LightEffectSet set);
//   The shadow-map effects (plain, morph, tree) of every scene: 1 the
//   one-map, 4 the four-map, 0 the spot variants.
void LightPassShadowMapEffects(WOX *w, int maps);
//   In-range flags of the objects within reach of the light.
void LightPassReach(WOX *w, C3DAPIBASE *api, int slot, const CVector &L);
//   The gate of the unshadowed pixels and the light parameters.
void LightPassGate(WOX *w, C3DAPIBASE *api, bool shadow, int method);
void LightPassParameters(WOX *w, C3DAPIBASE *api, int slot);
//   The additive draws of everything in reach; mapTexture >= 0 is set on
//   stage 2 before each group.
void LightPassDraw(WOX *w, C3DAPIBASE *api, int slot, int mapTexture, const LightPassSaved &saved);
//   The end states, the method and the containers back.
void LightPassEnd(WOX *w, C3DAPIBASE *api, const LightPassSaved &saved);
//   The renderer's containers back as the pass found them.
void LightPassRestoreContainers(C3DAPIBASE *api, const LightPassSaved &saved);
// The distance with the reciprocal square root refined once; 0 for a zero
// vector.
float LightDistance(const CVector &a, const CVector &b);
// The axis of a spot light: (0, +-1, 0) through the carrier's matrix, by
// the sign of spot; (0, 1, 0) when the carrier does not exist.
CVector SpotDirection(WOX *w, int spot);

// One light family of the current effects (the bump, world-object, environment-map and
// morph slots) copied from the effect set slots of suffix SUF.
#define LIGHT_EFFECT_FAMILY(d, s, SUF)                                            \
    do {                                                                          \
        d->EFFECT_SCRIPT_BUMP2 = s->EFFECT_SCRIPT_BUMP2##SUF;                     \
        d->EFFECT_SCRIPT_BUMPWO = s->EFFECT_SCRIPT_BUMPWO##SUF;                   \
        d->EFFECT_SCRIPT_BUMPWO_MORPH = s->EFFECT_SCRIPT_BUMPWO_MORPH##SUF;       \
        d->EFFECT_SCRIPT_BUMPWO_A = s->EFFECT_SCRIPT_BUMPWO_A##SUF;               \
        d->EFFECT_SCRIPT_BUMPWO_A_MORPH = s->EFFECT_SCRIPT_BUMPWO_A_MORPH##SUF;   \
        d->EFFECT_SCRIPT_BUMP_ENVMAP = s->EFFECT_SCRIPT_BUMP_ENVMAP##SUF;         \
        d->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH = s->EFFECT_SCRIPT_BUMP_ENVMAP_MORPH##SUF; \
        d->EFFECT_SCRIPT_MORPH_EMPTY = s->EFFECT_SCRIPT_MORPH_EMPTY##SUF;         \
        d->EFFECT_SCRIPT_MORPH_PLAIN = s->EFFECT_SCRIPT_MORPH_PLAIN##SUF;         \
    } while (0)
