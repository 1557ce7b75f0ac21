// Mesh booleans: a cube half inside a cube for both modes and signs, the
// ghost operand, the two-part form, disjoint and nested operands, faces in
// a plane of the other mesh, volumes of unions, intersections and
// differences against CGAL's corefinement, the peak memory of two 2k-face
// operands, and the two calls of one boolean on two threads at once.
#include "spatial/bsp_volumic.h"

#include "mesh/object3d.h"
#include "solid_fixtures.h"
#include "tests/mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using solid::Mesh;
using solid::Volume;

namespace {

double Area(const CObject3D *m) {
    double a = 0;
    if (!m) return 0;
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        a += 0.5 * ((m->Vertices[F.i2].Stok - m->Vertices[F.i0].Stok) ^
                    (m->Vertices[F.i1].Stok - m->Vertices[F.i0].Stok))
                       .Norme();
    }
    return a;
}

// Every face centroid of m satisfies pred.
template <class P>
bool AllCentroids(const CObject3D *m, P pred) {
    for (int f = 0; f < m->nFaces; f++) {
        const CFace &F = m->Faces[f];
        const CVector g = (m->Vertices[F.i0].Stok + m->Vertices[F.i1].Stok + m->Vertices[F.i2].Stok) * (1.0f / 3);
        if (!pred(g)) return false;
    }
    return true;
}

bool InBox(CVector g, float h, float e = 1e-4f) {
    return std::fabs(g.x) < h + e && std::fabs(g.y) < h + e && std::fabs(g.z) < h + e;
}

Mesh Bool(CObject3D *a, CObject3D *b, int mode, float sign, float c) {
    CBSPVolumic t;
    return Mesh(t.Boolean(a, b, mode, sign, c));
}

// Volumes of the three operations, built from the two calls per boolean.
double UnionVolume(CObject3D *a, CObject3D *b) {
    Mesh ra = Bool(a, b, 2, 1, -1), rb = Bool(b, a, 2, 1, 1);
    return Volume(ra.get()) + Volume(rb.get());
}
// The union as the edit commands make it for operands marked inside out:
// the parts of each inside the other's complement (trees of turned faces).
double UnionVolumeTurned(CObject3D *a, CObject3D *b) {
    Mesh ra = Bool(a, b, 1, -1, -1), rb = Bool(b, a, 1, -1, 1);
    return Volume(ra.get()) + Volume(rb.get());
}
double IntersectionVolume(CObject3D *a, CObject3D *b) {
    Mesh ra = Bool(a, b, 1, 1, -1), rb = Bool(b, a, 1, 1, 1);
    return Volume(ra.get()) + Volume(rb.get());
}
double DifferenceVolume(CObject3D *a, CObject3D *b) {
    Mesh ra = Bool(a, b, 2, 1, -1), rb = Bool(b, a, 1, 1, 1);
    return Volume(ra.get()) - Volume(rb.get());  // B's inner part, turned inside out
}

TEST(Booleans, CubeHalfInsideCube) {
    Mesh B = solid::Box(2, 2, 2);
    Mesh A = solid::Box(2, 2, 2, 1.0f, 0.25f, 0.35f);
    const double overlap = 1.0 * 1.75 * 1.65;
    Mesh in = Bool(A.get(), B.get(), 1, 1, -1);
    Mesh out = Bool(A.get(), B.get(), 2, 1, -1);
    ASSERT_TRUE(in && out);
    EXPECT_TRUE(AllCentroids(in.get(), [](CVector g) { return InBox(g, 1); }));
    EXPECT_TRUE(AllCentroids(out.get(), [](CVector g) { return !InBox(g, 1, -1e-4f); }));
    // The two sides share A's surface.
    EXPECT_NEAR(Area(in.get()) + Area(out.get()), 24.0, 1e-3);
    // A's touching faces go down the tree of B's touching faces, each cut
    // into three triangles: 54 pieces between the two results, and both
    // keep every corner made (66 vertices with A's own).
    EXPECT_EQ(in->nFaces + out->nFaces, 54);
    EXPECT_EQ(in->nVertices, 66);
    EXPECT_EQ(out->nVertices, 66);
    // The parts of B's surface inside A close the part of A inside B.
    Mesh bin = Bool(B.get(), A.get(), 1, 1, 1);
    EXPECT_NEAR(Volume(in.get()) + Volume(bin.get()), overlap, 1e-4);
    // Sign -1 takes the complement of B's solid: mode 1 keeps what mode 2
    // kept with sign +1, and the other way round.
    Mesh inNeg = Bool(A.get(), B.get(), 1, -1, -1);
    Mesh outNeg = Bool(A.get(), B.get(), 2, -1, -1);
    ASSERT_TRUE(inNeg && outNeg);
    EXPECT_NEAR(Area(inNeg.get()), Area(out.get()), 1e-4);
    EXPECT_NEAR(Area(outNeg.get()), Area(in.get()), 1e-4);
    // The operands are only read.
    EXPECT_NEAR(Volume(A.get()), 8.0, 1e-5);
    EXPECT_EQ(A->nFaces, 12);
    // The result keeps A's placement settings.
    A->Coo.Init(0, 0, 0);
    A->nRef = 5;
    Mesh again = Bool(A.get(), B.get(), 1, 1, -1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->nRef, 5);
}

