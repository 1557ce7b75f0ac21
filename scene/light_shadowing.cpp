// The shadowing passes of script draws: only the shadow stage of a light
// pass, for a renderer light or for a script light given by a direction,
// leaving the renderer so that the script's own draws that follow see only
// the unshadowed pixels (stencil) or the shadow maps.
#include "scene/light_passes.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

float LIGHTDIST = 100.0f;

namespace {

CVector Begin(WOX *w, C3DAPIBASE *api, int slot, LightPassSaved &saved) {
    saved.textures = api->textureContainer[0];
    saved.lightmaps = api->lightmapContainer[0];
    saved.lightmapList = api->lightmapList;
    saved.method = w->ShadowsMethod;
    api->SetParams(RS_CULL, CULL_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->LoadViewMatrix(w->ViewMatrix);
    api->SetParams(RS_STAGE1, STAGE_OFF);
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
    const CVector L = api->lights[slot].position;
    LightPassRooms(w, L);
    return L;
}

int End(WOX *w, C3DAPIBASE *api, int slot, const CVector &L, bool shadow, const LightPassSaved &saved) {
    if (shadow) w->StencilCleared = 0;
    api->SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    const float range = api->lights[slot].range;
    for (int i = 0; i < Count(w->nbAddedObjects); i++) {
        CObject3D *o = w->addedObjects[i];
        if (o) o->InRange = 2.0f * LightDistance(L, o->World.getTranslation()) < range + o->Radius ? 1 : 0;
    }
    api->LoadViewMatrix(w->ViewMatrix);
    api->SetParams(RS_CULL, CULL_ON);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    if (shadow) {
        w->StencilCleared = 0;
        if (w->ShadowsMethod <= 1) {
            api->SetParams(RS_TARGET, PASS_BOTH);
            api->SetParams(RS_STENCIL, STENCIL_EQUAL_ZERO);
        } else {
            api->SetParams(RS_TARGET, PASS_RENDER);
        }
    } else {
        api->SetParams(RS_TARGET, PASS_RENDER);
    }
    LightPassRestoreContainers(api, saved);
    return shadow ? 1 : 0;
}

}  // namespace

int WOX::DrawDynamicLightShadowing(int slot, bool shadows, int details) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || slot < 0 || slot >= RENDER_MAX_LIGHTS) return 0;
    LightPassSaved saved;
    const CVector L = Begin(this, api, slot, saved);
    bool shadow = false;
    if (shadows) {
        if (ShadowsMethod >= 1) shadow = LightPassFourMaps(this, api, slot, ShadowsMethod, details, true);
        else shadow = LightPassStencilVolumes(this, api, slot, L, saved);
    }
    return End(this, api, slot, L, shadow, saved);
}

int WOX::DrawDynamicLightShadowingOne(CVector direction, CVector color, bool shadows, int details) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api) return 0;
    int slot = api->nLights;
    if (slot < 0) slot = 0;
    // The temporary light takes the slot past the lights in use: with every
    // slot in use there is none (a light of the scene would be overwritten),
    // and no shadow is drawn.
    if (slot >= RENDER_MAX_LIGHTS) return 0;
    const CVector p = CameraTarget - direction * LIGHTDIST;
    api->SetLightPoint(slot, p, color.x, color.y, color.z, 0.0f, 150.0f);
    LightPassSaved saved;
    const CVector L = Begin(this, api, slot, saved);
    bool shadow = false;
    if (shadows) {
        if (ShadowsMethod >= 1) {
            const int J = api->states.getState("J");
            api->SetParams(RS_SUBPASSES, SUBPASSES_ALL);
            api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
            CMatrix V;
            V.Id();
            V.View(CameraEye, CameraTarget - CameraEye, 0);
            CVector d = direction;
            LightPassShadowMapEffects(this, 1);
            // The directional map marks its receivers itself.
            shadow = SceneShadowMaps.generic && SceneShadowMaps.generic(this, V, slot, d, J, details) != 0;
            BackToDrawingSurface(J);
            api->LoadViewMatrix(V);
        } else {
            shadow = LightPassStencilVolumes(this, api, slot, L, saved);
        }
    }
    return End(this, api, slot, L, shadow, saved);
}
