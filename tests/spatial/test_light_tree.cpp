// Light trees: the build, the point, segment, quad and edge queries against
// brute force and against their sampling rules, the triangle cut, shells,
// and the stored form with its refusal of damaged data.
#include "light_fixtures.h"

#include "core/datacontainer.h"
#include "mesh/edge_tables.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

using namespace lightfix;

namespace {

// A tree of one plane group: normal (0, 3, 0) through (0, 2, 0).
void OneGroup(CBSPLight &light) {
    CList<CTriangles> groups;
    CTriangles *g = AddGroup(groups, V(0, 3, 0), V(0, 2, 0), 0);
    g->Triangles.Add(Tri(V(0, 2, 0), V(1, 2, 0), V(0, 2, 1)));
    light.Add(&groups, V(0, 0, 0));
}

// A chain of `splits` split nodes x >= k (k = 0, 1, ...) whose last front
// is shadowed: nodes = 2 * splits + 1.
CBSPLightNode *Chain(int splits, uint8_t flag = 1) {
    CBSPLightNode *tail = Leaf(0);
    for (int k = splits - 1; k >= 0; k--) tail = Split(1, 0, 0, -(float)k, tail, Leaf(1), flag);
    return tail;
}

std::vector<char> Bytes(CDataContainer &c) {
    const unsigned n = c.getLength();
    const char *p = c.getData();
    return std::vector<char>(p, p + n);
}

bool Load(CBSPLight &light, const std::vector<char> &bytes) {
    CDataReader r;
    r.get(bytes.data(), (int)bytes.size());
    return light.LoadBsp(&r);
}

}  // namespace

TEST(LightTree, NoTreeAndNullTree) {
    CBSPLight light;
    EXPECT_EQ(light.Lighted(V(0, 0, 0)), 1);
    CList<CTriangles> none;
    light.Add(&none, V(0, 0, 0));  // an empty list still adds a (null) tree
    ASSERT_EQ(light.Trees.Length, 1);
    EXPECT_EQ(light.Trees[0], nullptr);
    EXPECT_EQ(light.Lighted(V(5, 5, 5)), 1);
    EXPECT_EQ(CBSPLight::RootLight(nullptr, V(0, 0, 0)), 0);
    EXPECT_EQ(CBSPLight::RootShadow(nullptr, V(0, 0, 0)), 1);
    EXPECT_EQ(CBSPLight::RootShadowedQuad(nullptr, V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)), 1);
    EXPECT_EQ(__RootShadow(nullptr, V(0, 0, 0), V(1, 1, 1)), 0);
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(nullptr, V(0, 0, 0)), 0);
    light.Build(&none, V(0, 0, 0));
    EXPECT_EQ(light.Root, nullptr);
}

TEST(LightTree, OneGroupSideTable) {
    CBSPLight light;
    OneGroup(light);
    CBSPLightNode *root = light.Trees[0];
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Type, 255);
    EXPECT_FLOAT_EQ(root->b, 1.0f);  // the group's normal scaled to unit length
    EXPECT_FLOAT_EQ(root->d, -2.0f);
    EXPECT_EQ(root->Front->Type, 0);
    EXPECT_EQ(root->Back->Type, 1);
    // Signed distance to y = 2: at least -1e-5 is shadowed (on the plane and
    // just behind it go Front), anything further behind is lit.
    struct Case {
        float y;
        int lit;
    } cases[] = {{3.0f, 0}, {2.0f, 0}, {2.0f - 0.5e-5f, 0}, {2.0f - 0.9e-5f, 0}, {2.0f - 2e-5f, 1}, {1.0f, 1}, {-50.0f, 1}};
    for (const Case &c : cases) {
        const CVector P = V(0.3f, c.y, -7.0f);
        EXPECT_EQ(light.Lighted(P), c.lit) << c.y;
        EXPECT_EQ(CBSPLight::RootLight(root, P), c.lit) << c.y;
        EXPECT_EQ(CBSPLight::RootShadow(root, P), 1 - c.lit) << c.y;
    }
    // A second tree that lights everything changes nothing; one that shadows
    // y <= 0 shadows those points too.
    CList<CTriangles> groups;
    CTriangles *g = AddGroup(groups, V(0, -1, 0), V(0, 0, 0), 0);
    g->Triangles.Add(Tri(V(0, 0, 0), V(1, 0, 0), V(0, 0, 1)));
    light.Add(&groups, V(0, 0, 0));
    EXPECT_EQ(light.Lighted(V(0, 1, 0)), 1);
    EXPECT_EQ(light.Lighted(V(0, -1, 0)), 0);
    EXPECT_EQ(light.Lighted(V(0, 3, 0)), 0);
}

