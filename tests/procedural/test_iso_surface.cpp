// The marching-tetrahedra core on analytic fields: a sphere gives a closed
// surface wound into the solid whose area and volume approach the exact
// ones as the step halves; a constant field gives nothing; the winding rule
// and the edge cache behave as the march relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "procedural/iso_field.h"
#include "procedural/metaballs.h"
#include "procedural/surfaces.h"
#include "procedural/volum.h"
#include "tests/procedural/iso_checks.h"

namespace {

struct SphereField {
    CVector c;
    float r;
    // Above the level inside: r^2 - |p - c|^2 against level 0.
    float operator()(const CVector &p) const {
        const CVector d = p - c;
        return r * r - DotProduct(d, d);
    }
};

// A sphere of radius r about (2, 2, 2) in a 4 x 4 x 4 box, with n cubes per
// axis.
CIsoFunctionSurface<SphereField> Sphere(float r, int n) {
    CIsoFunctionSurface<SphereField> s(SphereField{MakeVector(2.02f, 1.97f, 2.01f), r});
    s.S.Level = 0.0f;
    s.S.Step = 4.0f / (float)n;
    s.Cubes = n;
    EXPECT_TRUE(s.Calculate());
    return s;
}

TEST(IsoSurface, SphereIsClosedWoundInwardAndConverges) {
    const float r = 1.3f;
    const double area = 4.0 * M_PI * r * r, volume = 4.0 / 3.0 * M_PI * r * r * r;
    double previousArea = 1e9, previousVolume = 1e9;
    for (int n : {16, 32, 64}) {
        SCOPED_TRACE(n);
        auto s = Sphere(r, n);
        IsoTriangles raw = FromState(s.S);
        ASSERT_GT(raw.f.size(), 100u);
        IsoTriangles t = Welded(raw);
        EXPECT_EQ(OpenEdges(t), 0);
        // Euler characteristic of a sphere.
        EXPECT_EQ((long)t.v.size() - (long)t.f.size() * 3 / 2 + (long)t.f.size(), 2);
        const double v = SignedVolume(t), a = Area(t);
        EXPECT_LT(v, 0.0);
        const double ea = std::fabs(a - area) / area, ev = std::fabs(-v - volume) / volume;
        EXPECT_LT(ea, 0.05);
        EXPECT_LT(ev, 0.05);
        EXPECT_LT(ea, previousArea);
        EXPECT_LT(ev, previousVolume);
        previousArea = ea, previousVolume = ev;
        // Sharing leaves only a few duplicates along the seams.
        EXPECT_LT(raw.v.size(), t.v.size() * 13 / 10);
        for (const CVector &p : t.v) EXPECT_NEAR(std::sqrt(DotProduct(p - s.Field.c, p - s.Field.c)), r, 0.05f);
    }
}

struct ConstantField {
    float v;
    float operator()(const CVector &) const { return v; }
};

TEST(IsoSurface, ConstantFieldAndFieldAtTheLevelGiveNothing) {
    for (float v : {-1.0f, 0.0f, 2.0f}) {
        CIsoFunctionSurface<ConstantField> s(ConstantField{v});
        s.S.Level = 0.0f;
        s.S.Step = 0.5f;
        s.Cubes = 8;
        EXPECT_TRUE(s.Calculate());
        EXPECT_EQ(s.S.NbFaces, 0) << v;
        EXPECT_EQ(s.S.NbVertices, 0) << v;
    }
}

TEST(IsoSurface, NormalsOfTheInsideOutPotentialFlip) {
    // With the potential negated, the solid is the outside: the winding
    // still points into it, so the volume turns positive.
    struct Outside {
        float operator()(const CVector &p) const {
            const CVector d = p - MakeVector(2.01f, 1.98f, 2.03f);
            return DotProduct(d, d) - 1.0f;
        }
    };
    CIsoFunctionSurface<Outside> s(Outside{});
    s.S.Level = 0.0f;
    s.S.Step = 0.125f;
    s.Cubes = 32;
    ASSERT_TRUE(s.Calculate());
    IsoTriangles t = Welded(FromState(s.S));
    EXPECT_EQ(OpenEdges(t), 0);
    EXPECT_GT(SignedVolume(t), 0.0);
}

TEST(IsoSurface, StoreBoundStopsTheMarch) {
    CIsoFunctionSurface<SphereField> s(SphereField{MakeVector(2, 2, 2), 1.5f});
    s.S.Level = 0.0f;
    s.S.Step = 4.0f / 32;
    s.Cubes = 32;
    s.S.MaxVertices = 100;
    EXPECT_FALSE(s.Calculate());
    EXPECT_EQ(s.S.Overflow, 1);
    EXPECT_EQ(s.S.NbVertices, 100);
    for (const CShortF2 &f : s.S.Faces) {
        EXPECT_LT(f.a, 100);
        EXPECT_LT(f.b, 100);
        EXPECT_LT(f.c, 100);
    }
}

// The winding rule by hand: a triangle keeps its order when the reference
// corner lies below the level in a cube of parity 0 or above it in a cube
// of parity 1.
TEST(IsoSurface, WindingRuleByParityAndReferenceSide) {
    struct Case {
        int parity;
        float value;
        bool kept;
    } cases[] = {{0, -1.0f, true}, {1, 1.0f, true}, {0, 1.0f, false}, {1, -1.0f, false}};
    for (const Case &c : cases) {
        CIsoSurfaceState s;
        s.Level = 0.0f;
        s.Parity = c.parity;
        s.CornerVal[0] = c.value;
        s.UploadTriangle(0, 10, 11, 12);
        s.UploadQuad(0, 20, 21, 22, 23);
        ASSERT_EQ(s.NbFaces, 3);
        if (c.kept) {
            EXPECT_EQ(s.Faces[0].b, 11);
            EXPECT_EQ(s.Faces[1].b, 21);
            EXPECT_EQ(s.Faces[2].c, 23);
        } else {
            EXPECT_EQ(s.Faces[0].b, 12);
            EXPECT_EQ(s.Faces[1].b, 22);
            EXPECT_EQ(s.Faces[2].b, 23);
        }
    }
}

TEST(IsoSurface, LayeredSharingFindsThePreviousLayerOnly) {
    CIsoSurfaceState s;
    s.ShareDistance2 = 1e-4f;
    s.Tag = 5;
    const CVector p = MakeVector(1, 2, 3);
    EXPECT_EQ(s.UploadVertices(p), 0);
    s.Tag = 6;
    EXPECT_EQ(s.UploadVertices(p), 0);  // previous layer
    s.Tag = 8;
    EXPECT_EQ(s.UploadVertices(p), 1);  // two layers on: a new vertex
    s.VertexFloor = 2;
    EXPECT_EQ(s.UploadVertices(p), 2);  // below the floor: not searched
    EXPECT_EQ(s.UploadVertices(p + MakeVector(0.001f, 0, 0)), 2);
    EXPECT_EQ(s.UploadVertices(p + MakeVector(0.02f, 0, 0)), 3);
}

// The window rule of the formula surfaces: the candidates are the newest
// Window vertices, without layers, and the oldest of them within SMALLF
// (squared distance) is shared.
TEST(IsoSurface, WindowSharingTakesTheOldestCandidate) {
    CIsoSurfaceState s;
    s.ShareWithinSmallf();
    EXPECT_EQ(s.ShareDistance2, SMALLF);
    s.Window = 3;
    const CVector p = MakeVector(1, 2, 3), e = MakeVector(0.002f, 0, 0);
    EXPECT_EQ(s.UploadVertices(p), 0);
    EXPECT_EQ(s.UploadVertices(p + e), 0);  // 4e-6 from vertex 0: shared
    EXPECT_EQ(s.UploadVertices(p + e * 2.0f), 1);  // 1.6e-5 from 0: new
    EXPECT_EQ(s.UploadVertices(p + e), 0);  // near both 0 and 1: the oldest
    s.Tag = 9;                              // layers play no part
    EXPECT_EQ(s.UploadVertices(p + e), 0);
    EXPECT_EQ(s.UploadVertices(MakeVector(9, 9, 9)), 2);
    EXPECT_EQ(s.UploadVertices(MakeVector(8, 9, 9)), 3);
    // Now vertex 0 lies outside the window (1, 2, 3): 1 is the oldest.
    EXPECT_EQ(s.UploadVertices(p + e), 1);
    EXPECT_EQ(s.FindVertexLinear(p + e), 1);
}

// The three builders share a vertex within the shared tolerance SMALLF
// (a squared distance) of the point, whatever their step: raising SMALLF
// merges more vertices, and at its start value every surface keeps far
// fewer vertices than faces.
TEST(IsoSurface, BuildersShareVerticesWithinSmallf) {
    const float saved = SMALLF;
    auto metaball = []() {
        CMetaballs m;
        m.Buffered = 0;
        m.AddMetaball(MakeVector(0.3f, -0.2f, 0.1f), 2.0f);
        m.AddMetaball(MakeVector(1.1f, 0.4f, 0.0f), 1.0f);
        m.SetEquipotentielle(0.5f, 0.0001f);
        m.Step = 0.23f;
        m.Calculate();
        const int nv = m.Object.nVertices;
        m.Free();
        return nv;
    };
    auto volume = []() {
        const int n = 24;
        std::vector<unsigned char> b((size_t)n * n * n, 0);
        for (int z = 0; z < n; z++)
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++) {
                    const float dx = x - 11.3f, dy = y - 11.8f, dz = z - 12.1f;
                    if (dx * dx + dy * dy + dz * dz < 49.0f) b[(size_t)x + n * (y + (size_t)n * z)] = 255;
                }
        CVolum V;
        V.SetVolum(b.data(), n);
        V.SetEquipotentielle(15.1f, 1e-4f);
        V.Step = 0.5f;
        V.Init();
        V.Calculate();
        const int nv = V.Object.nVertices;
        V.Free();
        return nv;
    };
    auto formula = []() {
        CSurfaces s;
        s.Init("x*x+y*y+z*z", "");
        s.Step = 0.5f;
        s.SetEquipotentielle(2.1f, 1e-4f);
        s.Calculate();
        const int nv = s.Object.nVertices;
        s.Free();
        return nv;
    };
    struct {
        const char *name;
        int (*run)();
    } builders[] = {{"metaballs", metaball}, {"volume", volume}, {"formula", formula}};
    for (const auto &b : builders) {
        SMALLF = 1e-5f;
        const int start = b.run();
        SMALLF = 1e-2f;  // a tenth of a unit
        const int coarse = b.run();
        SMALLF = saved;
        EXPECT_GT(start, 100) << b.name;
        EXPECT_LT(coarse, start * 9 / 10) << b.name;
    }
    SMALLF = saved;
}

