// The pass drawn on top of the scene: plants at their level of detail, the
// vegetation shadows and the lightmap overlay.
#include "frame/frame_draw.h"

#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

// Draws the plants at their own positions, then calls the optional shadow-map and lightmap hooks,
// which need FullRendering, the shadow hook also STENCILSHADOW_MANIA. The form without arguments
// passes the main Scene, and a null scene draws nothing.
void DrawVegetauxShadowMapsandLightmaps() { DrawVegetauxShadowMapsandLightmaps(&Scene); }

void DrawVegetauxShadowMapsandLightmaps(WOX *s) {
    if (!s) return;
    for (int i = 0; i < s->nVegetals && i < WOX_MAX_OBJECTS; i++) {
        CVegetal *nearPlant = s->Vegetals[i][0];
        if (!nearPlant) continue;
        CMatrix m;
        m.Id();
        m.Translation(nearPlant->Position);
        Render.LoadWorldMatrix(m);
        const CVector d = MakeVector(Camera.x - nearPlant->Position.x, Camera.y - nearPlant->Position.y,
                                     Camera.z - nearPlant->Position.z);
        // A camera 39 units away gets level 0, one at 40 gets level 1; without a level 1 the far
        // plant is not drawn.
        CVegetal *plant = d.Norme() < 40.0f ? nearPlant : s->Vegetals[i][1];
        if (plant) plant->draw(Camera, s->DayLightVector);
    }
    if (STENCILSHADOW_MANIA && s->FullRendering && FrameHooks.drawShadowMaps) FrameHooks.drawShadowMaps(s);
    if (s->FullRendering && FrameHooks.drawLightMaps) FrameHooks.drawLightMaps(s);
}