TEST(LightTree, TriangleCutTable) {
    // Plane y = 0, front y >= -1e-5.
    struct Case {
        const char *what;
        CVector p0, p1, p2;
        int front, back;  // pieces on each side
    } cases[] = {
        {"in front", V(0, 1, 0), V(1, 1, 0), V(0, 2, 1), 1, 0},
        {"behind", V(0, -1, 0), V(1, -1, 0), V(0, -2, 1), 0, 1},
        {"within 1e-5 behind", V(0, -0.5e-5f, 0), V(1, -0.9e-5f, 0), V(0, -0.2e-5f, 1), 1, 0},
        {"touches with one corner", V(0, 0, 0), V(1, -1, 0), V(0, -1, 1), 0, 1},
        {"cut within 0.001 of a corner", V(0, 1, 0), V(1, -1000, 0), V(0, -1000, 1), 0, 1},
        {"cut through the middle, one corner ahead", V(0, 1, 0), V(1, -1, 0), V(-1, -1, 0), 1, 2},
        {"cut through the middle, two corners ahead", V(0, -1, 0), V(1, 1, 0), V(-1, 1, 0), 2, 1},
    };
    for (const Case &c : cases) {
        CTriangle T = Tri(c.p0, c.p1, c.p2);
        CList<CTriangle> front, back;
        DecoupeTRIANGLE3(-1.0f, nullptr, nullptr, &T, 0, 1, 0, 0, &front, &back);
        EXPECT_EQ(front.Length, c.front) << c.what;
        EXPECT_EQ(back.Length, c.back) << c.what;
        // Pieces keep the winding: their normals point the way T's does,
        // and their areas add up to T's.
        const CVector n = CrossProduct(T.P2 - T.P0, T.P1 - T.P0);
        double area = 0;
        for (CList<CTriangle> *l : {&front, &back})
            for (CTriangle *t = l->GetFirst(); t; t = l->GetNext()) {
                const CVector m = CrossProduct(t->P2 - t->P0, t->P1 - t->P0);
                EXPECT_GE(DotProduct(m, n), 0.0f) << c.what;
                area += m.Norme();
                EXPECT_EQ(CotePlusTriangle(t, 0, 1, 0, 0), l == &front ? 1 : 0) << c.what;
            }
        EXPECT_NEAR(area, n.Norme(), 1e-3 * n.Norme()) << c.what;
    }
}

