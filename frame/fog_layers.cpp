/*
 * Turns the camera heading into a sideways texture position and a distance into a depth, then
 * queues the fog image as quads across the view. FogHeading feeds FogTextureCentre, which
 * DrawBrouillard reads for each layer, and DrawFogLayers calls DrawBrouillard from the farthest
 * distance inward. Blending, depth and culling states are not set here, so the caller sets them
 * first.
 */
#include "frame/fog_layers.h"

#include "frame/frame_draw.h"
#include "procedural/screen_point.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"

#include <cmath>

int32_t FOG_nt = 0;
float FOG_zfar1 = 0.0f, FOG_zfar2 = 50.0f;
int32_t R_FOG = 100, G_FOG = 100, B_FOG = 100;

namespace {
const float kPi = 3.14159265358979f;
}

// atanf covers half a turn, so a negative x adds pi and the loops fold the result back: (-1, 0,
// -1) gives 5 pi / 4, then -3 pi / 4. Camera equal to Target gives pi / 2.
float FogHeading() {
    CVector d = MakeVector(Target.x - Camera.x, Target.y - Camera.y, Target.z - Camera.z);
    if (d.Norme2() > 0.0f) d.Normalise();
    float a;
    if (d.x > 0.0f)
        a = atanf(d.z / d.x);
    else if (d.x < 0.0f)
        a = atanf(d.z / d.x) + kPi;
    else
        a = d.z >= 0.0f ? kPi / 2 : -kPi / 2;
    while (a < -kPi) a += 2 * kPi;
    while (a > kPi) a -= 2 * kPi;
    return a;
}

float FogTextureCentre() { return (kPi - FogHeading()) / (2 * kPi); }

void DrawBrouillard(float width, float height, float distance, float) {
    C3DAPI &r = Render;
    const float c = FogTextureCentre();
    // Depth of the plane at distance straight ahead, in the depth form the
    // renderer's depth quads take, through the projection its effects use.
    ScreenPoint sp;
    const float z = ProjectViewPoint(r, 0.0f, 0.0f, distance, &sp) ? sp.depth : 0.0f;
    const float v = distance * height / (r.focal * 10.0f);
    const int translate = r.textureTranslate;
    r.textureTranslate = 0;
    r.SetTexture(FOG_nt);
    r.QuadZ(z, 1.0f, 0.0f, 0.0f, width, height, c - 1.0f, -v, c + 1.0f, v, R_FOG / 100.0f, G_FOG / 100.0f,
            B_FOG / 100.0f, 0.15f);
    r.textureTranslate = translate;
}

int DrawFogLayers(float width, float height, bool currentSize) {
    int layers = 0;
    for (int k = BROUILLARD_NB; k >= 1 && k <= BROUILLARD_NB; k--) {
        const float t = (float)k / (float)BROUILLARD_NB;
        // With 20 layers between 0 and 50 the first lies at 50 and the last, k = 1, at 2.5, short
        // of FOG_zfar1.
        const float d = (1.0f - t) * FOG_zfar1 + t * FOG_zfar2;
        if (currentSize)
            DrawBrouillard((float)Render.GetWidth(), (float)Render.GetHeight(), d);
        else
            DrawBrouillard(width, height, d);
        layers++;
    }
    return layers;
}

int envmapping_shadow_misc(int, int, int, int, int) { return 1022; }