// The indexed search finds what a scan of the whole window finds: the
// newest vertex since the floor, of the current or the previous layer,
// within the sharing distance; with a window, the oldest of the window.
TEST(IsoSurface, IndexedSharingMatchesTheWindowScan) {
  for (int window : {0, 700}) {
    SCOPED_TRACE(window);
    CIsoSurfaceState s;
    s.ShareWithinSmallf();
    s.Window = window;
    const float d = std::sqrt(s.ShareDistance2);
    uint32_t x = 12345;
    auto next = [&x]() {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        return x;
    };
    std::vector<CVector> seen;
    int shared = 0;
    for (int n = 0; n < 20000; n++) {
        if (n % 500 == 0) s.VertexFloor = (int)(next() % (uint32_t)(s.NbVertices + 1));
        if (n % 37 == 0) s.Tag = (uint16_t)(s.Tag + 1 + next() % 2);
        CVector p;
        if (!seen.empty() && next() % 2) {
            // Near an earlier point: inside, on or past the sharing distance.
            const CVector &q = seen[next() % seen.size()];
            const float f[4] = {0.0f, 0.3f, 0.99f, 1.5f};
            p = q + MakeVector(f[next() % 4] * d, (next() % 3 == 0) ? d * 0.5f : 0.0f, 0.0f);
        } else {
            p = MakeVector((float)(next() % 1000) * 0.01f - 5.0f, (float)(next() % 7), (float)(next() % 5) * 0.5f);
        }
        const int expected = s.FindVertexLinear(p);
        const int before = s.NbVertices;
        const int got = s.UploadVertices(p);
        ASSERT_EQ(got, expected >= 0 ? expected : before) << n;
        if (got == before) seen.push_back(p);
        else shared++;
    }
    EXPECT_GT(s.NbVertices, 5000);
    EXPECT_GT(shared, 100);
  }
}

}  // namespace
