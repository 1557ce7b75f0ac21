// Edge neighbours, flood fills, global coplanar tagging and the small
// geometric tests.
#include "mesh/shorty_list.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

std::set<int> TaggedFaces(const CObject3D &o, bool tag2 = false) {
    std::set<int> s;
    for (int f = 0; f < o.nFaces; f++)
        if ((tag2 ? o.Faces[f].Tag2 : o.Faces[f].Tag) != 0) s.insert(f);
    return s;
}

std::set<int> Range(int a, int b) {
    std::set<int> s;
    for (int i = a; i < b; i++) s.insert(i);
    return s;
}

TEST(FaceTagging, ClosedCubeNeighboursAreSymmetric) {
    CObject3D o;
    meshfix::SharedCube(o);
    o.SetF012();
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        EXPECT_EQ(F.EdgeKeys[0], F.i0 + F.i1);
        EXPECT_EQ(F.EdgeKeys[2], F.i0 + F.i2);
        for (int g : {F.f01, F.f12, F.f20}) {
            ASSERT_GE(g, 0) << "face " << f;
            const CFace &G = o.Faces[g];
            EXPECT_TRUE(G.f01 == f || G.f12 == f || G.f20 == f) << f << " -> " << g;
        }
    }
    o.Free();
}

// Same-direction edges are no neighbours; of several faces across an edge
// the lowest index wins.
TEST(FaceTagging, WindingAndNonManifoldEdges) {
    CObject3D o;
    meshfix::Begin(o, 6, 4);
    for (int i = 0; i < 6; i++) meshfix::Vertex(o, i, (float)i, (float)(i * i % 5), (float)(i % 3));
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(0, 1, 3);  // same direction as face 0
    o.Faces[2].Init(1, 0, 4);
    o.Faces[3].Init(1, 0, 5);
    meshfix::End(o);
    o.SetF012();
    EXPECT_EQ(o.Faces[0].f01, 2);
    EXPECT_EQ(o.Faces[1].f01, 2);
    EXPECT_EQ(o.Faces[2].f01, 0);
    EXPECT_EQ(o.Faces[3].f01, 0);
    EXPECT_EQ(o.Faces[0].f12, -1);
    EXPECT_EQ(o.Face_01(1), 2);
    o.Free();
}

// Plain scan, range table, per-key lists and SetF012 agree on random
// meshes full of non-manifold and same-direction edges.
TEST(FaceTagging, NeighbourMethodsAgree) {
    std::mt19937 rng(22);
    for (int round = 0; round < 30; round++) {
        const int nv = 4 + round % 9, nf = 5 + (round * 7) % 60;
        std::uniform_int_distribution<int> pick(0, nv - 1);
        CObject3D o;
        meshfix::Begin(o, nv, nf);
        for (int i = 0; i < nv; i++) meshfix::Vertex(o, i, (float)i, 0, (float)(i % 2));
        for (int f = 0; f < nf; f++) {
            int a = pick(rng), b, c;
            do b = pick(rng); while (b == a);
            do c = pick(rng); while (c == a || c == b);
            o.Faces[f].Init(a, b, c);
        }
        o.SetFaces();
        std::vector<int> plain;
        for (int f = 0; f < nf; f++)
            for (int n : {o.Face_01(f), o.Face_12(f), o.Face_20(f)}) plain.push_back(n);
        int *table = o.CreateKeyRangeTable();
        std::vector<int> ranged;
        for (int f = 0; f < nf; f++)
            for (int n : {o.Face_01Q(f, table), o.Face_12Q(f, table), o.Face_20Q(f, table)}) ranged.push_back(n);
        delete[] table;
        auto fields = [&] {
            std::vector<int> v;
            for (int f = 0; f < nf; f++)
                for (int n : {o.Faces[f].f01, o.Faces[f].f12, o.Faces[f].f20}) v.push_back(n);
            return v;
        };
        o.SetF012();
        const std::vector<int> set012 = fields();
        for (int f = 0; f < nf; f++) o.Faces[f].f01 = o.Faces[f].f12 = o.Faces[f].f20 = -2;
        o.SetF012W();
        EXPECT_EQ(o.Pool, nullptr);
        ASSERT_EQ(ranged, plain) << "round " << round;
        ASSERT_EQ(set012, plain) << "round " << round;
        ASSERT_EQ(fields(), plain) << "round " << round;
        o.Free();
    }
}