TEST(Booleans, GhostOperandGivesTheSolid) {
    Mesh A = solid::Box(2, 2, 2, 1.0f, 0.25f, 0.35f);
    Mesh B = solid::Box(2, 2, 2, 30, 30, 30);  // far away: only its ghost counts
    B->Ghost = solid::Box(2, 2, 2).release();
    Mesh viaGhost = Bool(A.get(), B.get(), 1, 1, -1);
    Mesh ghost = solid::Box(2, 2, 2);
    Mesh direct = Bool(A.get(), ghost.get(), 1, 1, -1);
    ASSERT_TRUE(viaGhost && direct);
    EXPECT_EQ(viaGhost->nFaces, direct->nFaces);
    EXPECT_NEAR(Area(viaGhost.get()), Area(direct.get()), 1e-6);
}

TEST(Booleans, TwoPartsSplitsTheCutMesh) {
    Mesh B = solid::Box(2, 2, 2);
    Mesh A = solid::Box(2, 2, 2, 1.0f, 0.25f, 0.35f);
    CBSPVolumic t;
    CObject3D *kept = reinterpret_cast<CObject3D *>(1), *rest = reinterpret_cast<CObject3D *>(1);
    t.Boolean2Parts(A.get(), B.get(), 1, 1, -1, &kept, &rest);
    Mesh k(kept), r(rest);
    ASSERT_TRUE(k && r);
    EXPECT_TRUE(AllCentroids(k.get(), [](CVector g) { return InBox(g, 1); }));
    EXPECT_TRUE(AllCentroids(r.get(), [](CVector g) { return !InBox(g, 1, -1e-4f); }));
    EXPECT_NEAR(Area(k.get()) + Area(r.get()), 24.0, 1e-3);
    EXPECT_EQ(t.Root, nullptr);
    EXPECT_EQ(t.Plans.Length, 0);

    // Every candidate kept: a box against B's face from outside, the shared
    // plane counted as in front (c -1) so nothing lies in B.
    Mesh touching = solid::Box(2, 2, 2, 2.0f, 0.25f, 0.35f);
    t.Boolean2Parts(touching.get(), B.get(), 2, 1, -1, &kept, &rest);
    Mesh k2(kept), r2(rest);
    ASSERT_TRUE(k2 && r2);
    EXPECT_EQ(r2->nFaces, 0);
    EXPECT_NEAR(Area(k2.get()), 24.0, 1e-3);
}

TEST(Booleans, FaceInAPlaneOfTheOther) {
    // A's face x = 1 lies in B's face plane x = 1: with c -1 its pieces
    // count as in front (outside B), with c +1 as behind (inside).
    Mesh B = solid::Box(2, 2, 2);
    Mesh A = solid::Box(2, 2, 2, 2.0f, 0.25f, 0.35f);
    Mesh front = Bool(A.get(), B.get(), 1, 1, -1);
    Mesh behind = Bool(A.get(), B.get(), 1, 1, 1);
    EXPECT_FALSE(front);
    ASSERT_TRUE(behind);
    EXPECT_TRUE(AllCentroids(behind.get(), [](CVector g) { return std::fabs(g.x - 1) < 1e-4f; }));
    EXPECT_NEAR(Area(behind.get()), 1.75 * 1.65, 1e-3);
}

