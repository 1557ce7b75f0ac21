// Coplanar re-merge: grids, cubes, holes, touching regions, long outlines,
// the attributes of the seed face, and random cut meshes whose re-merged
// form covers the same area in every plane. Concurrent re-merges of
// separate meshes run in RemergeThreads.
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <tuple>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

using namespace meshfix;

CVector Cross(const CObject3D &o, const CFace &f) {
    const CVector &a = o.Vertices[f.i0].Stok, &b = o.Vertices[f.i1].Stok, &c = o.Vertices[f.i2].Stok;
    return (c - a) ^ (b - a);  // along the face normal by the winding convention
}

// Area per plane (unit normal and offset rounded); a face whose winding
// disagrees with the plane of its stored normal counts negative there.
std::map<std::tuple<int, int, int, int>, double> AreaPerPlane(const CObject3D &o) {
    std::map<std::tuple<int, int, int, int>, double> m;
    for (int i = 0; i < o.nFaces; i++) {
        const CFace &f = o.Faces[i];
        const CVector c = Cross(o, f);
        const double len = std::sqrt((double)(c | c));
        if (len < 1e-9) continue;
        CVector n = c * (float)(1.0 / len);
        const float d = n | o.Vertices[f.i0].Stok;
        auto key = std::make_tuple((int)std::lround(n.x * 100), (int)std::lround(n.y * 100),
                                   (int)std::lround(n.z * 100), (int)std::lround(d * 100));
        m[key] += 0.5 * len;
    }
    return m;
}

void ExpectSameAreas(const CObject3D &a, const CObject3D &b, const char *what) {
    auto ma = AreaPerPlane(a), mb = AreaPerPlane(b);
    ASSERT_EQ(ma.size(), mb.size()) << what;
    for (auto &kv : ma) {
        ASSERT_TRUE(mb.count(kv.first)) << what;
        EXPECT_NEAR(mb[kv.first], kv.second, 1e-3 * (1 + kv.second)) << what;
    }
}

// Every face of a flat result in y = 0 faces +y. The quick form keeps
// collinear outline points, so its closing fan may hold triangles of no
// area along a side (allowZero).
void ExpectUpFaces(const CObject3D &o, bool allowZero = false) {
    for (int i = 0; i < o.nFaces; i++) {
        if (allowZero) EXPECT_GE(Cross(o, o.Faces[i]).y, 0.0f) << i;
        else EXPECT_GT(Cross(o, o.Faces[i]).y, 0.0f) << i;
    }
}

// The quick form writes region numbers into the face tags; the tag form
// and the weld read them, so tests clear them between calls.

TEST(Remerge, GridOfTwoByTwo) {
    CObject3D g;
    Grid(g, 2, 2);
    CObject3D *t = g.OptimizeMeshBooleanTag(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nFaces, 2);
    EXPECT_EQ(t->nVertices, 4);
    ExpectUpFaces(*t);
    ExpectSameAreas(g, *t, "tag");
    CObject3D *q = g.OptimizeMeshBoolean_simple();
    EXPECT_EQ(q->nVertices, 8);  // the side midpoints stay on the outline
    EXPECT_EQ(q->nFaces, 6);
    ExpectUpFaces(*q, true);
    ExpectSameAreas(g, *q, "quick");
    // The input keeps its geometry.
    EXPECT_EQ(g.nFaces, 8);
    EXPECT_EQ(g.Vertices[4].Stok.x, 1.0f);
    Release(t);
    Release(q);
    g.Free();
}

TEST(Remerge, CubeSidesStaySeparate) {
    CObject3D c;
    SharedCube(c);
    for (int form = 0; form < 2; form++) {
        CObject3D *r = form == 0 ? c.OptimizeMeshBooleanTag(1) : c.OptimizeMeshBoolean_simple();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nFaces, 12) << form;
        EXPECT_EQ(r->nVertices, 24) << form;
        ExpectSameAreas(c, *r, "cube");
        Release(r);
    }
    c.Free();
}

TEST(Remerge, ASeedItsOwnFillRefusesIsARegionAlone) {
    // A face whose normal is shorter than the fill's test between two
    // normals (but long enough to seed) joins no region, its own neither:
    // it still comes out, alone.
    CObject3D g;
    Grid(g, 2, 2);
    g.Faces[0].Norm = g.Faces[0].Norm * 0.8f;
    CObject3D *t = g.OptimizeMeshBooleanTag(1);
    ASSERT_NE(t, nullptr);
    double area = 0;
    for (const auto &plane : AreaPerPlane(*t)) area += plane.second;
    EXPECT_NEAR(area, 4.0, 1e-4);
    Release(t);
    g.Free();
}