TEST(LightTree, BruteForceAgainstOccluderTriangles) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> U(-1, 1);
    auto unit = [&]() {
        CVector v;
        do v = V(U(rng), U(rng), U(rng));
        while (v.Norme2() < 0.1f);
        v.Normalise();
        return v;
    };
    for (bool directional : {false, true}) {
        const CVector L = directional ? V(0.2f, -1.0f, 0.1f) : V(0.5f, 20.0f, -0.3f);
        CBSPLight light;
        std::vector<std::vector<CVector>> occluders;
        for (int k = 0; k < 12; k++) {
            const CVector c = V(4 * U(rng), 5 + 3 * U(rng), 4 * U(rng));
            const CVector u = unit();
            CVector v = CrossProduct(u, unit());
            v.Normalise();
            occluders.push_back(Square(c, u, v, 1.0f + 1.5f * (U(rng) + 1)));
            AddOccluder(light, occluders.back(), L, directional);
        }
        int tested = 0, shadowed = 0;
        for (int i = 0; i < 4000; i++) {
            const CVector P = V(6 * U(rng), 3 * U(rng), 6 * U(rng));
            const CVector far = directional ? P - 1000.0f * L : L;
            bool near = false, hidden = false;
            for (const auto &o : occluders) {
                near = near || (directional ? NearDaylightBoundary(P, o, L, 1e-3) : NearShadowBoundary(P, o, L, 1e-3));
                hidden = hidden || PolygonHides(P, far, o);
            }
            if (near) continue;
            tested++;
            shadowed += hidden;
            ASSERT_EQ(light.Lighted(P), hidden ? 0 : 1) << directional << " " << P.x << "," << P.y << "," << P.z;
        }
        EXPECT_GT(tested, 3000);
        EXPECT_GT(shadowed, 100);  // the occluders do hide a good part of the box
    }
}

TEST(LightTree, ConcaveOccluderSplitsGroups) {
    // An L-shaped occluder at y = 2 under a light at y = 10: the side plane
    // of the inner corner cuts other groups' triangles, so the tree has
    // real branches.
    const std::vector<CVector> poly = {V(0, 2, 0), V(2, 2, 0), V(2, 2, 1), V(1, 2, 1), V(1, 2, 2), V(0, 2, 2)};
    const std::vector<CTriangle> cap = {Tri(poly[0], poly[1], poly[2]), Tri(poly[0], poly[2], poly[3]),
                                        Tri(poly[0], poly[3], poly[4]), Tri(poly[0], poly[4], poly[5])};
    const CVector L = V(0.7f, 10, 0.6f);
    CBSPLight light;
    CList<CTriangles> groups;
    OccluderGroups(groups, poly, L, false, &cap);
    light.Add(&groups, L);
    std::vector<CBSPLightNode *> stack{light.Trees[0]};
    int splits = 0;
    while (!stack.empty()) {
        CBSPLightNode *n = stack.back();
        stack.pop_back();
        if (n->Type != 255) continue;
        splits++;
        stack.push_back(n->Front);
        stack.push_back(n->Back);
    }
    EXPECT_GT(splits, 7);  // more nodes than the seven planes: some plane was met twice
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> U(-1, 3);
    auto hides = [&](CVector P) {
        for (const CTriangle &t : cap)
            if (SegmentHitsTriangle(P, L, t.P0, t.P1, t.P2)) return true;
        return false;
    };
    int tested = 0;
    for (int i = 0; i < 3000; i++) {
        const CVector P = V(U(rng), U(rng) * 0.5f - 0.5f, U(rng));
        if (NearShadowBoundary(P, poly, L, 1e-3)) continue;
        tested++;
        ASSERT_EQ(light.Lighted(P), hides(P) ? 0 : 1) << P.x << "," << P.y << "," << P.z;
    }
    EXPECT_GT(tested, 2500);
}

TEST(LightTree, QuadSamplingTable) {
    // Shadow where x >= edge: the quad spans x from 0 to s along A-B.
    struct Case {
        float size;      // side of the square quad
        float edge;      // start of the shadow in x
        int shadowed;
    } cases[] = {
        {1.0f, 15.5f / 16.0f, 0},   // 16 x 16: the last column is at 15/16
        {1.0f, 14.5f / 16.0f, 1},
        {5.0f, 5.0f * 74.5f / 75.0f, 0},  // m = 75, n = 75
        {5.0f, 5.0f * 73.5f / 75.0f, 1},
        {0.0f, 0.0f, 1},            // zero size: every sample is A, on the plane
        {0.0f, 0.5f, 0},
    };
    for (const Case &c : cases) {
        CBSPLightNode *root = Split(1, 0, 0, -c.edge, Leaf(0), Leaf(1));
        const float s = c.size;
        EXPECT_EQ(CBSPLight::RootShadowedQuad(root, V(0, 0, 0), V(s, 0, 0), V(s, s, 0), V(0, s, 0)), c.shadowed)
            << s << " " << c.edge;
        CBSPLight::FreeNode(root);
    }
    // Rows run from A-D too: shadow at y >= 15.5 / 16 is never reached.
    CBSPLightNode *root = Split(0, 1, 0, -15.5f / 16.0f, Leaf(0), Leaf(1));
    EXPECT_EQ(CBSPLight::RootShadowedQuad(root, V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0)), 0);
    CBSPLight::FreeNode(root);
}