TEST(Booleans, FaceInAPlaneOfTheOtherFarFromTheOrigin) {
    // The same two boxes turned and moved 100 along each axis: the corners of
    // A's face round off B's plane, yet the face still lies in it, so with
    // c -1 nothing of A is kept inside B, at every turn.
    const float offset = 100.0f;
    auto placed = [offset](Mesh m, float turn) {
        const float c = std::cos(turn), s = std::sin(turn);
        for (int i = 0; i < m->nVertices; i++) {
            CVector &p = m->Vertices[i].Stok;
            const float x = c * p.x - s * p.y, y = s * p.x + c * p.y;
            p.Init(x + offset, s * p.z + c * y + offset, c * p.z - s * y + offset);
        }
        m->CalculateNormals(-1);
        return m;
    };
    for (int k = 0; k < 20; k++) {
        const float turn = 0.05f + 0.071f * (float)k;
        SCOPED_TRACE(testing::Message() << "turned " << turn);
        Mesh B = placed(solid::Box(2, 2, 2), turn);
        Mesh A = placed(solid::Box(2, 2, 2, 2.0f, 0.25f, 0.35f), turn);
        EXPECT_FALSE(Bool(A.get(), B.get(), 1, 1, -1));
    }
}

TEST(Booleans, DisjointAndNestedOperands) {
    Mesh B = solid::Box(2, 2, 2);
    Mesh far = solid::Box(1, 1, 1, 5, 5, 5);
    Mesh nested = solid::Box(0.5f, 0.5f, 0.5f, 0.1f, 0.2f, 0.3f);
    // Disjoint: the outside side keeps all of A, the inside side nothing.
    Mesh keep = Bool(far.get(), B.get(), 2, 1, -1);
    ASSERT_TRUE(keep);
    EXPECT_NEAR(Volume(keep.get()), 1.0, 1e-5);
    EXPECT_FALSE(Bool(far.get(), B.get(), 1, 1, -1));
    // Nested: the other way round.
    Mesh inside = Bool(nested.get(), B.get(), 1, 1, -1);
    ASSERT_TRUE(inside);
    EXPECT_NEAR(Volume(inside.get()), 0.125, 1e-5);
    EXPECT_FALSE(Bool(nested.get(), B.get(), 2, 1, -1));
    // So a union of disjoint meshes keeps both.
    EXPECT_NEAR(UnionVolume(far.get(), B.get()), 9.0, 1e-4);
    EXPECT_NEAR(IntersectionVolume(nested.get(), B.get()), 0.125, 1e-5);
    // Empty operands: nothing.
    Mesh empty(new CObject3D);
    EXPECT_FALSE(Bool(empty.get(), B.get(), 2, 1, -1));
    EXPECT_FALSE(Bool(B.get(), empty.get(), 2, 1, -1));
}

// A tetrahedron as a test mesh (see Tetrahedron).
Mesh Tetra(float s, CVector turn, CVector c) { return Mesh(Tetrahedron(s, turn, c)); }