TEST(Remerge, TagValuesAndSeedAttributes) {
    CObject3D g;
    Grid(g, 2, 2);
    for (int f = 0; f < g.nFaces; f++) {
        g.Faces[f].nT = (int16_t)(f % 2 ? 7 : 3);
        g.Faces[f].nL = f;
        g.Faces[f].Aux = 40 + f;
        g.Faces[f].Ref = 2;
    }
    g.Group = 3;
    g.EnvMapping = 1;
    g.Coo.Init(1, 2, 3);
    CObject3D *none = g.OptimizeMeshBooleanTag(0);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->nFaces, 0);
    EXPECT_EQ(none->nVertices, 0);
    Release(none);

    CObject3D *t = g.OptimizeMeshBooleanTag(1);
    ASSERT_NE(t, nullptr);
    for (int f = 0; f < t->nFaces; f++) {
        EXPECT_EQ(t->Faces[f].nT, 3);
        EXPECT_EQ(t->Faces[f].nL, 0);
        EXPECT_EQ(t->Faces[f].Aux, 40);
        EXPECT_EQ(t->Faces[f].Ref, 2);
        EXPECT_EQ(t->Faces[f].f01, -2);
    }
    EXPECT_EQ(t->Group, 3);
    EXPECT_EQ(t->EnvMapping, 1);
    EXPECT_EQ(t->Coo.y, 2.0f);
    Release(t);
    CObject3D *q = g.OptimizeMeshBoolean_simple();
    for (int f = 0; f < q->nFaces; f++) EXPECT_EQ(q->Faces[f].nT, 3);
    Release(q);

    // Square (1, 1) carries tag 1: with one tag value it is dropped, with
    // two it comes back as its own region with tag 1.
    for (int f = 0; f < g.nFaces; f++) g.Faces[f].Tag = f >= 6 ? 1 : 0;
    CObject3D *one = g.OptimizeMeshBooleanTag(1);
    ASSERT_NE(one, nullptr);
    auto a1 = AreaPerPlane(*one);
    ASSERT_EQ(a1.size(), 1u);
    EXPECT_NEAR(a1.begin()->second, 3.0, 1e-4);
    for (int f = 0; f < one->nFaces; f++) EXPECT_EQ(one->Faces[f].Tag, 0);
    CObject3D *two = g.OptimizeMeshBooleanTag(2);
    ASSERT_NE(two, nullptr);
    double tagged = 0;
    for (int f = 0; f < two->nFaces; f++)
        if (two->Faces[f].Tag == 1) tagged += 0.5 * Cross(*two, two->Faces[f]).Norme();
    EXPECT_NEAR(tagged, 1.0, 1e-4);
    ExpectSameAreas(g, *two, "two tags");
    Release(one);
    Release(two);
    g.Free();
}

TEST(Remerge, QuickFormCopiesSingleTriangle) {
    CObject3D o;
    Triangle(o, MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(0, 0, 1));
    o.Vertices[1].Weights[0] = 0.25f;
    o.Vertices[1].Bones[0] = 5;
    o.Faces[0].nT2 = 9;
    CObject3D *q = o.OptimizeMeshBoolean_simple();
    ASSERT_EQ(q->nFaces, 1);
    ASSERT_EQ(q->nVertices, 3);
    EXPECT_EQ(q->Vertices[1].Weights[0], 0.25f);
    EXPECT_EQ(q->Vertices[1].Bones[0], 5);
    EXPECT_EQ(q->Faces[0].nT2, 9);
    EXPECT_EQ(q->Faces[0].Tag, 0);
    Release(q);
    o.Free();
}

TEST(Remerge, RegionWithHole) {
    CObject3D o;
    SquareWithHole(o);
    CObject3D *t = o.OptimizeMeshBooleanTag(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nFaces, 8);  // outer and hole squares, joined: 10 points
    EXPECT_EQ(t->nVertices, 8);
    ExpectUpFaces(*t);
    ExpectSameAreas(o, *t, "tag");
    CObject3D *q = o.OptimizeMeshBoolean_simple();
    ExpectUpFaces(*q, true);
    ExpectSameAreas(o, *q, "quick");
    Release(t);
    Release(q);
    o.Free();
}

