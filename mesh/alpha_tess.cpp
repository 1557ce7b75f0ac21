#include "mesh/alpha_tess.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"

#include <algorithm>
#include <cmath>

bool (*TextureSlotPixelsHook)(int nt, const uint8_t **rgba, int *width, int *height) = nullptr;

namespace {

struct Slot {
    const uint8_t *rgba = nullptr;
    int w = 0, h = 0;
    bool Usable() const { return rgba && w > 0 && h > 0; }
    // Column x, row y wrapped into the image (x and y may be negative).
    bool Transparent(int64_t x, int64_t y) const {
        int64_t c = x % w, r = y % h;
        if (c < 0) c += w;
        if (r < 0) r += h;
        return rgba[4 * ((size_t)r * (size_t)w + (size_t)c) + 3] < 16;
    }
};

Slot SlotOf(int nt) {
    Slot s;
    if (nt < 0 || nt >= ALPHA_TEXTURE_SLOTS || !TextureSlotPixelsHook) return s;
    if (!TextureSlotPixelsHook(nt, &s.rgba, &s.w, &s.h) || !s.Usable()) s = Slot();
    return s;
}

// trunc(u size). Held within 2^30 texels of the origin, and NaN taken as
// 0, so that the integer edge formula below cannot overflow; texels that
// far out wrap like any other.
const double ALPHA_TEXEL_LIMIT = 1073741824.0;
int64_t TexelOf(float u, int size) {
    double t = std::trunc((double)u * (double)size);
    if (t != t) t = 0.0;
    if (t < -ALPHA_TEXEL_LIMIT) t = -ALPHA_TEXEL_LIMIT;
    if (t > ALPHA_TEXEL_LIMIT) t = ALPHA_TEXEL_LIMIT;
    return (int64_t)t;
}

// Texel reads of one test at most: a triangle spanning millions of texture
// repeats would otherwise walk for minutes. Every column of a row is read
// once whatever its width, so only such triangles reach it.
const int64_t ALPHA_TEST_MAX_READS = (int64_t)1 << 26;

// Column of the edge (xa, ya) - (xb, yb) on row y, in integers.
int64_t EdgeColumn(int64_t xa, int64_t ya, int64_t xb, int64_t yb, int64_t y) {
    return xa + (y - ya) * (xb - xa) / (yb - ya);
}

}  // namespace

bool AlphaTest(int nt, CVector2 uv0, CVector2 uv1, CVector2 uv2) {
    const Slot s = SlotOf(nt);
    if (!s.Usable()) return false;
    struct P {
        int64_t x, y;
    } p[3] = {{TexelOf(uv0.x, s.w), TexelOf(uv0.y, s.h)},
              {TexelOf(uv1.x, s.w), TexelOf(uv1.y, s.h)},
              {TexelOf(uv2.x, s.w), TexelOf(uv2.y, s.h)}};
    std::stable_sort(p, p + 3, [](const P &a, const P &b) { return a.y < b.y; });
    const P &top = p[0], &mid = p[1], &bot = p[2];
    int64_t reads = 0;
    for (int64_t y = top.y; y < bot.y && reads < ALPHA_TEST_MAX_READS; y++) {
        const int64_t xl = EdgeColumn(top.x, top.y, bot.x, bot.y, y);
        const int64_t xs = y < mid.y ? EdgeColumn(top.x, top.y, mid.x, mid.y, y)
                                     : EdgeColumn(mid.x, mid.y, bot.x, bot.y, y);
        int64_t x0 = std::min(xl, xs), x1 = std::max(xl, xs);
        if (x1 - x0 > s.w) x1 = x0 + s.w;  // every column of the row once
        for (int64_t x = x0; x < x1; x++)
            if (s.Transparent(x, y)) return true;
        reads += x1 > x0 ? x1 - x0 : 0;
    }
    return false;
}

