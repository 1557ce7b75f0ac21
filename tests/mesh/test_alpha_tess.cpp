// Alpha tools on a synthetic slot whose left half is opaque and right half
// transparent: AlphaTest's scan (rows, one-row triangles, wrap-around,
// slots without pixels), AlphaTess keeping the opaque area and dropping
// transparent pieces (also far below -100 in u), and mappingcoo_tesselate.
#include "closed_mesh.h"
#include "mesh/alpha_tess.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

CVector2 T(float u, float v) { return MakeVector2(u, v); }

// Slot 3: 16 x 8 texels, columns 0-7 opaque, 8-15 transparent. Slot 4:
// fully opaque. Slot 5: fully transparent. Slot 6 has no pixels.
struct Slots {
    std::vector<uint8_t> half, opaque, clear;
    Slots() : half(16 * 8 * 4, 255), opaque(16 * 8 * 4, 255), clear(16 * 8 * 4, 0) {
        for (int r = 0; r < 8; r++)
            for (int c = 8; c < 16; c++) half[4 * (r * 16 + c) + 3] = 15;
    }
};
Slots *slots = nullptr;

bool TestPixels(int nt, const uint8_t **rgba, int *w, int *h) {
    const std::vector<uint8_t> *p = nt == 3 ? &slots->half : nt == 4 ? &slots->opaque : nt == 5 ? &slots->clear : nullptr;
    if (!p) return false;
    *rgba = p->data();
    *w = 16;
    *h = 8;
    return true;
}

class MeshAlpha : public testing::Test {
protected:
    void SetUp() override {
        slots = new Slots;
        saved_ = TextureSlotPixelsHook;
        TextureSlotPixelsHook = TestPixels;
    }
    void TearDown() override {
        TextureSlotPixelsHook = saved_;
        delete slots;
        slots = nullptr;
    }
    bool (*saved_)(int, const uint8_t **, int *, int *) = nullptr;
};

TEST_F(MeshAlpha, AlphaTestScan) {
    struct Case {
        int nt;
        CVector2 a, b, c;
        bool transparent;
    } cases[] = {
        {3, T(0.0f, 0.0f), T(0.4f, 0.0f), T(0.0f, 0.9f), false},     // left half only
        {3, T(0.0f, 0.0f), T(0.9f, 0.0f), T(0.0f, 0.9f), true},      // reaches column 8+
        {3, T(0.6f, 0.1f), T(0.9f, 0.1f), T(0.7f, 0.8f), true},      // right half
        {3, T(0.0f, 0.5f), T(0.99f, 0.5f), T(0.5f, 0.5f), false},    // one row: covers nothing
        {3, T(-5.0f, 0.0f), T(-4.6f, 0.0f), T(-5.0f, 0.9f), false},  // wrapped copy of case 0
        {3, T(-40.4f, 0.0f), T(-40.1f, 0.0f), T(-40.4f, 0.9f), true},  // below -32 widths: wraps too
        {3, T(70.6f, 0.1f), T(70.9f, 0.1f), T(70.7f, 0.8f), true},     // 70 repeats out: still wraps
        {3, T(-69.4f, 0.1f), T(-69.1f, 0.1f), T(-69.3f, 0.8f), true},
        {3, T(100.0f, 0.0f), T(100.4f, 0.0f), T(100.0f, 0.9f), false},  // far copy of case 0
        {4, T(0.0f, 0.0f), T(0.9f, 0.0f), T(0.0f, 0.9f), false},
        {5, T(0.0f, 0.0f), T(0.2f, 0.0f), T(0.0f, 0.3f), true},
        {6, T(0.0f, 0.0f), T(0.9f, 0.0f), T(0.0f, 0.9f), false},     // no pixels: opaque
        {-1, T(0.0f, 0.0f), T(0.9f, 0.0f), T(0.0f, 0.9f), false},
        {224, T(0.0f, 0.0f), T(0.9f, 0.0f), T(0.0f, 0.9f), false},
        {4, T(-1e30f, 0.0f), T(1e30f, 0.0f), T(0.0f, 1e30f), false},  // bounded scan
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.nt << " " << k.a.x << " " << k.b.x);
        EXPECT_EQ(AlphaTest(k.nt, k.a, k.b, k.c), k.transparent);
    }
    AlphaTest(3, T(NAN, 0.0f), T(0.9f, NAN), T(0.0f, 0.9f));  // answers, in bounds
}

