/*
 * Projects points to the screen and draws the line, cross and arrow markers of the editor through
 * the shared renderer Render. A point passes through the world matrix, the view matrix and then
 * FrameProjectView, and callers enter that chain at the stage their coordinates are already in.
 * The line styles are built from several plain Render.Line calls, while the arrows load a world
 * matrix and draw a vertex buffer under two temporary lights. A failed projection travels on as
 * NaN coordinates, so the range tests here are written to catch NaN.
 */
#include "frame/frame_lines.h"

#include "frame/frame_draw.h"
#include "frame/frame_resources.h"
#include "mesh/object3d.h"
#include "procedural/screen_point.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"

#include <cmath>
#include <vector>

namespace {

const float kSmallF = 1e-5f;

// Treats p as a row vector with w = 1, so the translation sits in m[12] to m[14]. The result is
// divided by w, except when w is zero, where the undivided coordinates are returned to avoid a
// division by zero.
CVector Step(CVector p, const CMatrix &M) {
    const float *m = MatrixElements(M);
    const float x = p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12];
    const float y = p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13];
    const float z = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    return w != 0.0f ? MakeVector(x / w, y / w, z / w) : MakeVector(x, y, z);
}

// Screen position of p, with its view-space z reduced by bias.
CVector ProjectBiased(CVector p, float bias) {
    // The bias is taken off between the view and projection steps, so it is a distance in view
    // space and not an offset in depth values.
    CVector v = Step(Step(p, Render.worldMatrix), Render.viewMatrix);
    v.z -= bias;
    return FrameProjectView(v);
}

// Outside on the screen's side: below lo, above hi, or not a number.
bool Below(float v) { return !(v >= 0.0f); }
// The negated comparison matters: NaN fails v <= hi and so counts as outside, whereas v > hi would
// let it through.
bool Above(float v, float hi) { return !(v <= hi); }

// Both arrow styles end here. Lighting, the two light slots and the world matrix are reset at the
// end, but the culling, material and blend settings stay as set here.
void Arrow(CVector from, CVector to, float size, int texture, bool specular, float length) {
    C3DAPI &r = Render;
    r.SetParams(RS_CULL, CULL_FRONT_CW);
    OverlayLights();
    r.SetParams(RS_MATERIALS, specular ? MATERIALS_ON : MATERIALS_OFF);
    r.SetParams(RS_BLEND, BLEND_OFF);
    const CVector d = MakeVector(to.x - from.x, to.y - from.y, to.z - from.z);
    // A direction this short gives no dependable orientation, so the arrow is skipped. The resets
    // below still run, because OverlayLights has already switched the lights on.
    if (d.Norme() > 0.01f) {
        CMatrix M;
        M.Id();
        // The length comes from size and length, not from the distance to the target, which
        // supplies the direction alone. With size 2 and length 0.5 the z scale is 1.
        M.Scaling(0.5f, 0.5f, size * length);
        M.Orientation_z(from, d);
        r.LoadWorldMatrix(M);
        r.SetTexture(texture);
        r.SetVertexBuffer(&vbArrow);
        r.DrawVertexBuffer();
    }
    CMatrix id;
    id.Id();
    r.LoadWorldMatrix(id);
    r.SetParams(RS_LIGHTING, LIGHTING_OFF);
    r.DisableLight(666);
    r.DisableLight(667);
}

// h is half the length of each arm: DrawPoint passes 0.02, which gives arms 0.04 long.
void Cross(CVector p, float h, float r, float g, float b) {
    Render.Line(MakeVector(p.x - h, p.y, p.z), MakeVector(p.x + h, p.y, p.z), r, g, b);
    Render.Line(MakeVector(p.x, p.y - h, p.z), MakeVector(p.x, p.y + h, p.z), r, g, b);
    Render.Line(MakeVector(p.x, p.y, p.z - h), MakeVector(p.x, p.y, p.z + h), r, g, b);
}

}  // namespace

// The caller has to disable slots 666 and 667 and switch lighting off again after drawing, as
// Arrow does.
void OverlayLights() {
    C3DAPI &r = Render;
    CVector d1 = MakeVector(1, 1, 1), d2 = MakeVector(-1, 1, -1);
    d1.Normalise();
    d2.Normalise();
    r.SetLightDirectionnal(666, d1, 1, 1, 1);
    r.EnableLight(666);
    r.SetLightDirectionnal(667, d2, 1, 1, 1);
    r.EnableLight(667);
    r.SetParams(RS_LIGHTING, LIGHTING_ON);
}

CVector FrameProjectView(CVector v) {
    ScreenPoint sp;
    // NaN marks a point that could not be projected. PLineDashes drops a line when both its ends
    // are like this.
    if (!ProjectViewPoint(Render, v.x, v.y, v.z, &sp)) return MakeVector(NAN, NAN, NAN);
    return MakeVector(sp.x, sp.y, sp.depth);
}

CVector FrameViewSpace(CVector p) { return Step(p, Render.viewMatrix); }
CVector FrameProjectNoWorld(CVector p) { return FrameProjectView(FrameViewSpace(p)); }
// Use this for points in object space. Points already in world space go to FrameProjectNoWorld, or
// the current world matrix would be applied to them as well.
CVector FrameProject(CVector p) { return FrameProjectNoWorld(Step(p, Render.worldMatrix)); }

