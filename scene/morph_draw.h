// What the key-morph draws (scene/morph_draw.cpp), the skinned tree draws
// (scene/tree_draw.cpp) and the clone passes (scene/clones.cpp) share: the
// light coefficients "value_coef", the light parameters of one slot, the sun
// put into a free renderer slot, and the stencil shadow volumes, which the
// volume drawing provides through hooks.
#pragma once

#include "core/maths.h"

struct WOX;
struct C3DAPIBASE;
struct CVertexBuffer;

// The stencil shadow volumes these draws ask for, through the scene's
// volume drawing (scene/shadow_volumes.cpp); while one is null that volume
// is not drawn and the draw reports no volume.
//   a morphing object's volume from its shadow-edge buffer, for a light at
//   `light`, extruded by `length` (`origin` plays no part);
extern void (*SceneMorphShadowVolumeHook)(WOX *scene, CVertexBuffer *edge, CVector origin, CVector light,
                                          float length);
//   skinned world object n's volume;
extern void (*SceneTreeShadowVolumeHook)(WOX *scene, int n, CVector origin, CVector light, float length);
//   added object n's volume for renderer light slot k, placed by `world`,
//   with the cone test when passScene's ConeVolumes asks for it;
extern void (*SceneAddedShadowVolumeConicHook)(WOX *scene, int n, int k, CMatrix world, WOX *passScene);
//   the cone test: false when the camera is outside the volume's cone, so
//   that only the side triangles need drawing (null: always true).
extern bool (*SceneConicHook)(CVector &light, CVector &axis, CVector &camera, float radius);

namespace morph_draw {

// "value_coef" of a scene light of the given range: (range, 0.7 range,
// 3.3333333 / range), 0 for the inverse of a range of 0.
CVector RangeCoefficients(float range);
// "value_coef" of the sun, and of the single-light draws.
inline CVector SunCoefficients() { return MakeVector(1000.0f, 992.4f, 0.277777f); }
inline CVector SingleLightCoefficients() { return MakeVector(12.0f, 8.4f, 0.277777f); }

// Whether slot names a renderer light slot (0 to 1023).
bool LightSlot(int slot);

// "Light", "Color" (r, g, b as a vector), "Attenuation" (1 / attenuation,
// 0 for none) and "value_coef" of renderer slot `slot` on E.
void SetLight(CVertexBuffer *E, C3DAPIBASE *api, int slot, const CVector &coef);
// Same, with the slot's own range coefficients.
void SetLightRange(CVertexBuffer *E, C3DAPIBASE *api, int slot);

// The sun as a point light in slot S = the renderer's nLights (nLights
// itself unchanged): at p - 100 x the daylight vector (normalised when
// `normalise`), of the scene's daylight colour. S, or -1 when every slot is
// in use.
int PutSun(WOX *w, C3DAPIBASE *api, const CVector &p, bool normalise, float attenuation, float range);

}  // namespace morph_draw