TEST(LightTree, EdgeSamplingOfMeshes) {
    // Shadow where x >= 0.05; edge from Pa (x = len) to Pb (x = 0), sampled
    // from Pb: an edge shorter than 1/8 is sampled at Pb alone.
    CBSPLightNode *root = Split(1, 0, 0, -0.05f, Leaf(0), Leaf(1));
    struct Case {
        float len;
        int shadowed;
    } cases[] = {{0.1f, 0}, {0.124f, 0}, {0.2f, 1}, {1.0f, 1}};
    for (const Case &c : cases) {
        CObject3D mesh;
        mesh.Init(2, 0);
        mesh.Vertices[0].Stok.Init(c.len, 0, 0);
        mesh.Vertices[1].Stok.Init(0, 0, 0);
        mesh.Edges = new EdgeListD;
        mesh.Edges->Init(1);
        mesh.Edges->AddEdge0(0, 1, 0);
        EXPECT_EQ(CBSPLight::ObjectInShadow(root, &mesh), c.shadowed) << c.len;
        EXPECT_EQ(CBSPLight::ObjectInShadow(nullptr, &mesh), 1);
        mesh.Coo.Init(-10, 0, 0);  // placed away from the shadow
        EXPECT_EQ(CBSPLight::ObjectInShadow(root, &mesh), 0);
        mesh.Free();
    }
    CObject3D bare;
    EXPECT_EQ(CBSPLight::ObjectInShadow(root, &bare), 0);  // no edge table
    CBSPLight::FreeNode(root);

    // A long edge is sampled every 1/8 along its whole length: a shadow
    // slab 0.1 wide half way along an edge of 200,000 is met.
    CBSPLightNode *slab = Split(1, 0, 0, -100000.05f, Split(-1, 0, 0, 100000.15f, Leaf(0), Leaf(1)), Leaf(1));
    CObject3D edge;
    edge.Init(2, 0);
    edge.Vertices[0].Stok.Init(200000.0f, 0, 0);
    edge.Vertices[1].Stok.Init(0, 0, 0);
    edge.Edges = new EdgeListD;
    edge.Edges->Init(1);
    edge.Edges->AddEdge0(0, 1, 0);
    EXPECT_EQ(CBSPLight::ObjectInShadow(slab, &edge), 1);
    edge.Free();
    CBSPLight::FreeNode(slab);
}