// Operands that touch nowhere: the untouched faces are classified whole by
// the full tree, so the side that keeps all of A returns all of A and the
// other returns null; the two-part form has no partial tree and returns
// nothing.
TEST(Booleans, OperandsWithoutContact) {
    Mesh B = Tetra(1, MakeVector(0, 0, 0), MakeVector(0, 0, 0));
    Mesh far = Tetra(0.8f, MakeVector(37, 11, 23), MakeVector(5, 1, 0));
    Mesh big = Tetra(3, MakeVector(0, 0, 0), MakeVector(0, 0, 0));
    Mesh small = Tetra(0.2f, MakeVector(37, 11, 23), MakeVector(0.1f, 0.2f, -0.1f));
    struct Row {
        const char *name;
        CObject3D *a, *b;
        int mode;
        bool whole;
    } rows[] = {
        {"apart, outside kept", far.get(), B.get(), 2, true},
        {"apart, inside kept", far.get(), B.get(), 1, false},
        {"nested, inside kept", small.get(), big.get(), 1, true},
        {"nested, outside kept", small.get(), big.get(), 2, false},
        {"around, outside kept", big.get(), small.get(), 2, true},
        {"around, inside kept", big.get(), small.get(), 1, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Mesh wa(r.a->Duplicate2()), wb(r.b->Duplicate2());
        for (CObject3D *m : {wa.get(), wb.get()}) m->Calculate();
        ASSERT_FALSE(MarkTouchingFaces(wa.get(), wb.get()));
        Mesh kept = Bool(r.a, r.b, r.mode, 1, -1);
        EXPECT_EQ(kept != nullptr, r.whole);
        if (kept) {
            EXPECT_EQ(kept->nFaces, r.a->nFaces);
            EXPECT_NEAR(Volume(kept.get()), Volume(r.a), 1e-5 * (1 + Volume(r.a)));
        }
        CBSPVolumic t;
        CObject3D *k = nullptr, *rest = nullptr;
        t.Boolean2Parts(r.a, r.b, r.mode, 1, 0, &k, &rest);
        EXPECT_EQ(k, nullptr);
        EXPECT_EQ(rest, nullptr);
    }
}

struct VolumeCase {
    const char *name;
    Mesh a, b;
};

TEST(Booleans, VolumesMatchCgalCorefinement) {
    if (!cgal_oracle::Available()) GTEST_SKIP() << "built without CGAL";
    std::vector<VolumeCase> cases;
    cases.push_back({"cubes", solid::Box(2, 2, 2), solid::Box(1.5f, 2.5f, 1.2f, 0.6f, 0.3f, -0.45f)});
    cases.push_back({"spheres", solid::Ball(1, 16), solid::Ball(0.8f, 12, 0.7f, 0.2f, 0.1f)});
    cases.push_back({"cube and sphere", solid::Box(1.6f, 1.6f, 1.6f), solid::Ball(1, 16, 0.5f, 0.4f, 0.3f)});
    // The same tessellation moved: every face has a parallel twin.
    cases.push_back({"twin spheres", solid::Ball(1, 20), solid::Ball(1, 20, 0.5f, 0.15f, 0.1f)});
    for (VolumeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const cgal_oracle::Soup sa = solid::ToSoup(*c.a), sb = solid::ToSoup(*c.b);
        const double u = cgal_oracle::BooleanVolume(sa, sb, 0);
        const double i = cgal_oracle::BooleanVolume(sa, sb, 1);
        const double d = cgal_oracle::BooleanVolume(sa, sb, 2);
        ASSERT_GT(u, 0);
        ASSERT_GT(i, 0);
        ASSERT_GT(d, 0);
        EXPECT_NEAR(UnionVolume(c.a.get(), c.b.get()), u, 1e-3 * u);
        EXPECT_NEAR(UnionVolumeTurned(c.a.get(), c.b.get()), u, 1e-3 * u);
        EXPECT_NEAR(IntersectionVolume(c.a.get(), c.b.get()), i, 1e-3 * u);
        EXPECT_NEAR(DifferenceVolume(c.a.get(), c.b.get()), d, 1e-3 * u);
    }
}

TEST(Booleans, WorkArraysOfTwo2kFaceOperandsStaySmall) {
    // Two spheres of 1,984 faces each: the work arrays grow with the cuts
    // instead of being sized by the product of the face counts (which asks
    // for tens of millions of records). The capacities of the last arrays
    // stay readable after the call.
    Mesh a = solid::Ball(1, 32), b = solid::Ball(1, 32, 0.5f, 0.3f, 0.2f);
    ASSERT_EQ(a->nFaces, 1984);
    CBSPVolumic t;
    Mesh r(t.Boolean(a.get(), b.get(), 2, 1, -1));
    ASSERT_TRUE(r);
    EXPECT_EQ(t.FacesMap, nullptr);
    EXPECT_EQ(t.VerticesMap, nullptr);
    const double bytes = (double)t.MaxFacesMap * sizeof(CShortFaceMap) +
                         (double)t.MaxVerticesMap * sizeof(CShortVertexMap);
    EXPECT_GT(t.MaxFacesMap, 0);
    EXPECT_LT(bytes, 16.0 * 1024 * 1024);
    EXPECT_LT(r->nVertices, 200000);
}

namespace test_booleans_contact {

// A soup of small triangles around the origin, with colinear, nearly
// colinear, repeated-corner and axis-aligned ones among them.
Mesh Soup(int faces, uint32_t seed, float spread) {
    Mesh m(new CObject3D);
    m->Init(3 * faces, faces);
    auto rnd = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / (float)(1u << 24) * 2.0f - 1.0f;
    };
    for (int f = 0; f < faces; f++) {
        const CVector c = MakeVector(rnd(), rnd(), rnd()) * spread;
        CVector p[3];
        for (CVector &q : p) q = c + MakeVector(rnd(), rnd(), rnd()) * 0.3f;
        switch (f % 5) {
            case 0: p[2] = p[0] + (p[1] - p[0]) * 0.5f; break;
            case 1: p[2] = p[0] + (p[1] - p[0]) * 0.5f + MakeVector(1e-6f, 0, 0); break;
            case 2: p[1] = p[0]; break;
            case 3:
                p[1] = p[0] + MakeVector(0.2f, 0, 0);
                p[2] = p[0] + MakeVector(0, 0.2f, 0);
                break;
            default: break;
        }
        for (int k = 0; k < 3; k++) {
            m->Vertices[3 * f + k] = CVertex{};
            m->Vertices[3 * f + k].Stok = p[k];
        }
        CFace &F = m->Faces[f];
        F = CFace{};
        F.i0 = 3 * f;
        F.i1 = 3 * f + 1;
        F.i2 = 3 * f + 2;
    }
    return m;
}

}  // namespace test_booleans_contact

