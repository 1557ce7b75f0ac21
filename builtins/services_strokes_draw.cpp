// Thick lines of the stroke drawings: a quad body with round ends, drawn as
// 2D triangles through the renderer.
#include <cmath>

#include "render/3d_api_base.h"
#include "builtins/services_strokes.h"
#include "script/script_types.h"

namespace {

CVector2 V2(float x, float y) {
    CVector2 v;
    v.Init(x, y);
    return v;
}

}  // namespace

// Takes a unit direction u along the line and its normal n, and offsets both end points by their
// own half-width, so unequal widths give a tapering body.
int ThickLineTriangles(CVector2 p1, CVector2 p2, float r1, float r2, std::vector<CVector2> *out) {
    float dx = p2.x - p1.x, dy = p2.y - p1.y;
    float l2 = dx * dx + dy * dy;
    float ux = 1.0f, uy = 0.0f;
    // A zero, overflowing or NaN squared length keeps the default direction (1, 0), so no unusable
    // inverse root reaches the corners.
    if (l2 > 0.0f && std::isfinite(l2)) {
        float k = RefinedInverseRoot(l2);
        ux = dx * k;
        uy = dy * k;
    }
    const float nx = -uy, ny = ux;
    out->clear();
    auto tri = [&](CVector2 a, CVector2 b, CVector2 c) {
        out->push_back(a);
        out->push_back(b);
        out->push_back(c);
    };
    // The two body triangles share the diagonal from p1 + r1 * n to p2 - r2 * n.
    tri(V2(p1.x + r1 * nx, p1.y + r1 * ny), V2(p2.x - r2 * nx, p2.y - r2 * ny),
        V2(p2.x + r2 * nx, p2.y + r2 * ny));
    tri(V2(p1.x + r1 * nx, p1.y + r1 * ny), V2(p1.x - r1 * nx, p1.y - r1 * ny),
        V2(p2.x - r2 * nx, p2.y - r2 * ny));
    const float count = fmaxf(r1, r2) * 0.125f + 4.0f;
    // Tested before the cast because converting an out-of-range float to int is undefined.
    // Half-widths of 5 give 4.625, so m is 4; a negative m simply skips the loop.
    const bool in_range = count >= -2147483648.0f && count < 2147483648.0f;  // false for NaN
    int m = in_range ? (int)count : 0;
    if (m > RECG_MAX_ROUND) m = RECG_MAX_ROUND;
    const float pi = 3.14159265f;
    for (int i = 0; i < m; i++) {
        // The angles sweep from -90 to +90 degrees around u; with m = 4 each step is 45 degrees. i
        // * pi is already a float, so dividing by m loses no fraction.
        float q0 = i * pi / m - pi / 2, q1 = (i + 1) * pi / m - pi / 2;
        float ax = ux * cosf(q0) - uy * sinf(q0), ay = ux * sinf(q0) + uy * cosf(q0);
        float bx = ux * cosf(q1) - uy * sinf(q1), by = ux * sinf(q1) + uy * cosf(q1);
        tri(p2, V2(p2.x + r2 * ax, p2.y + r2 * ay), V2(p2.x + r2 * bx, p2.y + r2 * by));
        // Subtracting the same offsets mirrors the fan, so this half disc faces backwards from p1.
        tri(p1, V2(p1.x - r1 * ax, p1.y - r1 * ay), V2(p1.x - r1 * bx, p1.y - r1 * by));
    }
    // With m = 4 this is 2 body triangles plus 8 for the ends, 10 in all.
    return (int)(out->size() / 3);
}

void Drawlinestuff(float x1, float y1, float x2, float y2, float r1, float r2, float r, float g,
                   float b, float a) {
    static std::vector<CVector2> corners;  // main thread: the renderer's
    const int n = ThickLineTriangles(V2(x1, y1), V2(x2, y2), r1, r2, &corners);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_BLEND, BLEND_ON);
    Render.SetTexture(1023);
    for (int t = 0; t < n; t++) {
        const CVector2 *c = &corners[3 * t];
        Render.TriMC(c[0].x, c[0].y, c[1].x, c[1].y, c[2].x, c[2].y, 0, 0, 0, 0, 0, 0, r, g, b, a);
    }
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
}

int script_recg_drawline(Variable *params) {
    // One half-width serves both ends, so the colour starts at parameter 5 here.
    float R = params[4].float_value;
    Drawlinestuff(params[0].float_value, params[1].float_value, params[2].float_value,
                  params[3].float_value, R, R, params[5].float_value, params[6].float_value,
                  params[7].float_value, params[8].float_value);
    return 0;
}

int script_recg_drawline2(Variable *params) {
    Drawlinestuff(params[0].float_value, params[1].float_value, params[2].float_value,
                  params[3].float_value, params[4].float_value, params[5].float_value,
                  params[6].float_value, params[7].float_value, params[8].float_value,
                  params[9].float_value);
    return 0;
}

int script_recg_drawlines(Variable *params) {
    (void)params;
    const float w = (float)(Render.windowWidth / 2), h = (float)(Render.windowHeight / 2);
    // Drawlinestuff doesn't take this non-recursive lock itself, so holding it across the loop
    // can't deadlock.
    std::lock_guard<std::mutex> hold(RecgTableLock());
    for (int i = 0; i < NB && i < RECG_MAX_LINES; i++)
        Drawlinestuff(lines[i].a.x * w, lines[i].a.y * h, lines[i].b.x * w, lines[i].b.y * h, 5, 5,
                      0, 0, 0, 1);
    return 0;
}
