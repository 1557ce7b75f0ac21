// The axis-aligned face tree: builds (depths, flat meshes, crossing and
// in-plane faces), the sphere queries against a brute-force search under
// rigid placements, slot lists, the five-point query and the release.
#include "spatial/bsp_ortho.h"

#include "mesh/object3d.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

std::vector<int> Items(const CList<int> *l) {
    std::vector<int> v;
    if (l)
        for (const CElement<int> *e = l->First; e; e = e->next) v.push_back(e->data);
    return v;
}

// Closest point of triangle abc to p (Ericson, Real-Time Collision Detection).
CVector Closest(const CVector &p, const CVector &a, const CVector &b, const CVector &c) {
    const CVector ab = b - a, ac = c - a, ap = p - a;
    const float d1 = ab | ap, d2 = ac | ap;
    if (d1 <= 0 && d2 <= 0) return a;
    const CVector bp = p - b;
    const float d3 = ab | bp, d4 = ac | bp;
    if (d3 >= 0 && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const CVector cp = p - c;
    const float d5 = ab | cp, d6 = ac | cp;
    if (d6 >= 0 && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// A soup of n random triangles of sizes up to `size` in a box of side `box`.
void RandomSoup(CObject3D &o, int n, float box, float size, std::mt19937 &rng) {
    std::uniform_real_distribution<float> pos(-box / 2, box / 2), off(-size, size);
    meshfix::Begin(o, 3 * n, n);
    for (int f = 0; f < n; f++) {
        const CVector c = MakeVector(pos(rng), pos(rng), pos(rng));
        for (int k = 0; k < 3; k++) {
            o.Vertices[3 * f + k].Stok = c + MakeVector(off(rng), off(rng), off(rng));
        }
        o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    meshfix::End(o);
}

CMatrix RandomPlacement(std::mt19937 &rng) {
    std::uniform_real_distribution<float> ang(-180, 180), mv(-20, 20);
    CMatrix m;
    m.Id();
    m.RotationDegre(ang(rng), ang(rng), ang(rng));
    m.Translation(mv(rng), mv(rng), mv(rng));
    return m;
}

struct Restore {
    float dim = DIM_ORTHOBSP;
    int twoD = BUILD_ORHOBSP_2D;
    ~Restore() {
        DIM_ORTHOBSP = dim;
        BUILD_ORHOBSP_2D = twoD;
    }
};

}  // namespace

// Every face within the query sphere is returned, each once, for random
// meshes under random rigid placements, in 3D and 2D builds at several
// depths and split limits.
TEST(FaceTree, SphereQueryFindsEveryFaceWithinOnce) {
    Restore keep;
    std::mt19937 rng(30);
    struct Case {
        int faces, depth, twoD;
        float dim;
    } cases[] = {{200, 1, 0, 0.5f}, {400, 4, 0, 0.5f}, {400, 8, 0, 0.1f}, {300, 6, 1, 0.2f}, {50, 12, 0, 0.05f}};
    for (const Case &c : cases) {
        CObject3D o;
        RandomSoup(o, c.faces, 10.0f, 0.8f, rng);
        DIM_ORTHOBSP = c.dim;
        BUILD_ORHOBSP_2D = c.twoD;
        CBSPOrtho tree;
        tree.Build(c.depth, &o);
        ASSERT_NE(tree.Root, nullptr);
        for (int q = 0; q < 40; q++) {
            const CMatrix place = RandomPlacement(rng);
            std::uniform_real_distribution<float> pos(-6, 6), rad(0.05f, 3.0f);
            const CVector local = MakeVector(pos(rng), pos(rng), pos(rng));
            const float r = rad(rng);
            const CVector world = local * place;
            const std::vector<int> got = Items(tree.GetFaceList(world, r, place, q % 64));
            const std::set<int> uniq(got.begin(), got.end());
            EXPECT_EQ(uniq.size(), got.size()) << "a face listed twice";
            for (int f = 0; f < o.nFaces; f++) {
                const CFace &F = o.Faces[f];
                const CVector p = Closest(local, F.p0->Stok, F.p1->Stok, F.p2->Stok);
                // A margin for the placement's rounding.
                if ((p - local).Norme() < r - 1e-3f) {
                    EXPECT_TRUE(uniq.count(f)) << "face " << f << " depth " << c.depth << " query " << q;
                }
            }
        }
        tree.Free();
        o.Free();
    }
}

TEST(FaceTree, DepthZeroAndSingleFaceGiveOneLeaf) {
    std::mt19937 rng(1);
    CObject3D o;
    RandomSoup(o, 20, 10.0f, 0.5f, rng);
    CBSPOrtho tree;
    tree.Build(0, &o);
    ASSERT_NE(tree.Root, nullptr);
    EXPECT_EQ(tree.Root->Type, 2);
    EXPECT_EQ(tree.Root->FaceList->Length, 20);
    tree.Free();
    o.Free();

    CObject3D one;
    meshfix::Triangle(one, MakeVector(-5, 0, 0), MakeVector(0, 5, 0), MakeVector(5, 0, 0));
    tree.Build(8, &one);
    ASSERT_NE(tree.Root, nullptr);
    EXPECT_EQ(tree.Root->Type, 2);
    EXPECT_EQ(Items(tree.Root->FaceList), std::vector<int>{0});
    tree.Free();
    tree.Free();  // a second Free is harmless
    EXPECT_EQ(tree.Root, nullptr);
    one.Free();

    CObject3D empty;
    tree.Build(4, &empty);
    EXPECT_EQ(tree.Root, nullptr);
    CMatrix id;
    id.Id();
    EXPECT_EQ(tree.GetFaceList(MakeVector(0, 0, 0), 100.0f, id)->Length, 0);
}

TEST(FaceTree, SmallMeshWithinTheLimitIsOneLeaf) {
    CObject3D o;
    meshfix::Grid(o, 2, 2);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok *= 0.2f;  // 0.4 wide: half-extents 0.2
    CBSPOrtho tree;
    tree.Build(6, &o);
    ASSERT_NE(tree.Root, nullptr);
    EXPECT_EQ(tree.Root->Type, 2);
    EXPECT_EQ(tree.Root->FaceList->Length, o.nFaces);
    tree.Free();
    o.Free();
}

// A flat mesh in the xz plane, built in 3D: x split at the root, the y turn
// passes to z one level down.
TEST(FaceTree, FlatMeshSkipsTheYAxis) {
    CObject3D o;
    meshfix::Grid(o, 4, 4);
    CBSPOrtho tree;
    tree.Build(3, &o);
    CBSPOrthoNode *r = tree.Root;
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Type, 1);
    EXPECT_EQ(r->Plane.a, 1.0f);
    EXPECT_FLOAT_EQ(r->Plane.d, -2.0f);
    for (CBSPOrthoNode *child : {r->Front, r->Back}) {
        ASSERT_EQ(child->Type, 1);
        EXPECT_EQ(child->Plane.c, 1.0f);
        EXPECT_EQ(child->Front->Type, 2);  // depth used up
    }
    // The same mesh in 2D alternates x and z directly.
    Restore keep;
    BUILD_ORHOBSP_2D = 1;
    CBSPOrtho flat;
    flat.Build(2, &o);
    ASSERT_EQ(flat.Root->Type, 1);
    EXPECT_EQ(flat.Root->Plane.a, 1.0f);
    ASSERT_EQ(flat.Root->Front->Type, 1);
    EXPECT_EQ(flat.Root->Front->Plane.c, 1.0f);
    tree.Free();
    flat.Free();
    o.Free();
}

// Crossing faces go to both sides, in-plane faces to the back only, and a
// query reaching both leaves reports a crossing face once; a sphere exactly
// radius away from the plane visits both sides.
TEST(FaceTree, CrossingInPlaneFacesAndExactRadius) {
    CObject3D o;
    meshfix::Begin(o, 12, 4);
    // face 0: x in [1, 3] (front); face 1: x in [-3, -1] (back);
    // face 2: crosses x = 0; face 3: lies in the plane x = 0.
    const float p[12][3] = {{1, 0, 0}, {3, 0, 0}, {2, 1, 0},     {-3, 0, 0}, {-1, 0, 0}, {-2, 1, 0},
                            {-1, 3, 0}, {1, 3, 0}, {0, 4, 0},    {0, -3, 0}, {0, -3, 1}, {0, -4, 0}};
    for (int i = 0; i < 12; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    for (int f = 0; f < 4; f++) o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    meshfix::End(o);
    CBSPOrtho tree;
    tree.Build(1, &o);
    ASSERT_EQ(tree.Root->Type, 1);
    ASSERT_EQ(tree.Root->Plane.a, 1.0f);
    const float cx = -tree.Root->Plane.d;
    // Corners sum to 0 in x: the plane is x = 0.
    EXPECT_NEAR(cx, 0.0f, 1e-6f);
    EXPECT_EQ(Items(tree.Root->Front->FaceList), (std::vector<int>{0, 2}));
    EXPECT_EQ(Items(tree.Root->Back->FaceList), (std::vector<int>{1, 2, 3}));

    CMatrix id;
    id.Id();
    EXPECT_EQ(Items(tree.GetFaceList(MakeVector(0, 3.5f, 0), 0.5f, id)), (std::vector<int>{0, 2, 1, 3}));
    // Centre 2 in front of the plane, radius 2: both sides.
    EXPECT_EQ(Items(tree.GetFaceList(MakeVector(2, 0, 0), 2.0f, id)), (std::vector<int>{0, 2, 1, 3}));
    // A hair beyond: front only.
    EXPECT_EQ(Items(tree.GetFaceList(MakeVector(2.01f, 0, 0), 2.0f, id)), (std::vector<int>{0, 2}));
    tree.clean();  // nothing to clean on a face tree
    tree.Free();
    o.Free();
}

// The walks called on their own continue the list they write to: what it
// holds stays (repeats and all) and only faces it lacks are appended, from
// the node given (a null node adds nothing); the slot form writes its slot
// only, the plain and five-point forms the shared list.
TEST(FaceTree, WalksFromANodeContinueTheirList) {
    CObject3D o;
    meshfix::Begin(o, 12, 4);
    const float p[12][3] = {{1, 0, 0}, {3, 0, 0}, {2, 1, 0},     {-3, 0, 0}, {-1, 0, 0}, {-2, 1, 0},
                            {-1, 3, 0}, {1, 3, 0}, {0, 4, 0},    {0, -3, 0}, {0, -3, 1}, {0, -4, 0}};
    for (int i = 0; i < 12; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    for (int f = 0; f < 4; f++) o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    meshfix::End(o);
    CBSPOrtho tree;
    tree.Build(1, &o);
    ASSERT_EQ(tree.Root->Type, 1);
    ASSERT_EQ(Items(tree.Root->Front->FaceList), (std::vector<int>{0, 2}));
    ASSERT_EQ(Items(tree.Root->Back->FaceList), (std::vector<int>{1, 2, 3}));

    enum Walk { Sphere, SlotSphere, FiveDots };
    enum From { Root, Back, None };
    struct Case {
        Walk walk;
        From from;
        std::vector<int> before;
        CVector centre;
        float radius;
        std::vector<int> after;
    } cases[] = {
        {Sphere, Root, {}, MakeVector(0, 3.5f, 0), 0.5f, {0, 2, 1, 3}},
        {Sphere, Root, {2}, MakeVector(2.01f, 0, 0), 2.0f, {2, 0}},
        {Sphere, Root, {7, 7, 1}, MakeVector(-3, 0, 0), 0.5f, {7, 7, 1, 2, 3}},
        {Sphere, Root, {3, 0, 2}, MakeVector(5, 0, 0), 0.5f, {3, 0, 2}},
        {Sphere, Back, {0}, MakeVector(50, 0, 0), 0.5f, {0, 1, 2, 3}},
        {Sphere, None, {4, 4}, MakeVector(0, 0, 0), 100.0f, {4, 4}},
        {SlotSphere, Root, {}, MakeVector(-2.01f, 0, 0), 2.0f, {1, 2, 3}},
        {SlotSphere, Root, {3, 3}, MakeVector(0, 0, 0), 1.0f, {3, 3, 0, 2, 1}},
        {SlotSphere, None, {9}, MakeVector(0, 0, 0), 1.0f, {9}},
        // Five points: a pyramid in front from an apex on the plane.
        {FiveDots, Root, {}, MakeVector(0, 0.5f, 0), 4.0f, {0, 2}},
        {FiveDots, Root, {1, 1}, MakeVector(0, 0.5f, 0), 4.0f, {1, 1, 0, 2}},
        // Across the plane from a point in front.
        {FiveDots, Root, {3}, MakeVector(2, 0.5f, 0), -4.0f, {3, 0, 2, 1}},
        {FiveDots, Back, {2}, MakeVector(0, 0.5f, 0), 4.0f, {2, 1, 3}},
        {FiveDots, None, {5}, MakeVector(0, 0.5f, 0), 4.0f, {5}},
    };
    const int slot = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "walk " << c.walk << " from " << c.from << " radius " << c.radius);
        CList<int> *&target = c.walk == SlotSphere ? tree.Results[slot] : tree.Result;
        CList<int> *&other = c.walk == SlotSphere ? tree.Result : tree.Results[slot];
        delete target;
        target = new CList<int>();
        for (int f : c.before) target->Add(f);
        delete other;
        other = new CList<int>();
        other->Add(42);
        CBSPOrthoNode *node = c.from == Root ? tree.Root : c.from == Back ? tree.Root->Back : nullptr;
        if (c.walk == Sphere) tree.RecursGetFaceList(node, c.centre, c.radius);
        if (c.walk == SlotSphere) tree.RecursGetFaceList(node, c.centre, c.radius, slot);
        if (c.walk == FiveDots) {
            // Apex at the centre, base square at x = radius.
            const float x = c.radius;
            CVector pts[5] = {c.centre, MakeVector(x, -1, -1), MakeVector(x, 2, -1), MakeVector(x, 2, 1),
                              MakeVector(x, -1, 1)};
            tree.RecursFrustumGetFaceList(node, pts);
        }
        EXPECT_EQ(Items(target), c.after);
        EXPECT_EQ(Items(other), std::vector<int>{42});
    }
    // The shared list absent: the walk makes one.
    delete tree.Result;
    tree.Result = nullptr;
    tree.RecursGetFaceList(tree.Root, MakeVector(2.01f, 0, 0), 2.0f);
    EXPECT_EQ(Items(tree.Result), (std::vector<int>{0, 2}));
    tree.Free();
    o.Free();
}

// Faces that all cross the x plane: no node for x, the y axis one level
// down.
TEST(FaceTree, AllCrossingFacesTryTheNextAxis) {
    CObject3D o;
    meshfix::Begin(o, 6, 2);
    const float p[6][3] = {{-2, 1, 0}, {2, 1, 0}, {0, 3, 0}, {-2, -3, 0}, {2, -3, 0}, {0, -1, 0}};
    for (int i = 0; i < 6; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(3, 4, 5);
    meshfix::End(o);
    CBSPOrtho tree;
    tree.Build(2, &o);
    ASSERT_EQ(tree.Root->Type, 1);
    EXPECT_EQ(tree.Root->Plane.b, 1.0f);
    // The y split spent the remaining level: both sides are leaves.
    EXPECT_EQ(tree.Root->Front->Type, 2);
    EXPECT_EQ(Items(tree.Root->Front->FaceList), std::vector<int>{0});
    EXPECT_EQ(Items(tree.Root->Back->FaceList), std::vector<int>{1});
    tree.Free();
    o.Free();
}

TEST(FaceTree, SlotListsAreIndependent) {
    std::mt19937 rng(7);
    CObject3D o;
    RandomSoup(o, 300, 10.0f, 0.5f, rng);
    CBSPOrtho tree;
    tree.Build(6, &o);
    CMatrix id;
    id.Id();
    const std::vector<int> a = Items(tree.GetFaceList(MakeVector(-3, 0, 0), 1.5f, id, 3));
    const std::vector<int> b = Items(tree.GetFaceList(MakeVector(3, 0, 0), 1.5f, id, 4));
    EXPECT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(Items(tree.Results[3]), a);
    // A second query on slot 3 replaces its list; slot 4 keeps its own.
    const std::vector<int> c = Items(tree.GetFaceList(MakeVector(0, 3, 0), 0.7f, id, 3));
    EXPECT_EQ(Items(tree.Results[3]), c);
    EXPECT_EQ(Items(tree.Results[4]), b);
    // The plain query's list is apart from the slots.
    tree.GetFaceList(MakeVector(0, 0, 0), 100.0f, id);
    EXPECT_EQ(tree.Result->Length, o.nFaces);
    EXPECT_EQ(Items(tree.Results[4]), b);
    tree.Free();
    o.Free();
}

// The in-place slot query lists what the list form lists, in its order,
// for a placed mesh, and leaves the slot's list as it was.
TEST(FaceTree, SlotFacesInPlaceMatchTheSlotList) {
    std::mt19937 rng(11);
    CObject3D o;
    RandomSoup(o, 400, 10.0f, 0.5f, rng);
    CBSPOrtho tree;
    tree.Build(5, &o);
    CMatrix placement;
    placement.Id();
    placement.RotationDegre(0.0f, 30.0f, 0.0f);
    placement.Translation(MakeVector(2.0f, -1.0f, 0.5f));
    std::uniform_real_distribution<float> at(-8.0f, 8.0f), size(0.2f, 4.0f);
    const int slot = 6;
    for (int q = 0; q < 40; q++) {
        const CVector c = MakeVector(at(rng), at(rng), at(rng));
        const float r = size(rng);
        const std::vector<int> listed = Items(tree.GetFaceList(c, r, placement, slot));
        const std::vector<int> *inPlace = tree.SlotFaces(c, r, placement, slot);
        ASSERT_NE(inPlace, nullptr);
        EXPECT_EQ(*inPlace, listed) << "query " << q;
        EXPECT_EQ(Items(tree.Results[slot]), listed) << "query " << q << ": the slot's list is kept";
    }
    EXPECT_EQ(tree.SlotFaces(MakeVector(0, 0, 0), 1.0f, placement, BSPORTHO_SLOTS), nullptr);
    EXPECT_EQ(tree.SlotFaces(MakeVector(0, 0, 0), 1.0f, placement, -1), nullptr);
    tree.Free();
    o.Free();
}

// 64 slot queries from 32 threads at once give what one thread gives.
TEST(FaceTreeThreads, SlotQueriesFromManyThreads) {
    std::mt19937 rng(64);
    CObject3D o;
    RandomSoup(o, 2000, 20.0f, 0.6f, rng);
    CBSPOrtho tree;
    tree.Build(6, &o);
    CMatrix place = RandomPlacement(rng);
    std::vector<CVector> centres;
    std::uniform_real_distribution<float> pos(-10, 10);
    for (int i = 0; i < 64 * 8; i++) centres.push_back(MakeVector(pos(rng), pos(rng), pos(rng)) * place);
    std::vector<std::vector<int>> expect(centres.size());
    for (size_t i = 0; i < centres.size(); i++) expect[i] = Items(tree.GetFaceList(centres[i], 2.0f, place, 0));
    std::vector<std::vector<int>> got(centres.size());
    std::vector<std::thread> workers;
    for (int t = 0; t < 32; t++)
        workers.emplace_back([&, t] {
            for (int slot = 2 * t; slot < 2 * t + 2; slot++)
                for (size_t i = (size_t)slot; i < centres.size(); i += 64)
                    got[i] = Items(tree.GetFaceList(centres[i], 2.0f, place, slot));
        });
    for (std::thread &w : workers) w.join();
    for (size_t i = 0; i < centres.size(); i++) EXPECT_EQ(got[i], expect[i]) << i;
    tree.Free();
    o.Free();
}

// The five-point query: a pyramid whose apex lies exactly on the root's
// split plane, with the rest of it in front, reaches the faces in front.
TEST(FaceTree, FrustumWithApexOnThePlane) {
    CObject3D o;
    meshfix::Begin(o, 6, 2);
    const float p[6][3] = {{1, 0, 0}, {3, 0, 0}, {2, 1, 0}, {-3, 0, 0}, {-1, 0, 0}, {-2, 1, 0}};
    for (int i = 0; i < 6; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(3, 4, 5);
    meshfix::End(o);
    CBSPOrtho tree;
    tree.Build(1, &o);
    ASSERT_EQ(tree.Root->Type, 1);
    ASSERT_NEAR(tree.Root->Plane.d, 0.0f, 1e-6f);
    CMatrix id;
    id.Id();
    CVector front[5] = {MakeVector(0, 0.5f, 0), MakeVector(4, -1, -1), MakeVector(4, 2, -1), MakeVector(4, 2, 1),
                        MakeVector(4, -1, 1)};
    EXPECT_EQ(Items(tree.FrustumGetFaceList(front, id)), std::vector<int>{0});
    CVector back[5] = {MakeVector(0, 0.5f, 0), MakeVector(-4, -1, -1), MakeVector(-4, 2, -1),
                       MakeVector(-4, 2, 1), MakeVector(-4, -1, 1)};
    EXPECT_EQ(Items(tree.FrustumGetFaceList(back, id)), std::vector<int>{1});
    // Pyramids wholly on one side of the plane reach that side only.
    CVector ahead[5] = {MakeVector(1, 0.5f, 0), MakeVector(4, -1, -1), MakeVector(4, 2, -1), MakeVector(4, 2, 1),
                        MakeVector(4, -1, 1)};
    EXPECT_EQ(Items(tree.FrustumGetFaceList(ahead, id)), std::vector<int>{0});
    CVector behind[5] = {MakeVector(-1, 0.5f, 0), MakeVector(-4, -1, -1), MakeVector(-4, 2, -1),
                         MakeVector(-4, 2, 1), MakeVector(-4, -1, 1)};
    EXPECT_EQ(Items(tree.FrustumGetFaceList(behind, id)), std::vector<int>{1});
    // A pyramid across the plane from a point in front: both sides.
    CVector across[5] = {MakeVector(2, 0.5f, 0), MakeVector(-4, -1, -1), MakeVector(-4, 2, -1),
                         MakeVector(-4, 2, 1), MakeVector(-4, -1, 1)};
    EXPECT_EQ(Items(tree.FrustumGetFaceList(across, id)), (std::vector<int>{0, 1}));
    // Placed: the same pyramid moved with the mesh (a move that keeps the
    // apex exactly on the plane).
    CMatrix place;
    place.Id();
    place.Translation(8, 2, -4);
    CVector moved[5];
    for (int i = 0; i < 5; i++) moved[i] = front[i] * place;
    EXPECT_EQ(Items(tree.FrustumGetFaceList(moved, place)), std::vector<int>{0});
    tree.Free();
    o.Free();
}

// The built-ins that set the build globals; both return 0.
TEST(FaceTree, BuildSettingBuiltins) {
    Restore keep;
    Variable params[16];
    std::memset((void *)params, 0, sizeof params);
    params[0].float_value = 0.25f;
    EXPECT_EQ(script_env_physic_dim(params), 0);
    EXPECT_EQ(DIM_ORTHOBSP, 0.25f);
    params[0].int_value = 7;
    EXPECT_EQ(script_env_physic_2d(params), 0);
    EXPECT_EQ(BUILD_ORHOBSP_2D, 1);
    params[0].int_value = 0;
    script_env_physic_2d(params);
    EXPECT_EQ(BUILD_ORHOBSP_2D, 0);
}