// The contact pass tries only the pairs that can touch: its marks equal
// those of trying every pair, on crossing and disjoint spheres, boxes, and
// triangle soups with degenerate faces.
TEST(Booleans, ContactPassMarksWhatEveryPairMarks) {
    using test_booleans_contact::Soup;
    struct Case {
        const char *name;
        Mesh a, b;
    };
    std::vector<Case> cases;
    cases.push_back({"crossing spheres", solid::Ball(1, 16), solid::Ball(1, 16, 0.8f, 0.3f, 0.1f)});
    cases.push_back({"touching spheres", solid::Ball(1, 16), solid::Ball(1, 16, 2, 0, 0)});
    cases.push_back({"disjoint spheres", solid::Ball(1, 12), solid::Ball(1, 14, 5, 0, 0)});
    cases.push_back({"large and small", solid::Ball(100, 20), solid::Ball(0.5f, 10, 99.6f, 0, 0)});
    cases.push_back({"boxes", solid::Box(2, 2, 2), solid::Box(1.5f, 2.5f, 1.2f, 0.6f, 0.3f, -0.45f)});
    cases.push_back({"boxes far apart", solid::Box(2, 2, 2), solid::Box(1, 1, 1, 50, -20, 7)});
    cases.push_back({"soups", Soup(400, 7, 1.5f), Soup(500, 11, 1.5f)});
    cases.push_back({"soup and sphere", Soup(400, 5, 1.0f), solid::Ball(1, 20)});
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (CObject3D *m : {c.a.get(), c.b.get()}) {
            m->CalculateNormals(-1);
            m->Calculate();
            m->SetFaces();
        }
        CObject3D *A = c.a.get(), *B = c.b.get();
        std::vector<int> ta(A->nFaces, -1), tb(B->nFaces, -1);
        bool any = false;
        for (int i = 0; i < A->nFaces; i++)
            for (int j = 0; j < B->nFaces; j++)
                if (CalcFacesCollision(&A->Faces[i], &B->Faces[j]) || CalcFacesCollision(&B->Faces[j], &A->Faces[i])) {
                    ta[i] = tb[j] = 0;
                    any = true;
                }
        EXPECT_EQ(MarkTouchingFaces(A, B), any);
        int wrong = 0;
        for (int i = 0; i < A->nFaces; i++) wrong += A->Faces[i].Tag != ta[i];
        for (int j = 0; j < B->nFaces; j++) wrong += B->Faces[j].Tag != tb[j];
        EXPECT_EQ(wrong, 0);
    }
}

