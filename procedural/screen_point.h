// Where a point of view space (x right, y down, z the depth ahead, as the
// renderer's view matrix gives it) lands on the current surface when the
// renderer draws it: pixel x and y from the top-left, and the depth in the
// form the depth quads take (1 at the near plane down to -1 at the far
// one). Computed with the view and projection that the renderer's effects
// draw with, so sprites and quads line up with the meshes around them.
#pragma once

#include "render/3d_api_base.h"

struct ScreenPoint {
    float x, y;    // pixels
    float depth;   // depth-quad z
};

// False when the point has no projection (w of 0).
inline bool ProjectViewPoint(const C3DAPIBASE &r, float vx, float vy, float vz, ScreenPoint *out) {
    const float *p = MatrixElements(r.effectProjection);
    const float ex = vx, ey = -vy, ez = -vz;  // eye space of the effects
    const float cx = ex * p[0] + ey * p[4] + ez * p[8] + p[12];
    const float cy = ex * p[1] + ey * p[5] + ez * p[9] + p[13];
    const float cz = ex * p[2] + ey * p[6] + ez * p[10] + p[14];
    const float cw = ex * p[3] + ey * p[7] + ez * p[11] + p[15];
    if (cw == 0.0f) return false;
    const float *s = MatrixElements(r.screenMatrix);
    out->x = s[12] + s[0] * (cx / cw);
    out->y = s[13] - s[5] * (cy / cw);
    out->depth = -cz / cw;
    return true;
}