// The wide colours go first so that the white centre lands on top. For a line from (10, 50) to
// (100, 50) the blue pair runs from x = 12 to 98 at y = 48 and y = 52.
void DrawLine(float x1, float y1, float x2, float y2) {
    C3DAPI &r = Render;
    r.Line(x1 + 2, y1 - 2, x2 - 2, y2 - 2, 0, 0, 1);
    r.Line(x1 + 2, y1 + 2, x2 - 2, y2 + 2, 0, 0, 1);
    r.Line(x1 + 1, y1 - 1, x2 - 1, y2 - 1, 0, 1, 1);
    r.Line(x1 + 1, y1 + 1, x2 - 1, y2 + 1, 0, 1, 1);
    r.Line(x1, y1, x2, y2, 1, 1, 1);
}

void DrawLine2(CVector a, CVector b, float r, float g, float bl, float bias) {
    // Screen x and y come from the unbiased points and depth alone from the biased ones, so the
    // bias does not shift the line on the screen.
    const CVector pa = FrameProject(a), pb = FrameProject(b);
    const CVector za = ProjectBiased(a, bias), zb = ProjectBiased(b, bias);
    Render.Line(pa.x, pa.y, za.z, 1.0f, pb.x, pb.y, zb.z, 1.0f, r, g, bl);
}

void DrawStrongLine(CVector a, CVector b, float r, float g, float bl) {
    const CVector A = FrameProject(a), B = FrameProject(b);
    const float hr = 0.5f * r, hg = 0.5f * g, hb = 0.5f * bl;
    const float za = A.z + kSmallF, zb = B.z + kSmallF;
    C3DAPI &R = Render;
    // Copies shifted in x and in y thicken the line whatever its slope. The full-colour line is
    // drawn last, over them.
    R.Line(A.x + 1, A.y, za, 1.0f, B.x + 1, B.y, zb, 1.0f, hr, hg, hb);
    R.Line(A.x - 1, A.y, za, 1.0f, B.x - 1, B.y, zb, 1.0f, hr, hg, hb);
    R.Line(A.x, A.y + 1, za, 1.0f, B.x, B.y + 1, zb, 1.0f, hr, hg, hb);
    R.Line(A.x, A.y - 1, za, 1.0f, B.x, B.y - 1, zb, 1.0f, hr, hg, hb);
    R.Line(A.x, A.y, A.z, 1.0f, B.x, B.y, B.z, 1.0f, r, g, bl);
}

std::vector<CVector4> PLineDashes(float x1, float y1, float x2, float y2) {
    std::vector<CVector4> dashes;
    if (Below(x1) && Below(x2)) return dashes;
    if (Below(y1) && Below(y2)) return dashes;
    if (Above(x1, (float)RENDERX) && Above(x2, (float)RENDERX)) return dashes;
    if (Above(y1, (float)RENDERY) && Above(y2, (float)RENDERY)) return dashes;
    // The factor is 1/640, so a window 1280 wide gives steps of 2 pixels. A line whose length
    // comes out as 100 then has 50 steps and 25 dashes.
    const float unit = (float)Render.windowWidth * 0.0015625f;
    // A window of no width gives no dash length: nothing to draw.
    if (!(unit > 0.0f)) return dashes;
    const float dx = x2 - x1, dy = y2 - y1;
    const float L = FastLengthFromSquare(dx * dx + dy * dy);
    const float q = L / unit;
    // Written as a negation so that a NaN length also ends here, before the conversion to int.
    if (!(q >= 1.0f)) return dashes;
    // A line across the screen has a few thousand units at most; the bound
    // only keeps a stray huge coordinate from looping for long.
    const int n = q < 65536.0f ? (int)q : 65536;
    for (int i = 0; i < n; i += 2) {
        // Even steps are drawn and odd ones left as gaps. With n = 4 and KT = 0.5 the dashes cover
        // 0.125 to 0.375 and 0.625 to 0.875 of the line.
        const float t0 = ((float)i + KT) / (float)n, t1 = ((float)i + 1.0f + KT) / (float)n;
        dashes.push_back(MakeVector4(x1 + dx * t0, y1 + dy * t0, x1 + dx * t1, y1 + dy * t1));
    }
    return dashes;
}

void PLine(float x1, float y1, float x2, float y2, float r, float g, float b) {
    for (const CVector4 &d : PLineDashes(x1, y1, x2, y2)) Render.Line(d.x, d.y, d.z, d.w, r, g, b);
}

void DrawPoint(CVector p, float r, float g, float b) { Cross(p, 0.02f, r, g, b); }
void DrawPoint2(CVector p, float r, float g, float b) { Cross(p, 0.1f, r, g, b); }
void DrawPoint3(CVector p, float r, float g, float b) { Cross(p, 0.2f, r, g, b); }

void DrawArrow(CVector from, CVector to, float size, int texture) { Arrow(from, to, size, texture, true, 0.5f); }
void DrawArrow2(CVector from, CVector to, float size, int texture) { Arrow(from, to, size, texture, false, 1.0f); }

void DrawBlank(CObject3D *object) {
    // A null object returns before the culling mode is touched, so the previous mode stays in
    // force.
    if (!object) return;
    object->Calculate();
    Render.SetParams(RS_CULL, CULL_FRONT_CCW);
}

bool Inclusion(CObject3D *a, CObject3D *b) {
    if (!a || !b || a == b) return false;
    const float *A = a->Box, *B = b->Box;
    // Box holds a minimum and maximum pair per axis. If b spans 0 to 1, a must lie strictly
    // between -0.1 and 1.1, so two objects with equal boxes each count as inside the other.
    for (int k = 0; k < 3; k++)
        if (!(B[2 * k] - 0.1f < A[2 * k] && A[2 * k + 1] < B[2 * k + 1] + 0.1f)) return false;
    return true;
}