TEST(LightTree, SegmentAndCapFreeQueries) {
    const CVector L = V(0, 10, 0);
    CBSPLight light;
    AddOccluder(light, Square(V(0, 5, 0), V(1, 0, 0), V(0, 0, 1), 2), L);
    CBSPLightNode *root = light.Trees[0];
    // A segment under the occluder crossing the shadow, one beside it, and
    // one whose both ends are lit but which crosses the shadow.
    EXPECT_EQ(__RootShadow(root, V(0, 0, 0), V(0, 1, 0)), 1);
    EXPECT_EQ(__RootShadow(root, V(5, 0, 0), V(5, 1, 0)), 0);
    EXPECT_EQ(__RootShadow(root, V(-5, 0, 0), V(5, 0, 0)), 1);
    EXPECT_EQ(__RootShadow(root, V(-5, 0, 3), V(5, 0, 3)), 0);
    // Ignoring the cap, a point above the occluder counts as lit, and so
    // does one in the shadow (the cap's far side leads to a lit leaf).
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(root, V(0, 7, 0)), 1);
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(root, V(0, 0, 0)), 1);
    EXPECT_EQ(CBSPLight::RootLight(root, V(0, 0, 0)), 0);
    // Flags other than 0 and 1 answer 0; a chain of side planes (flag 1)
    // ending in a shadowed leaf shadows.
    // The shadowed-face query answers 1 whatever it is given.
    CShortFace face{};
    EXPECT_EQ(light.RootShadowedFace(root, &face), 1);
    EXPECT_EQ(light.RootShadowedFace(nullptr, nullptr), 1);
    CBSPLightNode *odd = Split(1, 0, 0, 0, Leaf(1), Leaf(1), 7);
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(odd, V(1, 0, 0)), 0);
    CBSPLight::FreeNode(odd);
    CBSPLightNode *sides = Chain(3, 1);
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(sides, V(5, 0, 0)), 0);
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(sides, V(1.5f, 0, 0)), 1);
    CBSPLight::FreeNode(sides);
    // A cap chain deeper than the query's own stack room.
    CBSPLightNode *caps = Chain(2000, 0);
    EXPECT_EQ(CBSPLight::RootExtShadowVolume(caps, V(5000, 0, 0)), 1);
    EXPECT_EQ(__RootShadow(caps, V(-1, 0, 0), V(5000, 0, 0)), 1);
    EXPECT_EQ(__RootShadow(caps, V(-2, 0, 0), V(-1, 0, 0)), 0);
    CBSPLight::FreeNode(caps);
}

TEST(LightTree, TestSurfaceTable) {
    CList<CTriangles> groups;
    CTriangles *A = AddGroup(groups, V(0, 2, 0), V(0, 1, 0), 0);  // y >= 1 in front
    CTriangles *above = AddGroup(groups, V(0, 1, 0), V(0, 0, 0), 0);
    above->Triangles.Add(Tri(V(0, 1, 0), V(1, 2, 0), V(0, 3, 1)));
    CTriangles *below = AddGroup(groups, V(0, 1, 0), V(0, 0, 0), 0);
    below->Triangles.Add(Tri(V(0, 0, 0), V(1, 0, 0), V(0, 0.5f, 1)));
    CTriangles *across = AddGroup(groups, V(0, 1, 0), V(0, 0, 0), 0);
    across->Triangles.Add(Tri(V(0, 0, 0), V(1, 2, 0), V(0, 2, 1)));
    CTriangles *empty = AddGroup(groups, V(0, 1, 0), V(0, 0, 0), 0);
    CTriangles *flagged = AddGroup(groups, V(0, 1, 0), V(0, 0, 0), 1);
    flagged->Triangles.Add(Tri(V(0, 5, 0), V(1, 5, 0), V(0, 5, 1)));
    EXPECT_EQ(TestSurface(A, above), 1);
    EXPECT_EQ(TestSurface(A, below), 2);
    EXPECT_EQ(TestSurface(A, across), 3);
    EXPECT_EQ(TestSurface(A, empty), 2);
    EXPECT_EQ(TestSurface(A, flagged), 2);
    EXPECT_EQ(across->Triangles.Current2, nullptr);
}

