// The circle buffers Cercle1 and Cercle2, built once for the run, and the
// dashed orange screen outline of an object: its faces ahead of the viewer
// are rasterised row band by row band into a left and a right table, and
// the outline is drawn down both sides with closing lines at the top and
// bottom bands.
#include "frame/editor_view.h"

#include "frame/frame_draw.h"
#include "frame/frame_lines.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <cmath>
#include <vector>

namespace {

const float kStep = 0.09817477f;  // pi / 32

// A screen value kept in a range where the conversion to int is defined
// (NaN counts as far off screen).
float Bounded(float v) {
    if (!(v > -1e9f)) return -1e9f;
    if (v > 1e9f) return 1e9f;
    return v;
}

struct ScreenVertex {
    float x, row, z;  // screen x and row band (integers as floats), view z
};

ScreenVertex ToScreen(CVector world, int h) {
    ScreenVertex s;
    const CVector v = FrameViewSpace(world);
    s.z = v.z;
    const CVector p = FrameProjectView(v);
    s.x = (float)(int)Bounded(p.x);
    s.row = (float)(int)Bounded(h > 0 ? p.y / (float)h : 0.0f);
    return s;
}

void Outline(CObject3D *o, int n) {
    if (!o) return;
    const CVector centre = FrameViewSpace(o->Coo);
    if (!(centre.z > 0.0f)) return;
    // A window under 320 pixels has no band height: every vertex falls in
    // row 0, no row is covered and nothing is drawn, but the positions are
    // still brought up to date like for any object ahead of the viewer.
    const int h = OutlineBandHeight(Render.windowWidth);
    if (n >= 0) {
        CTree *t = n < WOX_MAX_OBJECTS ? Scene.skeletons[n] : nullptr;
        for (int i = 0; i < o->nVertices; i++) {
            CVertex &v = o->Vertices[i];
            const int bone = v.Bones[0];
            v.Calc = (t && t->Palette && bone < t->nMatrices) ? v.Stok * t->Palette[bone] : v.Stok;
        }
    } else {
        o->Calculate();
    }
    static int left[OUTLINE_ROWS], right[OUTLINE_ROWS];
    const int c = OutlineRasterise(o, h, left, right);
    std::vector<OutlineLine> lines(2 * OUTLINE_ROWS + 2);
    const int k = OutlineLines(left, right, c, h, RENDERX, lines.data());
    for (int i = 0; i < k; i++) PLine(lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, 1, 0.5f, 0);
}

}  // namespace

int OutlineBandHeight(int width) { return (int)((float)width * 0.003125f); }

void OutlineEdgeStep(float xa, float ra, float xb, float rb, int *left, int *right) {
    const float dr = rb - ra;
    const float adr = std::fabs(dr);
    if (!(adr >= 1.0f)) return;
    const long long n = adr < 4e9f ? (long long)adr : 4000000000LL;
    const float inv = 1.0f / (float)n;
    // Rows step by one per j (the rows are whole numbers): only the j whose
    // row lies in the table are visited, so a vertex projected far off the
    // screen costs nothing.
    long long j0 = 0, j1 = n - 1;
    const long long r0 = (long long)ra;
    if (dr > 0) {
        if (-r0 > j0) j0 = -r0;
        if (OUTLINE_ROWS - 1 - r0 < j1) j1 = OUTLINE_ROWS - 1 - r0;
    } else {
        if (r0 - (OUTLINE_ROWS - 1) > j0) j0 = r0 - (OUTLINE_ROWS - 1);
        if (r0 < j1) j1 = r0;
    }
    if (j0 > 0) j0--;  // the rounding of j x dr / n may differ by one at the ends
    if (j1 < n - 1) j1++;
    for (long long j = j0; j <= j1; j++) {
        const float fr = Bounded((float)j * dr * inv + ra);
        const int row = (int)fr;
        if (row < 0 || row >= OUTLINE_ROWS) continue;
        const int x = (int)Bounded((float)j * (xb - xa) * inv + xa);
        if (x < left[row]) left[row] = x;
        if (x > right[row]) right[row] = x;
    }
}

int OutlineRasterise(CObject3D *o, int h, int *left, int *right) {
    for (int i = 0; i < OUTLINE_ROWS; i++) {
        left[i] = RENDERX;
        right[i] = 0;
    }
    std::vector<ScreenVertex> sv((size_t)(o->nVertices > 0 ? o->nVertices : 1));
    int c = 0;
    for (int i = 0; i < o->nVertices; i++) {
        sv[i] = ToScreen(o->Vertices[i].Calc, h);
        if (sv[i].row > (float)c) c = sv[i].row < (float)OUTLINE_ROWS ? (int)sv[i].row : OUTLINE_ROWS;
    }
    for (int f = 0; f < o->nFaces; f++) {
        const CFace &F = o->Faces[f];
        const int idx[3] = {F.i0, F.i1, F.i2};
        bool ahead = true;
        for (int v : idx) ahead = ahead && v >= 0 && v < o->nVertices && sv[v].z > 0.0f;
        if (!ahead) continue;
        for (int e = 0; e < 3; e++) {
            const ScreenVertex &a = sv[idx[e]], &b = sv[idx[(e + 1) % 3]];
            OutlineEdgeStep(a.x, a.row, b.x, b.row, left, right);
        }
    }
    return c;
}