TEST(FaceTagging, ShortyListFromPool) {
    CObject3D o;
    o.newbieInit(256);
    CShortyList *l = (CShortyList *)o.newbie(sizeof(CShortyList));
    l->Head = l->Tail = nullptr;
    l->Owner = &o;
    for (int v : {4, 1, 9}) l->Add(v);
    std::vector<int> got;
    for (CShortyElement *e = l->Head; e; e = e->next) got.push_back(e->value);
    EXPECT_EQ(got, (std::vector<int>{4, 1, 9}));
    EXPECT_EQ(l->Tail->value, 9);
    EXPECT_EQ(o.PoolFill, (int)(sizeof(CShortyList) + 3 * sizeof(CShortyElement)));
    o.newbieKill();
    EXPECT_EQ(o.Pool, nullptr);
    // The pool refuses what would pass its end, and a list left short by it
    // keeps what it holds.
    o.newbieInit((int)(sizeof(CShortyList) + 2 * sizeof(CShortyElement)));
    l = (CShortyList *)o.newbie(sizeof(CShortyList));
    ASSERT_NE(l, nullptr);
    l->Head = l->Tail = nullptr;
    l->Owner = &o;
    for (int v : {4, 1, 9}) l->Add(v);
    EXPECT_EQ(l->Tail->value, 1);
    EXPECT_EQ(o.newbie(1), nullptr);
    EXPECT_EQ(o.newbie(0xffffffffu), nullptr);
    o.newbieKill();
    EXPECT_EQ(o.newbie(1), nullptr);
}