TEST(LightTree, StoredFormRoundTrip) {
    const CVector L = V(0, 10, 0);
    CBSPLight light;
    OneGroup(light);
    CList<CTriangles> none;
    light.Add(&none, L);
    AddOccluder(light, Square(V(0, 5, 0), V(1, 0, 0), V(0, 0, 1), 2), L);  // 5 splits, 6 leaves
    ASSERT_EQ(light.Trees.Length, 3);
    CDataContainer c;
    ASSERT_TRUE(light.SaveBsp(&c));
    // Count, then per tree its count and records: 22 bytes a split, 6 a leaf.
    EXPECT_EQ(c.getLength(), 2u + (2 + 22 + 2 * 6) + 2 + (2 + 5 * 22 + 6 * 6));
    const std::vector<char> bytes = Bytes(c);
    EXPECT_EQ((uint8_t)bytes[0], 3);
    EXPECT_EQ((uint8_t)bytes[4], 255);  // the first record is the root split
    EXPECT_EQ(light.Trees[2]->Index, 0);
    EXPECT_EQ(light.Trees[2]->Back->Index, 10);  // preorder: the front chain first
    EXPECT_EQ(light.NodeCount, 11);              // the last tree's nodes

    CBSPLight back;
    ASSERT_TRUE(Load(back, bytes));
    ASSERT_EQ(back.Trees.Length, 2);  // the null tree is not stored
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> U(-4, 8);
    for (int i = 0; i < 2000; i++) {
        const CVector P = V(U(rng), U(rng), U(rng));
        ASSERT_EQ(back.Lighted(P), light.Lighted(P));
    }
    // Loading appends to the trees already there; saving again is stable.
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_EQ(back.Trees.Length, 4);
    CDataContainer again;
    ASSERT_TRUE(back.SaveBsp(&again));
    CBSPLight twice;
    ASSERT_TRUE(Load(twice, Bytes(again)));
    CDataContainer third;
    ASSERT_TRUE(twice.SaveBsp(&third));
    EXPECT_EQ(Bytes(third), Bytes(again));
    // getNode finds by preorder number.
    CBSPLightNode *found = nullptr;
    CBSPLight::getNode(light.Trees[2], 10, &found);
    EXPECT_EQ(found, light.Trees[2]->Back);
    found = nullptr;
    CBSPLight::getNode(light.Trees[2], 11, &found);
    EXPECT_EQ(found, nullptr);
}

