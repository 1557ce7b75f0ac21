// Bump maps from 8-bit height maps: the normal map with the height in alpha,
// the 3 x 3 blurs, the four-direction horizon map used for self-shadowing
// and the sun-shaded copies of a colour texture. Pure image operations on
// caller buffers; the WOX members of scene/bump_maps.cpp upload them.
#pragma once

#include "core/maths.h"

#include <cstdint>

// hv(k) = 50 sqrt(k / 255) for k = 0 to 255.
void BumpHeightTable(float hv[256]);

// The normal map of a w x h height map (w, h > 0), wrapping at all four
// edges, into w x h x 4 bytes: R, G, B the normal, A the height - 32 (0
// below 32).
void BumpNormalMap(const uint8_t *height, int w, int h, uint8_t *rgba);
// The same for the rectangle (x, y, rw, rh) of the full map only, into
// rw x rh x 4 bytes; neighbours still wrap over the whole map.
void BumpNormalMapRect(const uint8_t *height, int w, int h, int x, int y, int rw, int rh, uint8_t *rgba);

// The row loops of the normal map: the plain one and the vector forms a
// processor may run, all giving the same bytes. BumpNormalMapRect takes the
// widest the processor has; BumpNormalMapRectWith the one given (the plain
// one when the processor lacks it).
enum BumpRowLoop { BUMP_ROWS_PLAIN = 0, BUMP_ROWS_AVX2 = 1, BUMP_ROWS_AVX512 = 2 };
bool BumpRowLoopAvailable(int loop);
void BumpNormalMapRectWith(int loop, const uint8_t *height, int w, int h, int x, int y, int rw, int rh,
                           uint8_t *rgba);

// 3 x 3 blur in place: (4 c + 2 (left + right + up + down) + diagonals) / 16,
// a neighbour outside the image counting as 0.
void BumpSmooth(uint8_t *img, int w, int h);
// 3 x 3 convolution in place: (3 c + left + right + up + down) / 7, edge
// pixels repeated outside the image.
void BumpConv(int32_t *img, int w, int h);

// Horizon map of a height map into w x h x 4 bytes, one channel per walk
// direction (R +x, G +y, B -x, A -y): 255 times the smallest sine of the
// elevation towards a higher neighbour within `steps` steps (along -y a
// lower one), 255 when there is none. wrap: neighbours wrap at the edges; otherwise the walk stops at
// the rectangle (x0, y0, rw, rh) given, whose pixels alone are written (the
// output then holds rw x rh pixels). Walks of more than 1,024 steps write
// nothing.
void BumpHorizonMap(const uint8_t *height, int w, int h, int steps, uint8_t *rgba);
void BumpHorizonMapRect(const uint8_t *height, int w, int h, int x0, int y0, int rw, int rh, int steps,
                        uint8_t *rgba);

// Forms of the sun-shaded copy of a colour texture.
enum BumpSunShadeForm {
    BUMP_SUN_SHADE_SCENE = 0,  // colour min(c u, 1) Ambient, alpha kept
    BUMP_SUN_SHADE_FAKE = 1,   // min(min(c u, 1) Ambient, 1) x 256, alpha 255
    BUMP_SUN_SHADE_PLAIN = 2,  // normal decoded with its signs as stored, no Ambient
};

// The light direction of the sun-shaded copies: normalise(-d.x, -d.z, 1 + d.y)
// of the direction d sunlight travels.
CVector BumpSunLight(const CVector &daylight);

// The sun-shaded copy of a W x H colour texture (RGBA) lit through the
// w x h normal map, into W x H x 4 bytes.
void BumpSunShade(const uint8_t *normal, int w, int h, const uint8_t *colour, int W, int H, const CVector &light,
                  const float ambient[3], int form, uint8_t *out);
