// The scene's fog: full-screen textured quads, each at the depth of a plane
// some distance in front of the camera, queued in the renderer's quad
// batch. The fog image scrolls sideways with the camera's heading.
#pragma once

#include <cstdint>

extern int32_t FOG_nt;                  // renderer texture of the fog image
extern float FOG_zfar1, FOG_zfar2;      // nearest and farthest layer distance
extern int32_t R_FOG, G_FOG, B_FOG;     // fog colour in percent (100)

// Queues one fog layer of width x height pixels at distance in front of
// the camera; the fourth argument is not read.
void DrawBrouillard(float width, float height, float distance, float spare = 0.0f);

// The BROUILLARD_NB layers from FOG_zfar2 (farthest, first) to the one
// nearest FOG_zfar1, the count read again before each layer; each layer of
// width x height, or of the renderer's current size when currentSize is
// set. Returns the layers queued.
int DrawFogLayers(float width, float height, bool currentSize);

// Heading of the camera (Target - Camera) about the vertical axis, in
// [-pi, pi], and the horizontal texture centre (pi - a) / (2 pi) of a layer.
float FogHeading();
float FogTextureCentre();

// Returns 1022 whatever its arguments: the glow sprite as the texture of the
// editor view's context callback of type 0.
int envmapping_shadow_misc(int, int, int, int, int);