// A 2 x 2 square (two faces) mapped across the whole texture once, with
// coordinates shifted by du. As on a mesh loaded from a scene, the mapping
// is in the vertices only: every face's corner fields are (0, 0).
void MappedSquare(CObject3D &o, int nt, float du) {
    meshfix::Grid(o, 1, 1);
    for (int i = 0; i < o.nVertices; i++) {
        CVertex &v = o.Vertices[i];
        v.Stok *= 2.0f;
        v.Map = T(v.Stok.x / 2.0f * 0.999f + du, v.Stok.z / 2.0f * 0.999f);
    }
    for (int f = 0; f < o.nFaces; f++) {
        CFace &q = o.Faces[f];
        for (int k = 0; k < 3; k++) q.MapCorner[k] = T(0.0f, 0.0f);
        q.nT = (int16_t)nt;
        q.Tag2 = 1;
    }
    meshfix::End(o);
}

// The area AlphaTess keeps on the half slot, by the classification done
// here: pieces of three four-way splits with a corner (its vertex's
// texture coordinates) or their centre on
// an opaque texel (column trunc(16 (u + 100)) mod 16 below 8).
double KeptHalfArea(CObject3D &m) {
    for (int f = 0; f < m.nFaces; f++) m.Faces[f].Tag = 1;
    CObject3D *t = m.Duplicate2();
    for (int k = 0; k < 3; k++) {
        CObject3D *n = t->TesselateSelected2(1);
        Release(t);
        t = n;
    }
    auto opaque = [](CVector2 uv) {
        long c = (long)std::trunc(16.0 * ((double)uv.x + 100.0)) % 16;
        if (c < 0) c += 16;
        return c < 8;
    };
    double area = 0;
    for (int f = 0; f < t->nFaces; f++) {
        const CFace &q = t->Faces[f];
        const CVector2 m0 = t->Vertices[q.i0].Map, m1 = t->Vertices[q.i1].Map, m2 = t->Vertices[q.i2].Map;
        const CVector2 c = (m0 + m1 + m2) * (1.0f / 3.0f);
        if (opaque(m0) || opaque(m1) || opaque(m2) || opaque(c)) {
            const CVector n = (t->Vertices[q.i2].Stok - t->Vertices[q.i0].Stok) ^
                              (t->Vertices[q.i1].Stok - t->Vertices[q.i0].Stok);
            area += 0.5 * n.Norme();
        }
    }
    Release(t);
    return area;
}