int OutlineLines(int *left, int *right, int c, int h, int rx, OutlineLine *out) {
    const int D = c < OUTLINE_ROWS ? c : OUTLINE_ROWS;
    if (D < 2) return 0;
    for (int j = 0; j <= D - 2; j++) {
        if (left[j] < 0) left[j] = 0;
        if (right[j] > rx) right[j] = rx;
    }
    int count = 0, first = -1, lastCovered = -1;
    auto covered = [&](int j) { return left[j] < right[j]; };
    for (int j = 0; j <= D - 2; j++) {
        if (!covered(j)) continue;
        if (first < 0) first = j;
        lastCovered = j;
        // Each side runs to the next row's values; a row that nothing
        // covered holds its start values, so the dash runs to those.
        out[count++] = {(float)left[j], (float)(j * h), (float)left[j + 1], (float)((j + 1) * h)};
        out[count++] = {(float)right[j], (float)(j * h), (float)right[j + 1], (float)((j + 1) * h)};
    }
    if (first < 0) return count;
    // Closing lines across the first covered row and across the row after
    // the last covered one, each with that row's own values.
    const int last = lastCovered + 1;
    for (int r : {first, last})
        if (left[r] > 0 && right[r] < rx) out[count++] = {(float)left[r], (float)(r * h), (float)right[r], (float)(r * h)};
    return count;
}

// The vertices' scratch (the vector after the rest position) holds screen x
// and row band while an outline runs: linic reads them from there.
void linic(CObject3D *o, int a, int b, int *left, int *right) {
    if (!o || a < 0 || b < 0 || a >= o->nVertices || b >= o->nVertices || !left || !right) return;
    const CVector &A = o->Vertices[a].Placed, &B = o->Vertices[b].Placed;
    OutlineEdgeStep(A.x, A.y, B.x, B.y, left, right);
}

void DrawCircle(CObject3D *o) { Outline(o, -1); }

void DrawCircleTree(CObject3D *o, int n) { Outline(o, n < 0 ? 0 : n); }

void PatchVB_cercle2(float ri, float ro, float r1, float g1, float b1, float a1, float r2, float g2, float b2,
                     float a2) {
    if (Cercle2.nVertices < 64) return;
    Cercle2.LockVertices();
    for (int k = 0; k < 32; k++) {
        const double a = 2.0 * k * 0.09817477;
        const float c = (float)std::cos(a), s = (float)std::sin(a);
        Cercle2.SetVertex(k, ri * c, ri * s, 0.0f);
        Cercle2.SetColor(k, r1, g1, b1, a1);
        Cercle2.SetVertex(k + 32, ro * c, ro * s, 0.0f);
        Cercle2.SetColor(k + 32, r2, g2, b2, a2);
    }
    Cercle2.UnlockVertices();
}

void GenereCercles() {
    if (Cercle1.initialised) Cercle1.Release();
    Cercle1.flags = 3;
    Cercle1.Init(33, 96);
    Cercle1.LockVertices();
    Cercle1.SetVertex(0, 0, 0, 0);
    Cercle1.SetColor(0, 1, 1, 1, 1);
    for (int k = 0; k < 32; k++) {
        const float a = 2.0f * (float)k * kStep;
        Cercle1.SetVertex(k + 1, cosf(a), sinf(a), 0.0f);
        Cercle1.SetColor(k + 1, 0, 0, 0, 0);
    }
    Cercle1.UnlockVertices();
    for (int k = 0; k < 31; k++) Cercle1.SetIndices(k, 0, k + 2, k + 1);
    Cercle1.SetIndices(31, 0, 1, 32);
    Cercle1.UnlockIndices();

    if (Cercle2.initialised) Cercle2.Release();
    Cercle2.flags = 3;
    Cercle2.Init(64, 192);
    PatchVB_cercle2(1, 2, 1, 1, 1, 1, 0, 0, 0, 0);
    for (int k = 0; k < 32; k++) {
        const int e = k == 31 ? 0 : k + 1;
        Cercle2.SetIndices(2 * k, k, e, e + 32);
        Cercle2.SetIndices(2 * k + 1, k, e + 32, k + 32);
    }
    Cercle2.UnlockIndices();
}
