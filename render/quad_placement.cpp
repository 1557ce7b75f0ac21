// Corner placement of the renderer's 2D quads.
#include "render/quad_placement.h"

#include <cmath>

// Computes corners in two steps: QuadFrameOf condenses decal, target and stage texture into a
// QuadFrame, then QuadRectCorners or QuadRotCorners applies it to one quad. Both finish in
// QuadTexCoords, so positions and texture coordinates share one corner order. The frame is a
// snapshot and has to be taken again when the target, decal or stage texture 0 changes. The two
// visibility tests stand apart and work on pixel coordinates, before any frame is applied.
QuadFrame QuadFrameOf(const C3DAPIBASE &r, bool mirrorOnSurface, bool flipForSurfaceTexture) {
    const float *s = MatrixElements(r.screenMatrix);
    QuadFrame f;
    f.offsetX = r.quadDecal[0] - s[12];
    f.offsetY = r.quadDecal[1] - s[13];
    f.mirrored = (mirrorOnSurface && r.currentTarget >= 0) ? 1 : 0;
    f.mirrorHeight = 2.0f * s[5] + f.offsetY;
    f.flipV = (flipForSurfaceTexture && IsSurfaceTexture(r.stageTexture[0])) ? 1 : 0;
    return f;
}

static void QuadTexCoords(const QuadFrame &f, float u1, float v1, float u2, float v2,
                          QuadCorners *c) {
    if (f.flipV) {
        v1 = 1.0f - v1;
        v2 = 1.0f - v2;
    }
    c->u[0] = u1, c->v[0] = v1;
    c->u[1] = u2, c->v[1] = v1;
    c->u[2] = u2, c->v[2] = v2;
    c->u[3] = u1, c->v[3] = v2;
}

void QuadRectCorners(const QuadFrame &f, float x, float y, float shift, float w, float h,
                     float u1, float v1, float u2, float v2, QuadCorners *c) {
    float x0 = x + f.offsetX;
    float y0 = f.mirrored ? f.mirrorHeight - y : y + f.offsetY;
    // The height is subtracted when mirrored, so corners 0 and 1 stay the top edge: mirrorHeight
    // 300, y = 100 and h = 50 give y0 = 200 and y1 = 150.
    float y1 = f.mirrored ? y0 - h : y0 + h;
    c->x[0] = x0 + shift, c->y[0] = y0;
    c->x[1] = x0 + shift + w, c->y[1] = y0;
    c->x[2] = x0 + w, c->y[2] = y1;
    c->x[3] = x0, c->y[3] = y1;
    QuadTexCoords(f, u1, v1, u2, v2, c);
}

void QuadRotCorners(const QuadFrame &f, float cx, float cy, float hw, float hh, float angle,
                    float u1, float v1, float u2, float v2, QuadCorners *c) {
    float t = angle * 0.017453292f;
    float co = cosf(t), si = sinf(t);
    float px = cx + f.offsetX;
    float py = f.mirrored ? f.mirrorHeight - cy : cy + f.offsetY;
    static const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    static const float sy[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 4; k++) {
        float lx = sx[k] * hw, ly = sy[k] * hh;
        // At 90 degrees (lx, ly) becomes (ly, -lx), a counter-clockwise turn where rows run down.
        float ox = co * lx + si * ly;
        float oy = -si * lx + co * ly;
        c->x[k] = px + ox;
        // The offset changes sign along with the centre; otherwise a mirrored quad would turn the
        // wrong way.
        c->y[k] = f.mirrored ? py - oy : py + oy;
    }
    QuadTexCoords(f, u1, v1, u2, v2, c);
}

bool QuadInViewport(const int32_t rect[4], float x, float y, float w, float h, float shift) {
    if (x + w < (float)rect[0] + shift) return false;
    if (y + h < (float)rect[1]) return false;
    if (x > (float)rect[2]) return false;
    if (y > (float)rect[3]) return false;
    // A NaN fails every comparison above, so such a quad is kept here, unlike in DepthQuadVisible.
    return true;
}

bool DepthQuadVisible(const int32_t rect[4], float x, float y, float w, float h,
                      bool wholePixels) {
    // Written so that every comparison with a NaN fails and drops the quad.
    if (!(x + w >= (float)rect[0] && y + h >= (float)rect[1] && (float)rect[2] >= x &&
          (float)rect[3] >= y))
        return false;
    // A size below one in magnitude is what truncates to 0, without
    // converting a float that may not fit an int.
    if (wholePixels) return fabsf(w) >= 1.0f && fabsf(h) >= 1.0f;
    // Only an exact 0 drops the quad here: 0.5 or a negative size stays. A NaN size was already
    // rejected by the first test.
    return w != 0.0f && h != 0.0f;
}