TEST(LightTree, StoredFormRefusesDamage) {
    // One valid tree: split (front 1, back 2), leaf 0, leaf 1.
    auto form = [](int count, std::vector<int> rec) {
        std::vector<char> b;
        auto word = [&b](int v) {
            b.push_back((char)(v & 255));
            b.push_back((char)((v >> 8) & 255));
        };
        word(1);
        word(count);
        for (size_t i = 0; i < rec.size(); i += 4) {
            b.push_back((char)rec[i]);
            b.push_back((char)rec[i + 1]);
            word(rec[i + 2]);
            word(rec[i + 3]);
            if (rec[i + 2] != 0xFFFF || rec[i + 3] != 0xFFFF) {
                const float plane[4] = {0, 1, 0, -2};
                const char *p = (const char *)plane;
                b.insert(b.end(), p, p + 16);
            }
        }
        return b;
    };
    const int X = 0xFFFF;
    const std::vector<char> good = form(3, {255, 0, 1, 2, 0, 0, X, X, 1, 0, X, X});
    struct Case {
        const char *what;
        std::vector<char> bytes;
    } cases[] = {
        {"count above the records", form(5, {255, 0, 1, 2, 0, 0, X, X, 1, 0, X, X})},
        {"count over 30,000", form(30001, {255, 0, 1, 2, 0, 0, X, X, 1, 0, X, X})},
        {"child loop to the parent", form(3, {255, 0, 0, 2, 0, 0, X, X, 1, 0, X, X})},
        {"child back to the root", form(3, {255, 0, 1, 2, 255, 0, 0, 2, 1, 0, X, X})},
        {"child at the count", form(3, {255, 0, 1, 3, 0, 0, X, X, 1, 0, X, X})},
        {"child reached twice", form(3, {255, 0, 1, 1, 0, 0, X, X, 1, 0, X, X})},
        {"split without a back", form(2, {255, 0, 1, X, 0, 0, X, X})},
        {"split without children", form(1, {255, 0, X, X})},
        {"empty", {}},
        {"one byte", {1}},
    };
    for (const Case &c : cases) {
        CBSPLight light;
        OneGroup(light);
        CBSPLightNode *before = light.Trees[0];
        EXPECT_FALSE(Load(light, c.bytes)) << c.what;
        ASSERT_EQ(light.Trees.Length, 1) << c.what;
        EXPECT_EQ(light.Trees[0], before);
        EXPECT_EQ(light.Lighted(V(0, 3, 0)), 0) << c.what;
    }
    // Every truncation of a valid form of two trees is refused whole.
    CBSPLight two;
    OneGroup(two);
    AddOccluder(two, Square(V(0, 5, 0), V(1, 0, 0), V(0, 0, 1), 2), V(0, 10, 0));
    CDataContainer c;
    ASSERT_TRUE(two.SaveBsp(&c));
    const std::vector<char> full = Bytes(c);
    for (size_t n = 0; n < full.size(); n++) {
        CBSPLight light;
        EXPECT_FALSE(Load(light, std::vector<char>(full.begin(), full.begin() + (long)n))) << n;
        EXPECT_EQ(light.Trees.Length, 0) << n;
    }
    // Records that can be walked are read as they are given: children
    // numbered before their parent, records the root does not reach, a
    // leaf with children (the walk stops at the leaf), a leaf of another
    // type (not lit).
    struct Read {
        const char *what;
        std::vector<char> bytes;
        int above, below;  // Lighted at y = 3 and y = 1
    } reads[] = {
        {"valid", good, 0, 1},
        {"child before its parent", form(5, {255, 0, 3, 4, 0, 0, X, X, 1, 0, X, X, 255, 0, 1, 2, 1, 0, X, X}), 0, 1},
        {"node never reached", form(5, {255, 0, 1, 2, 0, 0, X, X, 1, 0, X, X, 0, 0, X, X, 0, 0, X, X}), 0, 1},
        {"leaf with children", form(3, {0, 0, 1, 2, 0, 0, X, X, 1, 0, X, X}), 0, 0},
        {"unknown leaf type", form(3, {255, 0, 1, 2, 9, 0, X, X, 1, 0, X, X}), 0, 1},
    };
    for (const Read &r : reads) {
        CBSPLight ok;
        EXPECT_TRUE(Load(ok, r.bytes)) << r.what;
        ASSERT_EQ(ok.Trees.Length, 1) << r.what;
        EXPECT_EQ(ok.Lighted(V(0, 3, 0)), r.above) << r.what;
        EXPECT_EQ(ok.Lighted(V(0, 1, 0)), r.below) << r.what;
        ok.Free();
    }
}

TEST(LightTree, DeepTreesStoredWithinTheLimit) {
    // 14,999 splits and 15,000 leaves: 29,999 nodes, stored and read back;
    // one split more is over 30,000 nodes and is neither written nor read.
    CBSPLight light;
    light.Trees.Add(Chain(14999));
    EXPECT_EQ(light.Lighted(V(14998.5f, 0, 0)), 0);
    EXPECT_EQ(light.Lighted(V(14997.5f, 0, 0)), 1);
    CDataContainer c;
    ASSERT_TRUE(light.SaveBsp(&c));
    std::vector<char> bytes = Bytes(c);
    CBSPLight back;
    ASSERT_TRUE(Load(back, bytes));
    EXPECT_EQ(back.Lighted(V(14998.5f, 0, 0)), 0);
    EXPECT_EQ(back.Lighted(V(14997.5f, 0, 0)), 1);

    CBSPLight big;
    big.Trees.Add(Chain(15000));
    CDataContainer refused;
    EXPECT_FALSE(big.SaveBsp(&refused));
    EXPECT_EQ(refused.getLength(), 0u);
    // The same count forged into a stored form.
    bytes[2] = (char)(30001 & 255);
    bytes[3] = (char)(30001 >> 8);
    CBSPLight forged;
    EXPECT_FALSE(Load(forged, bytes));
}