// Two coplanar squares joined only through a degenerate sliver on x = 1:
// faces 0, 1 | sliver 2 | 3, 4, 5.
void Sliver(CObject3D &o) {
    meshfix::Begin(o, 7, 6);
    const float p[7][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {2, 0, 0}, {2, 0, 1}, {1, 0, 0.5f}};
    for (int i = 0; i < 7; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    meshfix::Quad(o, 0, 0, 1, 2, 3);
    o.Faces[2].Init(2, 1, 6);
    o.Faces[3].Init(1, 4, 6);
    o.Faces[4].Init(6, 4, 5);
    o.Faces[5].Init(6, 5, 2);
    meshfix::End(o);
}

using TagFill = std::function<void(CObject3D &)>;

TEST(FaceTagging, FloodFills) {
    auto fold = [](float deg) { return [deg](CObject3D &o) { meshfix::Fold(o, deg, true); }; };
    auto grid = [](int nx, float y = 0.0f) { return [nx, y](CObject3D &o) { meshfix::Grid(o, nx, 1, y); }; };
    const TagFill coplanar = [](CObject3D &o) { o.TagCoplanarFaces(0, 0, 1); };
    const TagFill hcoplanar = [](CObject3D &o) { o.TagHCoplanarFaces(0, 0, 1); };
    const TagFill cool = [](CObject3D &o) { o.TagCoplanarFacesCool(0, 0, 1); };
    const TagFill byTexture = [](CObject3D &o) { o.TagCoplanarFaces_nT(0, 0, 1); };
    const TagFill byLightmap = [](CObject3D &o) { o.TagCoplanarFaces_nTnLTag3(0, 0, 1); };
    const TagFill mapping = [](CObject3D &o) { o.TagCoplanarFacesMC(0, 0, 1); };
    const TagFill nothing = [](CObject3D &) {};
    // A unit square at x 10..11 in the plane y = h, mapped by (x, z), its
    // second triangle's far corner lifted by 0.002 (a fold well within the
    // coplanar test). The prediction w = P M^-1 projects that corner from
    // the origin onto the first face's plane: close to the origin it lands
    // far from its own mapping and the fold cuts; higher up it crosses.
    auto slightFold = [](float h) {
        return [h](CObject3D &o) {
            meshfix::Begin(o, 4, 2);
            meshfix::Vertex(o, 0, 10, h, 0);
            meshfix::Vertex(o, 1, 11, h, 0);
            meshfix::Vertex(o, 2, 11, h, 1);
            meshfix::Vertex(o, 3, 10, h + 0.002f, 1);
            meshfix::Quad(o, 0, 0, 1, 2, 3);
            meshfix::End(o);
        };
    };
    struct Case {
        const char *name;
        TagFill build, prepare, fill;
        std::set<int> tagged;
        bool tag2;
    } cases[] = {
        {"flat grid", grid(5), nothing, coplanar, Range(0, 10), false},
        {"1 degree fold, 0.999", fold(1), nothing, coplanar, Range(0, 4), false},
        {"1 degree fold, 0.99999", fold(1), nothing, hcoplanar, Range(0, 2), false},
        {"30 degree fold, 0.999", fold(30), nothing, coplanar, Range(0, 2), false},
        {"30 degree fold, 0.8", fold(30), nothing, cool, Range(0, 4), false},
        {"sliver carries the fill", Sliver, nothing, coplanar, Range(0, 6), false},
        {"sliver stops the texture fill", Sliver, nothing, byTexture, Range(0, 2), false},
        {"texture change", grid(2), [](CObject3D &o) { o.Faces[2].nT = o.Faces[3].nT = 1; }, byTexture,
         Range(0, 2), false},
        {"lightmap change", grid(3), [](CObject3D &o) { o.Faces[4].nL = 2; }, byLightmap, {0, 1, 2, 3, 5}, false},
        {"start already tagged", grid(2), [](CObject3D &o) { o.Faces[0].Tag = 9; }, coplanar, {0}, false},
        {"other region not crossed", grid(3), [](CObject3D &o) { o.Faces[2].Tag = o.Faces[3].Tag = 9; }, coplanar,
         {0, 1, 2, 3}, false},
        {"planar mapping strip", grid(4), nothing, mapping, Range(0, 8), false},
        // The floor y = 0 holds the origin: no face there predicts a
        // mapping, so every edge is crossed and the seam does not cut.
        {"mapping seam on the floor through the origin", grid(4), [](CObject3D &o) { o.Vertices[9].Map.x += 0.02f; },
         mapping, Range(0, 8), false},
        {"mapping cut off the floor", grid(4, 3.0f), [](CObject3D &o) { o.Vertices[9].Map.x += 0.02f; }, mapping,
         Range(0, 6), false},
        {"slight fold near the origin", slightFold(0.01f), nothing, mapping, {0}, false},
        {"slight fold higher up", slightFold(5.0f), nothing, mapping, {0, 1}, false},
        {"mapping kept at 0.005", grid(4), [](CObject3D &o) { o.Vertices[9].Map.x += 0.005f; }, mapping,
         Range(0, 8), false},
        {"Tag2 fill", fold(30), nothing, [](CObject3D &o) { o.TagNearToNearFaces(0, 0, 3); }, Range(0, 2), true},
        {"group start without test", fold(30), nothing, [](CObject3D &o) { o.TagGroupFaces(3, 0, 5); },
         {0, 1, 3}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        c.build(o);
        c.prepare(o);
        const std::set<int> before = TaggedFaces(o, c.tag2);
        c.fill(o);
        std::set<int> got = TaggedFaces(o, c.tag2);
        EXPECT_EQ(got, c.tagged);
        for (int f : got)
            if (!before.count(f)) {
                if (c.tag2)
                    EXPECT_NE(o.Faces[f].Tag2, 0);
                else
                    EXPECT_EQ(o.Faces[f].Tag, 1);
            }
        o.Free();
    }
}

TEST(FaceTagging, CoplanarSpanOfTaggedFaces) {
    CObject3D o;
    meshfix::Grid(o, 3, 1);
    for (int f = 0; f < o.nFaces; f++) {
        o.Faces[f].Tag = f < 4 ? 4 : 0;
        o.Faces[f].Scratch = 1.0f;
    }
    o.SetF012();
    o.TagFirst = o.TagLast = 2;
    o.TagObjetCoplanarFacesTag(2, 2, 7, 4);
    EXPECT_EQ(TaggedFaces(o, true), Range(0, 4));
    EXPECT_EQ(o.Faces[1].Tag2, 7);
    EXPECT_EQ(o.TagFirst, 0);
    EXPECT_EQ(o.TagLast, 3);
    o.Free();
}

TEST(FaceTagging, ConnectivityTagsOneShell) {
    CObject3D a, b, o;
    meshfix::SharedCube(a);
    meshfix::SharedCube(b, V(5, 0, 0));
    meshfix::Join(o, a, b);
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 0;
    o.TagCloseToCloseFaces(14);
    EXPECT_EQ(TaggedFaces(o), Range(12, 24));
    EXPECT_EQ(o.Faces[20].Tag, 1);
    a.Free();
    b.Free();
    o.Free();
}

// On meshes past the size where the fills look neighbours up in a table
// (full of non-manifold and same-direction edges, some faces turned
// over), a coplanar fill tags the region that a walk over the plain
// scans' neighbours finds, inside a batch of fills and alone; the last
// rounds give one face a corner number past the vertex array.
TEST(FaceTagging, LargeFillsFollowThePlainNeighbours) {
    std::mt19937 rng(41);
    size_t largest = 0;
    for (int round = 0; round < 9; round++) {
        const bool outside = round >= 6;
        const int nv = 30 + 10 * (round % 6), nf = 400 + 200 * (round % 6);
        std::uniform_int_distribution<int> pick(0, nv - 1);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        CObject3D o;
        meshfix::Begin(o, nv, nf);
        for (int i = 0; i < nv; i++) meshfix::Vertex(o, i, u(rng), 0, u(rng));
        for (int f = 0; f < nf; f++) {
            int a = pick(rng), b, c;
            do b = pick(rng); while (b == a);
            do c = pick(rng); while (c == a || c == b);
            // Four faces in five turned one way, one the other.
            const CVector &A = o.Vertices[a].Stok, &B = o.Vertices[b].Stok, &C = o.Vertices[c].Stok;
            const bool up = ((B - A) ^ (C - A)).y > 0;
            if (up != (f % 5 != 0)) std::swap(b, c);
            o.Faces[f].Init(a, b, c);
        }
        meshfix::End(o);
        // Corner a of every face holding it becomes the number nv + 3.
        const int far = outside ? o.Faces[nf / 2].i0 : -1;
        if (outside)
            for (int f = 0; f < nf; f++) {
                CFace &F = o.Faces[f];
                if (F.i0 == far) F.i0 = nv + 3;
                if (F.i1 == far) F.i1 = nv + 3;
                if (F.i2 == far) F.i2 = nv + 3;
            }
        for (bool batched : {false, true}) {
            SCOPED_TRACE(batched ? "batch" : "alone");
            for (int seed : {1, nf / 3 + 1, nf - 2}) {
                for (int f = 0; f < nf; f++) o.Faces[f].Tag = 0;
                std::set<int> region;
                {
                    std::unique_ptr<FaceFillBatch> batch(batched ? new FaceFillBatch(&o) : nullptr);
                    o.TagCoplanarFaces(seed, seed, 1);
                    region = TaggedFaces(o);
                }
                // The walk over the plain scans, with the fill's rule.
                auto accept = [&](int f) {
                    const CVector &n = o.Faces[f].Norm;
                    return (n | o.Faces[seed].Norm) > 1.0f - SMALLF2 || (n | n) < 0.01f;
                };
                std::set<int> expected;
                std::vector<int> todo{seed};
                while (!todo.empty()) {
                    const int f = todo.back();
                    todo.pop_back();
                    if (expected.count(f) || !accept(f)) continue;
                    expected.insert(f);
                    for (int g : {o.Face_01(f), o.Face_12(f), o.Face_20(f)})
                        if (g >= 0) todo.push_back(g);
                }
                largest = std::max(largest, expected.size());
                EXPECT_EQ(region, expected) << "round " << round << " seed " << seed;
            }
        }
        o.Free();
    }
    EXPECT_GT(largest, 10u);  // regions of many faces were filled
}

// A region as large as a 200,000-face mesh is filled without running out
// of stack.
TEST(FaceTagging, LargeFills) {
    CObject3D o;
    meshfix::Grid(o, 317, 317);
    ASSERT_GT(o.nFaces, 200000);
    o.TagCoplanarFaces(o.nFaces / 2, o.nFaces / 2, 1);
    EXPECT_EQ((int)TaggedFaces(o).size(), o.nFaces);
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 0;
    o.TagCloseToCloseFaces(0);
    EXPECT_EQ((int)TaggedFaces(o).size(), o.nFaces);
    o.Free();
}

TEST(FaceTagging, GlobalCoplanarTagging) {
    // Faces 0-1 and 2-3: two separate squares in y = 0; 4: a face of that
    // plane facing down; 5-6: a square in y = 1.
    CObject3D o;
    meshfix::Begin(o, 15, 7);
    const float p[15][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {3, 0, 0}, {4, 0, 0}, {4, 0, 1}, {3, 0, 1},
                            {6, 0, 0}, {7, 0, 0}, {7, 0, 1}, {0, 1, 3}, {1, 1, 3}, {1, 1, 4}, {0, 1, 4}};
    for (int i = 0; i < 15; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    meshfix::Quad(o, 0, 0, 1, 2, 3);
    meshfix::Quad(o, 2, 4, 5, 6, 7);
    o.Faces[4].Init(8, 10, 9);
    meshfix::Quad(o, 5, 11, 12, 13, 14);
    meshfix::End(o);
    o.TagCoplanarOnlyFaces(0, 6);
    EXPECT_EQ(TaggedFaces(o), Range(0, 4));
    o.Tag2CoplanarOnlyFaces(6, 2);
    EXPECT_EQ(TaggedFaces(o, true), Range(5, 7));
    o.Free();
}

TEST(FaceTagging, NeighbourAcrossSeamByPosition) {
    CObject3D o;
    meshfix::Fold(o, 0.0f, false);
    EXPECT_EQ(o.Face_12(0), -1);
    EXPECT_EQ(o.FaceClose_12(0), 3);
    EXPECT_EQ(o.FaceClose_20(3), 0);
    EXPECT_EQ(o.FaceClose_01(0), -1);
    CVector a = V(1, 2, 3), b = V(1, 2, 3.0005f), c = V(1, 2, 3.002f);
    EXPECT_TRUE(ABClose(a, b));
    EXPECT_FALSE(ABClose(a, c));
    o.Free();
}

TEST(FaceTagging, SegmentsOnOneLine) {
    struct Case {
        CVector a, b, c, d;
        int expected;
    } cases[] = {
        {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(3, 0, 0), 1},
        {V(0, 0, 0), V(1, 0, 0), V(3, 0.05f, 0), V(2, 0.05f, 0), 1},  // reversed, 0.05 off
        {V(0, 0, 0), V(1, 0, 0), V(2, 0.5f, 0), V(3, 0.5f, 0), 0},    // parallel, 0.5 off
        {V(0, 0, 0), V(1, 0, 0), V(0, 0, 0), V(0, 1, 0), 0},          // perpendicular
    };
    for (const Case &c : cases) EXPECT_EQ(CObject3D::EdgeConfondue(c.a, c.b, c.c, c.d), c.expected);
}

TEST(FaceTagging, LinkedMeshes) {
    auto placed = [](CObject3D &o, float dx) {
        meshfix::SharedCube(o);
        for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Calc = o.Vertices[i].Stok + V(dx, 0, 0);
        o.Box[0] = -0.5f + dx;
        o.Box[1] = 0.5f + dx;
        o.Box[2] = o.Box[4] = -0.5f;
        o.Box[3] = o.Box[5] = 0.5f;
    };
    struct Case {
        float dx;
        int linked;
    } cases[] = {{1.2f, 0}, {1.05f, 1}, {0.0f, 1}, {30.0f, 0}};
    for (const Case &c : cases) {
        CObject3D a, b;
        placed(a, 0.0f);
        placed(b, c.dx);
        EXPECT_EQ(a.Linked(&b), c.linked) << c.dx;
        a.Free();
        b.Free();
    }
}

}  // namespace
