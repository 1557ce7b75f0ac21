// Small settings of the scene: the camera and its view matrix, the stored
// fog values and dump name, the renderer start-up for a screen or a window
// (which empties the scene), and the plain drawing of the vegetation.
#include "render/3d_api_base.h"
#include "scene/scene_hooks.h"
#include "scene/vegetal.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cstring>

namespace {

// The steps of both start-ups; `windowed` chooses the renderer call.
void StartVideo(WOX *w, int width, int height, float ratio, bool windowed) {
    C3DAPIBASE *api = Renderer(w);
    if (!api) return;
    // The focal length from the height, in whole units: 768 gives 393.
    api->focal = (float)((height * 512) / 1000);
    api->SetParams(RS_NAMED_R, NAMED_ON);
    if (windowed) api->InitVideoWindowed(width, height, 3);
    else api->InitVideo(width, height, 3);
    api->InitViewport();
    api->SetScreenRatio(ratio);
    w->SetParams(21);
    w->SetParams(10);
    w->SetParams(6);
    if (api->CheckDevice(2)) w->SetParams(3);
    api->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    api->SetParams(RS_BUMP_OFFSET, 224);
    api->SetParams(RS_ENV_LAYERS, ENV_LAYERS_ONE);
    api->SetParams(RS_ENV_SECOND_TEXTURE, ENV_SECOND_TEXTURE_ON);
    Init_WorldUp(0, -1, 0);
    api->SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_ON);
    w->LightingMode = 1;
    w->ResetWorldObjectsAndTextures();
    w->firstSelectedWorldObject = w->secondSelectedWorldObject = -1;
    w->InitLightmaps();
}

}  // namespace

void WOX::SetCamera(CVector position, CVector target) {
    CameraEye = position;
    CameraTarget = target;
    ViewMatrix.Id();
    ViewMatrix.View(position, target - position, 0.0f);
}

void WOX::SetFog(int n, float a, float b, float c) {
    FogValues[0] = a;
    FogValues[1] = b;
    FogValues[2] = c;
    FogNumber = n;
}

void WOX::SetDumpName(const char *name) {
    // Bounded whatever the caller passes: the field holds 1023 characters.
    if (!name) {
        DumpName[0] = 0;
        return;
    }
    strncpy(DumpName, name, sizeof DumpName - 1);
    DumpName[sizeof DumpName - 1] = 0;
}

void WOX::InitVideo(int width, int height, float ratio) { StartVideo(this, width, height, ratio, false); }

void WOX::InitVideoWindowed(int width, int height, float ratio) { StartVideo(this, width, height, ratio, true); }

void WOX::DrawGreen(CVector viewer) {
    C3DAPIBASE *api = Renderer(this);
    if (!api) return;
    const CVector light = MakeVector(-25, -20, -25);
    for (int i = 0; i < nVegetals && i < WOX_MAX_OBJECTS; i++) {
        CVegetal *near = Vegetals[i][0];
        if (!near) continue;
        CMatrix m;
        m.Id();
        m.Translation(near->Position);
        api->LoadWorldMatrix(m);
        CVegetal *plant = (viewer - near->Position).Norme() < 25.0f ? near : Vegetals[i][1];
        if (plant) plant->draw(viewer, light);
    }
}
