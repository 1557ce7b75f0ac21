// Where the renderer's 2D quads land: a quad given in pixels (top-left
// origin) becomes four corners in the coordinates of the 2D projection, with
// the renderer's decal, the centre of the current target and, on a secondary
// surface, rows mirrored about the surface's horizontal centre line. Nothing
// here touches OpenGL or the renderer's buffers.
#pragma once

#include "render/3d_api_base.h"

// How pixel coordinates map to corner coordinates for one quad.
struct QuadFrame {
    float offsetX, offsetY;  // added to pixel x and y (decal minus target centre)
    float mirrorHeight;      // when mirrored, a row y lands at mirrorHeight - y
    uint8_t mirrored;        // rows run upwards (a secondary surface)
    uint8_t flipV;           // texture v becomes 1 - v
};

// Four corners in the order top-left, top-right, bottom-right, bottom-left of
// the rectangle before rotation or taper.
struct QuadCorners {
    float x[4], y[4];
    float u[4], v[4];
};

// True when stage texture n names a secondary surface's colour texture (a
// negative number other than "no texture").
inline bool IsSurfaceTexture(int n) { return n < 0 && n != STAGE_NO_TEXTURE; }

// The frame of the renderer's current target. mirrorOnSurface: rows are
// mirrored when a secondary surface is the target. flipForSurfaceTexture: v
// is flipped when stage texture 0 is a secondary surface.
QuadFrame QuadFrameOf(const C3DAPIBASE &r, bool mirrorOnSurface, bool flipForSurfaceTexture);

// Rectangle (x, y)-(x + w, y + h) whose top edge is moved right by shift,
// (u1, v1) at the top-left and (u2, v2) at the bottom-right.
void QuadRectCorners(const QuadFrame &f, float x, float y, float shift, float w, float h,
                     float u1, float v1, float u2, float v2, QuadCorners *c);

// Rectangle of half-width hw and half-height hh centred on (cx, cy), turned
// by angle degrees.
void QuadRotCorners(const QuadFrame &f, float cx, float cy, float hw, float hh, float angle,
                    float u1, float v1, float u2, float v2, QuadCorners *c);

// Viewport culling of batched quads: false when the rectangle (with its top
// edge moved by shift) lies wholly left, above, right or below the viewport
// rectangle (left, top, right, bottom); a quad touching an edge is kept.
bool QuadInViewport(const int32_t rect[4], float x, float y, float w, float h, float shift);

// The same test for depth quads, which also drop empty quads and any quad
// whose numbers are not numbers. Empty is a width or height of 0, or with
// wholePixels one that truncates to 0.
bool DepthQuadVisible(const int32_t rect[4], float x, float y, float w, float h,
                      bool wholePixels);

// Depth of a depth quad given its z in -1 .. 1 (1 nearest).
inline float QuadDepthOf(float z) { return 0.5f - 0.5f * z; }

// Depth of ordinary batched quads and of the quad drawn by Quad0.
const float QUAD_DEPTH = 0.5f;
const float QUAD0_DEPTH = 0.999f;
// Quads the batch holds at most.
const int QUAD_BATCH_SIZE = 128;