TEST(LightTree, ShellsShareTheOwnersTrees) {
    const CVector L = V(0, 10, 0);
    CBSPLight owner;
    AddOccluder(owner, Square(V(0, 5, 0), V(1, 0, 0), V(0, 0, 1), 2), L);
    OneGroup(owner);
    CBSPLight shell;
    shell.Duplicate(&owner);
    EXPECT_EQ(shell.NotOwner, 1);
    ASSERT_EQ(shell.Trees.Length, 2);
    EXPECT_EQ(shell.Trees[0], owner.Trees[0]);
    EXPECT_EQ(shell.Lighted(V(0, 0, 0)), 0);
    EXPECT_EQ(shell.Lighted(V(5, 0, 0)), 1);
    shell.Free();
    EXPECT_EQ(shell.NotOwner, 0);
    EXPECT_EQ(shell.Trees.Length, 0);
    EXPECT_EQ(owner.Lighted(V(0, 0, 0)), 0);  // the owner's nodes are intact
    EXPECT_EQ(owner.Lighted(V(0, 3, 5)), 0);
    EXPECT_EQ(owner.Lighted(V(5, 0, 0)), 1);
    // A shell made again, deleted without Free, leaves the owner alone too.
    CBSPLight *again = new CBSPLight;
    again->Duplicate(&owner);
    delete again;
    EXPECT_EQ(owner.Lighted(V(0, 0, 0)), 0);
    shell.Duplicate(nullptr);  // nothing
    EXPECT_EQ(shell.Trees.Length, 0);
    owner.Free();
    EXPECT_EQ(owner.Trees.Length, 0);
    EXPECT_EQ(owner.Lighted(V(0, 0, 0)), 1);
    OneGroup(owner);  // an emptied owner takes new trees
    EXPECT_EQ(owner.Lighted(V(0, 3, 0)), 0);
    // An owner made a shell of another releases no node of its own: a shell
    // that still read them finds them whole.
    CBSPLight other, reader;
    AddOccluder(other, Square(V(0, 5, 0), V(1, 0, 0), V(0, 0, 1), 2), L);
    reader.Duplicate(&owner);
    std::vector<CBSPLightNode *> own;
    for (CBSPLightNode **t = owner.Trees.GetFirst(); t; t = owner.Trees.GetNext()) own.push_back(*t);
    owner.Duplicate(&other);
    EXPECT_EQ(owner.NotOwner, 1);
    EXPECT_EQ(reader.Lighted(V(0, 3, 0)), 0);
    EXPECT_EQ(reader.Lighted(V(5, 0, 0)), 1);
    reader.Free();
    owner.Free();
    for (CBSPLightNode *n : own) CBSPLight::FreeNode(n);
    other.Free();
}

TEST(LightTreeThreads, ShellsQueriedTogether) {
    const CVector L = V(0, 30, 0);
    CBSPLight owner;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> U(-1, 1);
    for (int k = 0; k < 20; k++)
        AddOccluder(owner, Square(V(6 * U(rng), 10 + 4 * U(rng), 6 * U(rng)), V(1, 0, 0), V(0, 0, 1), 2), L);
    std::vector<CVector> points;
    std::vector<int> expected;
    for (int i = 0; i < 1500; i++) {
        points.push_back(V(8 * U(rng), 2 * U(rng), 8 * U(rng)));
        expected.push_back(owner.Lighted(points.back()));
    }
    const int kThreads = 8;
    CBSPLight shells[kThreads];
    for (CBSPLight &s : shells) s.Duplicate(&owner);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t]() {
            for (int round = 0; round < 3; round++)
                for (size_t i = 0; i < points.size(); i++)
                    if (shells[t].Lighted(points[(i + (size_t)t * 97) % points.size()]) !=
                        expected[(i + (size_t)t * 97) % points.size()])
                        mismatches++;
        });
    for (std::thread &th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