// Two faces touch when their planes are parallel (coincident or not, facing
// either way) or an edge of one crosses the other.
TEST(Booleans, ContactOfParallelAndCrossingFaces) {
    struct Case {
        const char *name;
        CVector g[3];  // the second face; the first is (0,0,0) (1,0,0) (0,1,0)
        bool touch;
    };
    const float tilt = 0.001f;  // about 0.06 degrees: within the parallel test
    const Case cases[] = {
        {"parallel, 0.5 above", {{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}}, true},
        {"parallel, 0.01 above", {{0.2f, 0.2f, 0.01f}, {1.2f, 0.2f, 0.01f}, {0.2f, 1.2f, 0.01f}}, true},
        {"facing, 0.5 below", {{0, 0, -0.5f}, {0, 1, -0.5f}, {1, 0, -0.5f}}, true},
        {"same plane, overlapping", {{0.2f, 0.2f, 0}, {1.2f, 0.2f, 0}, {0.2f, 1.2f, 0}}, true},
        {"same plane, facing", {{0.2f, 0.2f, 0}, {0.2f, 1.2f, 0}, {1.2f, 0.2f, 0}}, true},
        {"same plane, far apart", {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, true},
        {"parallel, far apart", {{50, 5, 20}, {51, 5, 20}, {50, 6, 20}}, true},
        {"nearly parallel, crossing", {{-0.5f, 0.2f, -tilt}, {1.5f, 0.2f, tilt}, {-0.5f, 0.4f, -tilt}}, true},
        {"nearly parallel, above", {{-0.5f, 0.2f, 0.1f - tilt}, {1.5f, 0.2f, 0.1f + tilt}, {-0.5f, 0.4f, 0.1f - tilt}},
         true},
        {"tilted beyond the parallel test, above",
         {{-0.5f, 0.2f, 0.1f - 0.05f}, {1.5f, 0.2f, 0.1f + 0.05f}, {-0.5f, 0.4f, 0.1f - 0.05f}}, false},
        {"crossing at an angle", {{0.2f, 0.2f, -0.5f}, {0.3f, 0.2f, 0.5f}, {0.2f, 0.3f, 0.5f}}, true},
        {"at an angle, far apart", {{5, 5, -0.5f}, {5.1f, 5, 0.5f}, {5, 5.1f, 0.5f}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh m(new CObject3D);
        m->Init(6, 2);
        const CVector p[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, c.g[0], c.g[1], c.g[2]};
        for (int v = 0; v < 6; v++) {
            m->Vertices[v] = CVertex{};
            m->Vertices[v].Stok = p[v];
        }
        for (int f = 0; f < 2; f++) {
            m->Faces[f] = CFace{};
            m->Faces[f].i0 = 3 * f;
            m->Faces[f].i1 = 3 * f + 1;
            m->Faces[f].i2 = 3 * f + 2;
        }
        m->CalculateNormals(-1);
        m->Calculate();
        m->SetFaces();
        const bool touch = CalcFacesCollision(&m->Faces[0], &m->Faces[1]) || CalcFacesCollision(&m->Faces[1], &m->Faces[0]);
        EXPECT_EQ(touch, c.touch);
    }
}

// Parallel faces touch wherever they lie: spheres of one tessellation, one
// moved, have every face parallel to a face of the other, so every face of
// both is marked touching, near or far apart.
TEST(Booleans, ContactOfTwinSpheresTakesEveryParallelFace) {
    const CVector shift = MakeVector(0.5f, 0.15f, 0.1f);
    for (float scale : {1.0f, 10.0f}) {
        SCOPED_TRACE(scale);
        Mesh a = solid::Ball(1, 24), b = solid::Ball(1, 24, shift.x * scale, shift.y * scale, shift.z * scale);
        for (CObject3D *m : {a.get(), b.get()}) {
            m->CalculateNormals(-1);
            m->Calculate();
            m->SetFaces();
        }
        EXPECT_TRUE(MarkTouchingFaces(a.get(), b.get()));
        int touching = 0;
        for (CObject3D *m : {a.get(), b.get()})
            for (int f = 0; f < m->nFaces; f++) touching += m->Faces[f].Tag == 0;
        EXPECT_EQ(touching, a->nFaces + b->nFaces);
    }
}

// A large triangle across a fine sphere (the cut of a plane split): the
// faces of the sphere it crosses cut it along a hundred or so planes. The
// part inside is the sphere's cross-section, laid out in few faces (the
// cut keeps each piece convex instead of fanning slivers that every later
// plane cuts again); the inside and outside parts together cover the
// triangle.
TEST(Booleans, PlaneAcrossAFineSphereStaysInFewPieces) {
    struct Case {
        const char *name;
        CVector normal;
        float offset;  // of the plane from the centre
    };
    const Case cases[] = {
        {"through the centre", MakeVector(0.3f, 1, 0.2f), 0},
        {"off centre", MakeVector(-0.5f, 0.4f, 1), 0.5f},
        {"along the poles", MakeVector(1, 0, 0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Mesh ball = solid::Ball(1, 40);
        Mesh tri(new CObject3D);
        tri->EquiTriangle(4.0f);
        CVector n = c.normal;
        n.Normalise();
        CMatrix M, N;
        M.Id();
        M.Orientation_y(n * c.offset, n);
        N.Id();
        N.Orientation_y(MakeVector(0, 0, 0), n);
        tri->Apply(M, N);
        tri->CalculateNormals(-1);
        const double whole = Area(tri.get());
        CBSPVolumic t;
        Mesh kept, rest;
        {
            CObject3D *k = nullptr, *r = nullptr;
            t.Boolean2Parts(tri.get(), ball.get(), 1, 1, 0, &k, &r);
            kept.reset(k);
            rest.reset(r);
        }
        ASSERT_TRUE(kept);
        ASSERT_TRUE(rest);
        EXPECT_NEAR(Area(kept.get()) + Area(rest.get()), whole, 1e-4 * whole);
        // The cross-section of the unit sphere, within the polyhedron's
        // shortfall.
        const double disc = M_PI * (1.0 - (double)c.offset * c.offset);
        EXPECT_NEAR(Area(kept.get()), disc, 0.02 * disc);
        EXPECT_LT(kept->nFaces, 1000);
        EXPECT_LT(rest->nFaces, 1000);
        EXPECT_TRUE(AllCentroids(kept.get(), [](CVector g) { return g.Norme() < 1.0f; }));
        Mesh cap(t.Boolean(tri.get(), ball.get(), 1, 1, -0.1f));
        ASSERT_TRUE(cap);
        EXPECT_NEAR(Area(cap.get()), Area(kept.get()), 1e-3 * disc);
        EXPECT_LT(cap->nFaces, 1000);
    }
}

TEST(Booleans, WorkingCopyIsTheRemergedOperand) {
    // A closed operand's working copy is its re-merge, also where merging
    // the nearly coplanar faces of a fine curved surface moves the volume.
    const struct Row {
        const char *what;
        void (*make)(CObject3D &);
    } rows[] = {
        {"cube", [](CObject3D &m) { m.Cube(1, 1, 1); }},
        {"sphere of 24 segments", [](CObject3D &m) { m.Sphere(1, 24); }},
        {"cylinder of 200 segments", [](CObject3D &m) { m.Cylindre(2, 1, 200); }},
        {"sphere of 120 segments", [](CObject3D &m) { m.Sphere(1, 120); }},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        CObject3D m;
        r.make(m);
        CBSPVolumic tree;
        CObject3D *copy = tree.BooleanOperand(&m);
        CObject3D *plain = m.Duplicate2();
        CObject3D *remerged = plain->OptimizeMeshBoolean();
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(remerged, nullptr);
        EXPECT_EQ(copy->nFaces, remerged->nFaces);
        EXPECT_EQ(copy->nVertices, remerged->nVertices);
        FreeMesh(copy);
        FreeMesh(remerged);
        FreeMesh(plain);
        m.Free();
    }
}

TEST(BooleansThreads, BothCallsAtOnce) {
    Mesh a = solid::Ball(1, 12), b = solid::Box(1.5f, 1.5f, 1.5f, 0.6f, 0.2f, 0.1f);
    const double expected = UnionVolume(a.get(), b.get());
    CObject3D *ra = nullptr, *rb = nullptr;
    std::thread t1([&] {
        CBSPVolumic t;
        ra = t.Boolean(a.get(), b.get(), 2, 1, -1);
    });
    std::thread t2([&] {
        CBSPVolumic t;
        rb = t.Boolean(b.get(), a.get(), 2, 1, 1);
    });
    t1.join();
    t2.join();
    Mesh ma(ra), mb(rb);
    EXPECT_NEAR(Volume(ma.get()) + Volume(mb.get()), expected, 1e-6);
}

}  // namespace