// Unit squares of a grid of side n (vertex (x, z) at z (n + 1) + x), only
// the listed squares present.
void Squares(CObject3D &o, int n, const std::vector<std::pair<int, int>> &sq) {
    Begin(o, (n + 1) * (n + 1), 2 * (int)sq.size());
    for (int z = 0; z <= n; z++)
        for (int x = 0; x <= n; x++) Vertex(o, z * (n + 1) + x, (float)x, 0, (float)z);
    int f = 0;
    for (auto [x, z] : sq) {
        const int a = z * (n + 1) + x;
        Quad(o, f, a, a + 1, a + n + 2, a + n + 1);
        f += 2;
    }
    End(o);
}

TEST(Remerge, RegionsTouchingAtOneVertex) {
    // Two squares sharing one corner vertex.
    CObject3D o;
    Squares(o, 2, {{0, 0}, {1, 1}});
    CObject3D *t = o.OptimizeMeshBooleanTag(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nFaces, 4);
    EXPECT_EQ(t->nVertices, 8);
    ExpectUpFaces(*t);
    ExpectSameAreas(o, *t, "corner");
    Release(t);
    o.Free();
    // One region whose hole touches a notch of the outer boundary at (2, 2):
    // two boundary edges leave that vertex, and the turn rule keeps the
    // traced loops from crossing there.
    CObject3D p;
    Squares(p, 3, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}});
    CObject3D *u = p.OptimizeMeshBooleanTag(1);
    ASSERT_NE(u, nullptr);
    ExpectUpFaces(*u);
    ExpectSameAreas(p, *u, "pinch");
    CObject3D *q = p.OptimizeMeshBoolean_simple();
    ExpectSameAreas(p, *q, "pinch quick");
    Release(u);
    Release(q);
    p.Free();
    // Two corner-touching squares with the hole of a third around them.
    CObject3D b;
    Squares(b, 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {3, 1}, {0, 2}, {3, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3},
                   {1, 1}, {2, 2}});
    CObject3D *v = b.OptimizeMeshBooleanTag(1);
    ASSERT_NE(v, nullptr);
    ExpectUpFaces(*v);
    ExpectSameAreas(b, *v, "bowtie hole");
    Release(v);
    b.Free();
}

// A disc of n triangles around a centre vertex.
void Disc(CObject3D &o, int n) {
    Begin(o, n + 1, n);
    Vertex(o, 0, 0, 0, 0);
    for (int k = 0; k < n; k++) {
        const float a = 2.0f * 3.14159265f * (float)k / (float)n;
        Vertex(o, k + 1, 10.0f * std::cos(a), 0, 10.0f * std::sin(a));
    }
    for (int k = 0; k < n; k++) o.Faces[k].Init(0, k + 1, (k + 1) % n + 1);
    End(o);
}

TEST(Remerge, LongBoundaryIsOneOutline) {
    CObject3D o;
    Disc(o, 300);
    CObject3D *q = o.OptimizeMeshBoolean_simple();
    EXPECT_EQ(q->nVertices, 300);
    EXPECT_EQ(q->nFaces, 298);
    ExpectSameAreas(o, *q, "disc quick");
    ClearTags(o);
    CObject3D *t = o.OptimizeMeshBooleanTag(1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->nFaces, 298);
    ExpectSameAreas(o, *t, "disc tag");
    Release(q);
    Release(t);
    o.Free();
}

