// The scene draw entry: what the four whole-scene passes share (renderer
// snapshot, exterior test, per-effect light cache, the environment-mapped
// effects' ambient, view-projection and mirror), the shadows-method override
// spread to the secondary scenes for the draw, and the one pass of the
// method.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

namespace {

// Gives every secondary scene of the list the method m.
void SpreadMethod(WOX *w, int m) {
    for (SecondaryScene **s = w->SecondaryScenes.GetFirst(); s; s = w->SecondaryScenes.GetNext())
        if (*s && (*s)->scene) (*s)->scene->ShadowsMethod = m;
}

void SetAmbient(CVertexBuffer *e, const CRGBA &c) {
    if (e) e->setRGB("AMBIENT", c);
}

void SetZeroAmbient(CVertexBuffer *e) {
    if (e) e->setVector("AMBIENT", CVector{0, 0, 0});
}

}  // namespace

void WOX::resetContexts(int value) {
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++)
        if (EffectRegistry[n] && *EffectRegistry[n]) (*EffectRegistry[n])->CachedLight = value;
}

void WOX::Draw(CVector eye, CVector target, float width, float height, int reserved, bool reservedFlag,
               bool drawScene, bool shadows, bool shadowStage, int shadowMode, bool lowResShadows) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return;

    // 1. Low-resolution shadow maps use set 2 for the draw.
    const int precision = ShadowMapPrecision;
    if (lowResShadows && (precision == 0 || precision == 1)) ShadowMapPrecision = 2;

    // 2. The renderer's containers, lightmap list and state table as the draw
    // found them.
    DrawTextureContainer = api->textureContainer[0];
    DrawLightmapContainer = api->lightmapContainer[0];
    DrawStateTable = &api->states;
    DrawLightmapList = api->lightmapList;

    // 3. Exterior test.
    NoExteriorObject = 1;
    for (int i = 0; i < nbObjects && i < WOX_MAX_OBJECTS; i++)
        if (objects[i] && objects[i]->Env == 2) NoExteriorObject = 0;
    for (int i = 0; i < nbAddedObjects && i < WOX_MAX_OBJECTS; i++)
        if (addedObjects[i] && (addedObjects[i]->Attribut & 3) == 2) NoExteriorObject = 0;

    // 4. Nothing loaded into any effect yet in this draw.
    resetContexts(-555);

    // 5. Ambient of the one-light environment-mapped effects, by the method
    // before any override. Each group is skipped when its tested slot is
    // empty (the set makes it only from method 2, or 3).
    if (EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT) {
        if (ShadowsMethod >= 2) {
            SetAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT, Ambient);
            SetAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT, Ambient);
        } else {
            SetZeroAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_ONE_SOFT);
            SetZeroAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE_SOFT);
        }
        SetAmbient(EFFECT_SCRIPT_BUMPWO_D_MIX_ONE_SOFT, Ambient);
        SetAmbient(EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE_SOFT, Ambient);
    }
    if (EFFECT_SCRIPT_BUMP_ENVMAP_ONE) {
        if (ShadowsMethod >= 2) {
            SetAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_ONE, Ambient);
            SetAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE, Ambient);
        } else {
            SetZeroAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_ONE);
            SetZeroAmbient(EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_ONE);
        }
        SetAmbient(EFFECT_SCRIPT_BUMPWO_D_MIX_ONE, Ambient);
        SetAmbient(EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH_ONE, Ambient);
    }

    // 6. View-projection, then the mirror, of the environment-mapped effects.
    // The set always fills these slots; a scene without its set (never
    // built, or released) skips the empty ones rather than crash.
    CVertexBuffer *const envmap[6] = {EFFECT_SCRIPT_BUMP_ENVMAP_MORPH,     EFFECT_SCRIPT_BUMP_ENVMAP,
                                      EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB, EFFECT_SCRIPT_BUMP_ENVMAP_AMB,
                                      EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_BASIC, EFFECT_SCRIPT_BUMP_ENVMAP_BASIC};
    for (CVertexBuffer *e : envmap)
        if (e) e->setMatrixViewProj("VIEWPROJ");
    for (CVertexBuffer *e : envmap)
        if (e) e->setMatrix("REFLEC", api->reflectionMatrix);

    // 7. The override holds for the draw, in the secondary scenes too.
    const int method = ShadowsMethod;
    if (ShadowsMethodOverride >= 0) {
        ShadowsMethod = ShadowsMethodOverride;
        if (!IsSecondaryScene) SpreadMethod(this, ShadowsMethod);
    }

    // 8. Base states.
    api->sceneDraw = 1;
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_CULL, CULL_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);

    // 9. One pass; each test reads the method again.
    if (ShadowsMethod == 3)
        DrawSOFTSHDMAP(eye, target, width, height, reserved, reservedFlag, drawScene, shadows, shadowStage, shadowMode);
    if (ShadowsMethod == 2)
        DrawDIRECTSHDMAP(eye, target, width, height, reserved, reservedFlag, drawScene, shadows, shadowStage,
                         shadowMode);
    if (ShadowsMethod == 1)
        DrawSHDMAP(eye, target, width, height, reserved, reservedFlag, drawScene, shadows, shadowStage, shadowMode);
    if (ShadowsMethod == 0)
        DrawSTENCIL(eye, target, width, height, reserved, reservedFlag, drawScene, shadows, shadowStage, shadowMode);

    // 10. Restore.
    api->sceneDraw = 0;
    ShadowsMethod = method;
    if (!IsSecondaryScene) SpreadMethod(this, method);
    ShadowMapPrecision = precision;
}