TEST_F(MeshAlpha, AlphaTessKeepsOpaqueArea) {
    struct Case {
        int nt;
        float du;
        double lo, hi;  // kept area
    } cases[] = {
        {4, 0.0f, 4.0 - 1e-3, 4.0 + 1e-3},   // opaque: whole area
        {6, 0.0f, 4.0 - 1e-3, 4.0 + 1e-3},   // no pixels: opaque
        {5, 0.0f, 0.0, 0.0},                  // transparent: nothing left
        {3, 0.0f, 1.9, 2.6},                  // the left half and its border pieces
        {3, 3.0f, 1.9, 2.6},                  // wrapped: the same texels
        {3, -150.0f, 1.9, 2.9},               // below -100: wrapped, truncated towards 0
    };
    double halfArea = -1;
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.nt << " du " << k.du);
        CObject3D m;
        MappedSquare(m, k.nt, k.du);
        m.Coo = V(1, 2, 3);
        CObject3D *r = AlphaTess(&m);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(m.Faces[0].Tag, 1);
        const double a = meshcheck::Area(*r);
        EXPECT_GE(a, k.lo);
        EXPECT_LE(a, k.hi);
        EXPECT_EQ(r->Coo.y, 2.0f);
        for (int f = 0; f < r->nFaces; f++) {
            EXPECT_EQ(r->Faces[f].Tag, 0);
            EXPECT_EQ(r->Faces[f].Tag2, 0);
            const CFace &q = r->Faces[f];
            EXPECT_FALSE(q.i0 == q.i1 || q.i1 == q.i2 || q.i0 == q.i2);
        }
        if (k.nt == 3) {
            CObject3D again;
            MappedSquare(again, k.nt, k.du);
            EXPECT_NEAR(a, KeptHalfArea(again), 1e-4);
            again.Free();
        }
        if (k.nt == 3 && k.du >= 0.0f) {
            // No kept piece lies wholly right of the opaque half.
            for (int f = 0; f < r->nFaces; f++) {
                const CFace &q = r->Faces[f];
                float minx = 1e9f;
                for (int c : {q.i0, q.i1, q.i2}) minx = std::min(minx, r->Vertices[c].Stok.x);
                EXPECT_LT(minx, 1.2f);
            }
            if (halfArea < 0) {
                halfArea = a;
            } else {
                EXPECT_NEAR(a, halfArea, 1e-5);
            }
        }
        Release(r);
        m.Free();
    }
}

TEST_F(MeshAlpha, AlphaTessSelectionAndPasses) {
    CObject3D m;
    MappedSquare(m, 5, 0.0f);
    m.Faces[1].Tag2 = 0;  // only face 0 selected: face 1 stays whole
    CObject3D *r = AlphaTess2(&m);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(meshcheck::Area(*r), 2.0, 1e-4);
    EXPECT_EQ(m.Faces[1].Tag, 0);
    Release(r);
    for (int f = 0; f < m.nFaces; f++) m.Faces[f].Tag2 = 0;
    EXPECT_EQ(AlphaTess(&m), nullptr);
    m.Free();
}

TEST_F(MeshAlpha, MappingTesselate) {
    CObject3D m;
    MappedSquare(m, 3, 2.5f);
    m.Env = 2;
    m.Faces[0].MapCorner[0] = T(-3.25f, 0.5f);  // a negative u shifts up
    CObject3D *r = mappingcoo_tesselate(&m);
    // The 2 x 2 square's diagonal is longer than 2: one split, two levels
    // more leave every edge at most 2.
    EXPECT_GT(r->nFaces, 2);
    EXPECT_EQ(r->nVertices, 3 * r->nFaces);  // nothing shared
    EXPECT_EQ(r->Env, 2);
    EXPECT_NEAR(meshcheck::Area(*r), 4.0, 1e-4);
    for (int f = 0; f < r->nFaces; f++) {
        const CFace &q = r->Faces[f];
        float umin = 1e9f, vmin = 1e9f;
        for (int c : {q.i0, q.i1, q.i2}) {
            umin = std::min(umin, r->Vertices[c].Map.x);
            vmin = std::min(vmin, r->Vertices[c].Map.y);
        }
        EXPECT_LE(umin, 0.0f);
        EXPECT_GT(umin, -2.0f);
        EXPECT_LE(vmin, 0.0f);
    }
    Release(r);
    m.Free();

    // No edge above 2: the faces stay, their vertices are unshared.
    CObject3D s;
    meshfix::Grid(s, 2, 1);
    CObject3D *u = mappingcoo_tesselate(&s);
    EXPECT_EQ(u->nFaces, s.nFaces);
    EXPECT_EQ(u->nVertices, 3 * s.nFaces);
    Release(u);
    s.Free();
}

}  // namespace