// The sides of a split cube cut at random: points inserted inside faces
// (one triangle into three) and on side edges (two triangles into two
// each, or one at the side's border, which stays collinear).
void RandomCut(CObject3D &o, std::mt19937 &rng, int cuts) {
    SplitCube(o, 2.0f);
    std::vector<CVertex> V(o.Vertices, o.Vertices + o.nVertices);
    std::vector<CFace> F(o.Faces, o.Faces + o.nFaces);
    std::uniform_real_distribution<float> u(0.1f, 0.9f);
    for (int k = 0; k < cuts; k++) {
        const size_t f = rng() % F.size();
        CFace a = F[f];
        const CVector &A = V[(size_t)a.i0].Stok, &B = V[(size_t)a.i1].Stok, &C = V[(size_t)a.i2].Stok;
        CVertex nv = V[(size_t)a.i0];
        if (rng() % 2) {
            float s = u(rng), t = u(rng);
            if (s + t > 1) {
                s = 1 - s;
                t = 1 - t;
            }
            nv.Stok = A + (B - A) * s + (C - A) * t;
            V.push_back(nv);
            const int m = (int)V.size() - 1;
            CFace b = a, c = a;
            F[f].Init(a.i0, a.i1, m);
            b.Init(a.i1, a.i2, m);
            c.Init(a.i2, a.i0, m);
            F.push_back(b);
            F.push_back(c);
        } else {
            // Split edge i0-i1 and, when present, the face across it.
            const float s = u(rng);
            nv.Stok = A + (B - A) * s;
            V.push_back(nv);
            const int m = (int)V.size() - 1;
            int across = -1;
            for (size_t g = 0; g < F.size(); g++) {
                const CFace &G = F[g];
                const int e[3][2] = {{G.i0, G.i1}, {G.i1, G.i2}, {G.i2, G.i0}};
                for (int j = 0; j < 3; j++)
                    if (e[j][0] == a.i1 && e[j][1] == a.i0) across = (int)g * 3 + j;
            }
            CFace b = a;
            F[f].Init(a.i0, m, a.i2);
            b.Init(m, a.i1, a.i2);
            F.push_back(b);
            if (across >= 0) {
                CFace G = F[(size_t)across / 3];
                const int j = across % 3;
                const int ids[3] = {G.i0, G.i1, G.i2};
                const int p = ids[j], q = ids[(j + 1) % 3], r = ids[(j + 2) % 3];
                F[(size_t)across / 3].Init(p, m, r);
                G.Init(m, q, r);
                F.push_back(G);
            }
        }
    }
    o.Free();
    Begin(o, (int)V.size(), (int)F.size());
    for (size_t i = 0; i < V.size(); i++) o.Vertices[i] = V[i];
    for (size_t i = 0; i < F.size(); i++) {
        o.Faces[i].Init(F[i].i0, F[i].i1, F[i].i2);
        o.Faces[i].nT = F[i].nT;
    }
    End(o);
}

TEST(Remerge, RandomCutMeshesKeepTheirAreaPerPlane) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 12; trial++) {
        CObject3D o;
        RandomCut(o, rng, 5 + trial * 6);
        CObject3D *t = o.OptimizeMeshBooleanTag(1);
        ASSERT_NE(t, nullptr) << trial;
        EXPECT_EQ(t->nFaces, 12) << trial;  // collinear points removed: two triangles a side
        ExpectSameAreas(o, *t, "tag");
        CObject3D *q = o.OptimizeMeshBoolean_simple();
        EXPECT_LE(q->nFaces, o.nFaces) << trial;
        ExpectSameAreas(o, *q, "quick");
        Release(t);
        Release(q);
        o.Free();
    }
}

TEST(Remerge, WeldedFirstRemergesSplitCopies) {
    // A 2 x 2 grid whose triangles each have three vertices of their own.
    CObject3D g;
    Grid(g, 2, 2);
    CObject3D s;
    Begin(s, 3 * g.nFaces, g.nFaces);
    for (int f = 0; f < g.nFaces; f++) {
        const int c[3] = {g.Faces[f].i0, g.Faces[f].i1, g.Faces[f].i2};
        for (int k = 0; k < 3; k++) {
            const CVector &p = g.Vertices[c[k]].Stok;
            Vertex(s, 3 * f + k, p.x, p.y, p.z);
        }
        s.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    End(s);
    s.Group = 2;
    CObject3D *apart = s.OptimizeMeshBoolean_simple();
    EXPECT_EQ(apart->nFaces, 8);  // no shared edge: every triangle alone
    ClearTags(s);
    CObject3D *w = s.OptimizeMeshBoolean();
    EXPECT_EQ(w->nFaces, 6);
    EXPECT_EQ(w->nVertices, 8);
    EXPECT_EQ(w->Group, 2);
    ExpectSameAreas(g, *w, "welded");
    EXPECT_EQ(s.nVertices, 24);
    Release(apart);
    Release(w);
    s.Free();
    g.Free();
}

TEST(RemergeThreads, SeparateMeshesAtOnce) {
    std::vector<int> faces(4, -1);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; w++)
        workers.emplace_back([&, w] {
            std::mt19937 rng((unsigned)(100 + w));
            for (int round = 0; round < 3; round++) {
                CObject3D o;
                RandomCut(o, rng, 30);
                CObject3D *t = o.OptimizeMeshBooleanTag(1);
                CObject3D *q = o.OptimizeMeshBoolean();
                faces[(size_t)w] = t ? t->nFaces : -1;
                if (t) Release(t);
                Release(q);
                o.Free();
            }
        });
    for (std::thread &t : workers) t.join();
    for (int f : faces) EXPECT_EQ(f, 12);
}

}  // namespace