namespace {

// Texel of (u, v) by the classification rule: column trunc(W (u + 100))
// mod W and row trunc(H (v + 100)) mod H, never negative.
bool TransparentAt(const Slot &s, CVector2 uv) {
    auto cell = [](float t, int size) {
        double c = std::trunc((double)size * ((double)t + 100.0));
        if (!(c > -9e15)) c = 0;  // NaN and far values
        if (c > 9e15) c = 0;
        return (int64_t)c;
    };
    return s.Transparent(cell(uv.x, s.w), cell(uv.y, s.h));
}

void ReleaseMesh(CObject3D *o) {
    if (!o) return;
    o->Free();
    delete o;
}

void ClearLightmapCoordinates(CObject3D *o) {
    for (int i = 0; i < o->nVertices; i++) o->Vertices[i].Map2.Init(0, 0);
}

CObject3D *AlphaTessPasses(CObject3D *M, int passes) {
    bool any = false;
    for (int f = 0; f < M->nFaces; f++) {
        M->Faces[f].Tag = M->Faces[f].Tag2 != 0 ? 1 : 0;
        any = any || M->Faces[f].Tag;
    }
    if (!any) return nullptr;
    CObject3D *T = M;
    for (int k = 0; k < passes; k++) {
        CObject3D *n = T->TesselateSelected2(1);
        if (T != M) ReleaseMesh(T);
        T = n;
    }
    // A piece whose corners and centre all lie on transparent texels goes.
    for (int f = 0; f < T->nFaces; f++) {
        CFace &q = T->Faces[f];
        if (q.Tag == 0) continue;
        const Slot s = SlotOf(q.nT);
        // The corners' own texture coordinates: a loaded mesh's faces carry
        // none of their own.
        const int corner[3] = {q.i0, q.i1, q.i2};
        bool clear = s.Usable();
        CVector2 uv[3];
        for (int k = 0; k < 3; k++) {
            const bool inside = corner[k] >= 0 && corner[k] < T->nVertices;
            clear = clear && inside;
            uv[k] = inside ? T->Vertices[corner[k]].Map : CVector2{0, 0};
        }
        const CVector2 c = (uv[0] + uv[1] + uv[2]) * (1.0f / 3.0f);
        for (int k = 0; k < 3 && clear; k++) clear = TransparentAt(s, uv[k]);
        if (clear) clear = TransparentAt(s, c);
        q.Tag = clear ? 1 : 2;
    }
    CObject3D *K = T->DuplicateSelected2(0);
    CObject3D *S = T->DuplicateSelected2(2);
    if (T != M) ReleaseMesh(T);
    ClearLightmapCoordinates(S);
    CObject3D *w1 = S->ConvertLinear(1.0f);
    CObject3D *merged = w1->OptimizeMeshBoolean();
    ClearLightmapCoordinates(merged);
    CObject3D *w2 = merged->ConvertLinear(1.0f);
    ReleaseMesh(S);
    ReleaseMesh(w1);
    ReleaseMesh(merged);
    // The accumulator grows to what the pieces need.
    CGenerator g;
    g.Reserve(K->nVertices + w2->nVertices, K->nFaces + w2->nFaces);
    g.Add(K);
    g.Add(w2);
    ReleaseMesh(K);
    ReleaseMesh(w2);
    CObject3D *R = g.pResObjet();
    for (int f = 0; f < R->nFaces; f++) {
        CFace &q = R->Faces[f];
        q.Tag = (q.i0 == q.i1 || q.i1 == q.i2 || q.i0 == q.i2) ? 1 : 0;
    }
    CObject3D *out = R->DuplicateSelected2(0);
    ReleaseMesh(R);
    out->Coo = M->Coo;
    out->Rot = M->Rot;
    out->Layer = M->Layer;
    out->Group = M->Group;
    for (int f = 0; f < out->nFaces; f++) out->Faces[f].Tag = out->Faces[f].Tag2 = 0;
    return out;
}

}  // namespace

CObject3D *AlphaTess(CObject3D *M) { return AlphaTessPasses(M, 3); }
CObject3D *AlphaTess2(CObject3D *M) { return AlphaTessPasses(M, 4); }

CObject3D *mappingcoo_tesselate(CObject3D *M) {
    CObject3D *T1 = M->TesselateLength2(2.0f);
    CObject3D *T2 = T1->TesselateLength2(2.0f);
    CObject3D *T3 = T2->TesselateLength2(2.0f);
    CGenerator g;
    g.Reserve(3 * T3->nFaces, T3->nFaces);
    g.AddPlanarMod(T3);
    CObject3D *R = g.pResObjet();
    ReleaseMesh(T1);
    ReleaseMesh(T2);
    ReleaseMesh(T3);
    R->Coo = M->Coo;
    R->Rot = M->Rot;
    R->Env = M->Env;
    R->Layer = M->Layer;
    R->Group = M->Group;
    return R;
}
