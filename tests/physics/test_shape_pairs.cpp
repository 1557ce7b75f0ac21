// Sphere trees (the "BALLSv1" file and the tree walks), the shape-pair
// dispatch over all six shapes, and the time-of-impact separation with the
// speed limits.
#include "collide_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace collidefix;

namespace {

bool Near(const CVector &a, const CVector &b, float tol = 1e-4f) { return (a - b).Norme() <= tol; }

// Leaves (x, y, z, r), built into a tree.
void Build(CSphereTree &t, std::initializer_list<std::array<float, 4>> leaves) {
    t.Free();
    t.capacity = 2 * (int)leaves.size() + 2;
    t.nodes = (SphereNode *)calloc(t.capacity, sizeof(SphereNode));
    for (const auto &s : leaves) {
        SphereNode &n = t.nodes[t.count++];
        n.centre[0] = s[0];
        n.centre[1] = s[1];
        n.centre[2] = s[2];
        n.radius = s[3];
        n.childA = n.childB = n.childC = -1;
    }
    t.levels = t.Recurs(0, 1);
}

// The four leaves of the worked build: groups at x = 0.5 and 10.5 (radius
// 1.5, level 2), root at 5.5 (radius 6.5, level 3).
void FourLeaves(CSphereTree &t) { Build(t, {{0, 0, 0, 1}, {1, 0, 0, 1}, {10, 0, 0, 1}, {11, 0, 0, 1}}); }

std::unique_ptr<CPhysicObject> MakeTreeBody(CVector p) {
    auto b = std::make_unique<CPhysicObject>();
    b->IsASphereTree();
    b->SetMass(1);
    b->position = p;
    b->orientation.Id();
    b->Reset();
    return b;
}

std::unique_ptr<CPhysicObject> MakeCylinderBody(float r, float len, CVector p, CVector axis = V3(0, 1, 0)) {
    auto c = std::make_unique<CPhysicObject>();
    c->IsACylinder();
    c->InitCylinder(r, len, axis);
    c->SetMass(1);
    c->position = p;
    c->orientation.Id();
    c->Reset();
    return c;
}

struct Scene {
    std::unique_ptr<CPhysic> w = MakeWorld();
    std::vector<std::unique_ptr<CPhysicObject>> b;
    int Add(std::unique_ptr<CPhysicObject> body) {
        Place(*body);
        b.push_back(std::move(body));
        w->bodies[w->bodyCount] = b.back().get();
        return w->bodyCount++;
    }
    void Clear() { w->contacts[0].Free(); }
};

std::vector<uint8_t> ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
}

}  // namespace

TEST(SphereTreeFile, SaveAndLoad) {
    CSphereTree t;
    Build(t, {{0, 0, 0, 1}, {3, 1, 0, 0.5f}});
    ASSERT_EQ(t.count, 3);
    memset(t.nodes[0].reserved, 0xAB, sizeof t.nodes[0].reserved);  // written as they stand
    const std::string path = testing::TempDir() + "tree_roundtrip.balls";
    ASSERT_EQ(t.Save(path.c_str()), 0);
    const std::vector<uint8_t> bytes = ReadFile(path);
    ASSERT_EQ(bytes.size(), 184u);
    EXPECT_EQ(memcmp(bytes.data(), "BALLSv1\0", 8), 0);
    for (int n = 0; n < 3; n++)
        for (int k = 23; k < 56; k++) EXPECT_EQ(bytes[16 + 56 * n + k], n == 0 ? 0xAB : 0) << n << " " << k;
    EXPECT_EQ(bytes[8], 3);
    EXPECT_EQ(bytes[12], t.levels);

    for (float scale : {1.0f, 2.0f}) {
        CSphereTree u;
        u.levels = 42;
        ASSERT_TRUE(u.Load(path.c_str(), scale));
        EXPECT_EQ(u.levels, 42);  // not read
        ASSERT_EQ(u.count, 3);
        for (int n = 0; n < 3; n++) {
            for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(u.nodes[n].centre[k], scale * t.nodes[n].centre[k]);
            EXPECT_FLOAT_EQ(u.nodes[n].radius, scale * t.nodes[n].radius);
            EXPECT_EQ(u.nodes[n].childA, t.nodes[n].childA);
            EXPECT_EQ(u.nodes[n].childB, t.nodes[n].childB);
            EXPECT_EQ(u.nodes[n].childC, t.nodes[n].childC);
            EXPECT_EQ(u.nodes[n].level, t.nodes[n].level);
            EXPECT_EQ(memcmp(u.nodes[n].reserved, t.nodes[n].reserved, sizeof t.nodes[n].reserved), 0);
        }
        u.Free();
    }
    // The magic is not checked.
    std::vector<uint8_t> other = bytes;
    memcpy(other.data(), "whatever", 8);
    CSphereTree v;
    EXPECT_TRUE(v.LoadBytes(other.data(), other.size(), 1.0f));
    EXPECT_EQ(v.count, 3);
    // Bytes after the last node are not read.
    std::vector<uint8_t> longer = bytes;
    longer.insert(longer.end(), 20, 0x5A);
    EXPECT_TRUE(v.LoadBytes(longer.data(), longer.size(), 1.0f));
    EXPECT_EQ(v.count, 3);
    EXPECT_FLOAT_EQ(v.nodes[1].centre[0], t.nodes[1].centre[0]);
    v.Free();
    // An unwritable path answers -1.
    EXPECT_EQ(t.Save("/nonexistent-dir/x.balls"), -1);
    t.Free();
    remove(path.c_str());
}

TEST(SphereTreeFile, BadFilesLeaveTheTreeUnchanged) {
    CSphereTree t;
    Build(t, {{0, 0, 0, 1}, {3, 1, 0, 0.5f}});
    const std::vector<uint8_t> good = t.SaveBytes();
    auto with = [&](auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        return b;
    };
    auto setCount = [](std::vector<uint8_t> &b, int32_t n) { memcpy(&b[8], &n, 4); };
    auto setChild = [](std::vector<uint8_t> &b, int node, int slot, int16_t c) { memcpy(&b[16 + 56 * node + 16 + 2 * slot], &c, 2); };
    const std::vector<std::vector<uint8_t>> bad = {
        std::vector<uint8_t>(good.begin(), good.begin() + 183),              // truncated node
        std::vector<uint8_t>(good.begin(), good.begin() + 12),               // truncated header
        with([&](std::vector<uint8_t> &b) { setCount(b, -1); }),
        with([&](std::vector<uint8_t> &b) { setCount(b, 32768); }),
        with([&](std::vector<uint8_t> &b) { setCount(b, 4); }),              // longer than the file
        with([&](std::vector<uint8_t> &b) { setChild(b, 2, 0, 3); }),        // child == count
        with([&](std::vector<uint8_t> &b) { setChild(b, 2, 2, -2); }),
        with([&](std::vector<uint8_t> &b) { setChild(b, 0, 1, 32767); }),
        with([](std::vector<uint8_t> &b) { const uint32_t nan = 0xffa00000u; memcpy(&b[16 + 56], &nan, 4); }),
        with([](std::vector<uint8_t> &b) { const float inf = HUGE_VALF; memcpy(&b[16 + 12], &inf, 4); }),
    };
    CSphereTree u;
    FourLeaves(u);
    const SphereNode *nodes = u.nodes;
    const int count = u.count;
    std::vector<uint8_t> before(reinterpret_cast<const uint8_t *>(nodes),
                                reinterpret_cast<const uint8_t *>(nodes + count));
    for (size_t k = 0; k < bad.size(); k++) {
        EXPECT_FALSE(u.LoadBytes(bad[k].data(), bad[k].size(), 1.0f)) << k;
        ASSERT_EQ(u.nodes, nodes) << k;
        ASSERT_EQ(u.count, count) << k;
        EXPECT_EQ(memcmp(u.nodes, before.data(), before.size()), 0) << k;
    }
    const std::string path = testing::TempDir() + "tree_bad.balls";
    WriteFile(path, bad[0]);
    EXPECT_FALSE(u.Load(path.c_str(), 1.0f));
    EXPECT_FALSE(u.Load("/nonexistent-dir/none.balls", 1.0f));
    EXPECT_EQ(u.count, count);
    // An empty tree is a valid file of 16 bytes.
    CSphereTree empty;
    EXPECT_EQ(empty.SaveBytes().size(), 16u);
    const std::vector<uint8_t> e = empty.SaveBytes();
    EXPECT_TRUE(u.LoadBytes(e.data(), e.size(), 1.0f));
    EXPECT_EQ(u.count, 0);
    remove(path.c_str());
    u.Free();
    t.Free();
}

TEST(SphereTreeWalk, DepthLimitAndPruning) {
    Scene s;
    const int tree = s.Add(MakeTreeBody(V3(0, 0, 0)));
    FourLeaves(*s.b[0]->sphereTree);
    const int root = s.b[0]->sphereTree->count - 1;
    ASSERT_EQ(root, 6);
    const int sphere = s.Add(MakeSphereBody(0.6f, 1, V3(0.5f, 1.0f, 0)));
    // lod 3: the root is split and its level-2 groups are the balls; only
    // the group at x = 0.5 touches.
    s.w->lod = 3;
    EXPECT_EQ(s.w->IsSphere1CollidingSphereTree2(sphere, tree, root, 1, 0), 1);
    auto got = Contacts(*s.w);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Near(got[0].normal, V3(0, 1, 0)));
    EXPECT_EQ(got[0].other, tree);
    // lod 2: the two leaves under it.
    s.Clear();
    s.w->lod = 2;
    EXPECT_EQ(s.w->IsSphere1CollidingSphereTree2(sphere, tree, root, 1, 0), 1);
    EXPECT_EQ(Contacts(*s.w).size(), 2u);
    // lod 1: no node is a ball; the walk finds no children under the leaves.
    s.Clear();
    s.w->lod = 1;
    EXPECT_EQ(s.w->IsSphere1CollidingSphereTree2(sphere, tree, root, 1, 0), 0);
    EXPECT_TRUE(Contacts(*s.w).empty());
    // The tree processed: contacts for the tree body, other = the sphere.
    s.w->lod = 3;
    EXPECT_EQ(s.w->IsSphereTree1CollidingSphere2(tree, sphere, root, 1, 0), 1);
    got = Contacts(*s.w);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Near(got[0].normal, V3(0, -1, 0)));
    EXPECT_EQ(got[0].other, sphere);
    // The tree moved away with its body: nothing.
    s.Clear();
    s.b[0]->position = V3(0, 5, 0);
    Place(*s.b[0]);
    EXPECT_EQ(s.w->IsSphereTree1CollidingSphere2(tree, sphere, root, 1, 0), 0);

    // One leaf: dropped (255), the root, a ball in every world.
    Scene t;
    const int single = t.Add(MakeTreeBody(V3(0, 0, 0)));
    Build(*t.b[0]->sphereTree, {{0, 0, 0, 1}});
    ASSERT_EQ(t.b[0]->sphereTree->nodes[0].level, 255);
    const int ball = t.Add(MakeSphereBody(0.5f, 1, V3(1.2f, 0, 0)));
    t.w->lod = 1;
    EXPECT_EQ(t.w->IsSphere1CollidingSphereTree2(ball, single, 0, 0, 0), 1);
}

TEST(SphereTreeWalk, TreesCylindersAndBoxes) {
    Scene s;
    const int a = s.Add(MakeTreeBody(V3(0, 0, 0)));
    const int b = s.Add(MakeTreeBody(V3(0, 1.5f, 0)));
    FourLeaves(*s.b[0]->sphereTree);
    FourLeaves(*s.b[1]->sphereTree);
    s.w->lod = 2;
    s.w->hitScratch[0].depth = 5;
    EXPECT_EQ(s.w->IsSphereTree1CollidingSphereTree2(a, b, 6, 6, 1, 0, 0), 1);
    EXPECT_EQ(s.w->hitScratch[0].depth, 0.0f);
    const auto got = Contacts(*s.w);
    ASSERT_FALSE(got.empty());
    for (const PhysicContact &c : got) {
        EXPECT_EQ(c.other, b);
        EXPECT_LT(c.normal.y, 0.0f);  // pushed away from b, which lies at +y
    }
    // Roots farther apart than twice the second root's radius: 0 at once.
    s.Clear();
    s.b[1]->position = V3(0, 13.5f, 0);
    Place(*s.b[1]);
    EXPECT_EQ(s.w->IsSphereTree1CollidingSphereTree2(a, b, 6, 6, 1, 0, 0), 0);
    EXPECT_TRUE(Contacts(*s.w).empty());

    // A cylinder against the tree: ball contacts of the level-2 groups
    // (lod 3); reversed, the same contacts turned for the tree.
    s.w->lod = 3;
    const int cyl = s.Add(MakeCylinderBody(0.5f, 2, V3(0.5f, 1.8f, 0)));
    EXPECT_EQ(s.w->IsCylinder1CollidingSphereTree2(cyl, a, 6, 1, 0), 1);
    const auto c1 = Contacts(*s.w);
    ASSERT_EQ(c1.size(), 1u);
    EXPECT_EQ(c1[0].other, a);
    s.Clear();
    EXPECT_EQ(s.w->IsSphereTree1CollidingCylinder2(a, cyl, 6, 1, 0), 1);
    const auto c2 = Contacts(*s.w);
    ASSERT_EQ(c2.size(), 1u);
    EXPECT_TRUE(Near(c2[0].normal, -c1[0].normal));
    EXPECT_EQ(c2[0].other, cyl);
    s.Clear();

    // A box tree against the tree: only the level-1 leaves are balls.
    const int box = s.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, V3(0, 1.2f, 0)));
    EXPECT_EQ(s.w->IsPob1CollidingSphereTree2(box, a, s.b[3]->pob, 6, 1, 0), 1);
    const auto p1 = Contacts(*s.w);
    ASSERT_FALSE(p1.empty());
    for (const PhysicContact &c : p1) EXPECT_EQ(c.other, a);
    s.Clear();
    EXPECT_EQ(s.w->IsSphereTree1CollidingPob2(a, box, 6, s.b[3]->pob, 1, 0), 1);
    const auto p2 = Contacts(*s.w);
    ASSERT_EQ(p2.size(), p1.size());
    for (size_t n = 0; n < p1.size(); n++) {
        EXPECT_TRUE(Near(p2[n].normal, -p1[n].normal));
        EXPECT_EQ(p2[n].other, box);
    }
    s.Clear();
    // A tree whose leaves sit under a node that never reaches level 1 meets
    // no box: the one-leaf tree's dropped root is no ball to a box.
    const int single = s.Add(MakeTreeBody(V3(0, 1.2f, 0)));
    Build(*s.b[4]->sphereTree, {{0, 0, 0, 1}});
    EXPECT_EQ(s.w->IsPob1CollidingSphereTree2(box, single, s.b[3]->pob, 0, 1, 0), 0);

    // Box trees over two boxes above the leaves: a node visits both
    // children, a multi head its chain up to the closing box; each adds the
    // contacts of its boxes, and a root apart from the tree gives 0.
    auto boxContacts = [&](int body, CPOB *x) {
        s.Clear();
        s.w->IsPobClosing1CollidingSphereTree2(body, a, x, 6, 1, 0);
        const int n = (int)Contacts(*s.w).size();
        s.Clear();
        return n;
    };
    for (uint8_t kind : {(uint8_t)1, (uint8_t)4}) {
        const int tree = s.Add(MakeBoxTreeBody(1, 0.5f, 0.5f, 1, V3(0.5f, 1.2f, 0)));
        CPhysicObject &T = *s.b[(size_t)tree];
        CPOB *left = Box(0.5f, 0.5f, 0.5f, V3(-0.5f, 0, 0), kind == 4 ? 3 : 2);
        CPOB *right = Box(0.5f, 0.5f, 0.5f, V3(0.5f, 0, 0));
        T.pob->Type = kind;
        T.pob->Child1 = left;
        if (kind == 4) left->Child1 = right;
        else T.pob->Child2 = right;
        const int nl = boxContacts(tree, left), nr = boxContacts(tree, right);
        ASSERT_GT(nl, 0) << (int)kind;
        ASSERT_GT(nr, 0) << (int)kind;
        EXPECT_EQ(s.w->IsPob1CollidingSphereTree2(tree, a, T.pob, 6, 1, 0), 1) << (int)kind;
        EXPECT_EQ((int)Contacts(*s.w).size(), nl + nr) << (int)kind;
        s.Clear();
        if (kind == 4) {
            EXPECT_EQ(s.w->IsPobMulti1CollidingSphereTree2(tree, a, T.pob, 6, 1, 0), 1);
            EXPECT_EQ((int)Contacts(*s.w).size(), nl + nr);
            s.Clear();
            // Not a multi head: 0.
            EXPECT_EQ(s.w->IsPobMulti1CollidingSphereTree2(tree, a, right, 6, 1, 0), 0);
        } else {
            EXPECT_EQ(s.w->IsPobTree1CollidingSphereTree2(tree, a, T.pob, 6, 0, 0), 1);
            EXPECT_TRUE(Contacts(*s.w).empty());
        }
        T.position = V3(0.5f, 9, 0);
        Place(T);
        EXPECT_EQ(s.w->IsPob1CollidingSphereTree2(tree, a, T.pob, 6, 1, 0), 0) << (int)kind;
        EXPECT_TRUE(Contacts(*s.w).empty());
    }
}

// Every pair of the six shapes, each pair overlapping: the dispatch answers
// 1 exactly where a test exists (cubes meet no sphere tree, cylinder or
// mesh; sphere trees and cylinders meet no mesh).
TEST(ShapeDispatch, SixBySixTable) {
    const int table[7][7] = {
        {0, 0, 0, 0, 0, 0, 0},
        {0, 1, 1, 1, 0, 0, 0},  // cube
        {0, 1, 1, 1, 1, 1, 1},  // sphere
        {0, 1, 1, 1, 1, 1, 1},  // box tree
        {0, 0, 1, 1, 1, 1, 0},  // sphere tree
        {0, 0, 1, 1, 1, 1, 0},  // cylinder
        {0, 0, 1, 1, 0, 0, 1},  // mesh
    };
    Scene s;
    CObject3D meshes[2];
    int body[7][2];
    for (int k = 0; k < 2; k++) {
        const CVector p = V3(0.1f * k, 0.05f * k, 0.02f * k);
        body[1][k] = s.Add(MakeCubeBody(0.5f, 0.5f, 0.5f, 1, p));
        body[2][k] = s.Add(MakeSphereBody(0.5f, 1, p));
        body[3][k] = s.Add(MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, p));
        auto tree = MakeTreeBody(p);
        Build(*tree->sphereTree, {{-0.3f, 0, 0, 0.4f}, {0.3f, 0, 0, 0.4f}, {0, 0.3f, 0, 0.4f}, {0, -0.3f, 0, 0.4f}});
        tree->pob = Box(0.7f, 0.7f, 0.7f);
        tree->InitRadius(0.8f);
        body[4][k] = s.Add(std::move(tree));
        body[5][k] = s.Add(MakeCylinderBody(0.5f, 1, p));
        body[6][k] = s.Add(MakeMeshBody(meshes[k], 1, 1, 1, p, false, 0));
    }
    for (int si = 1; si <= 6; si++)
        for (int sj = 1; sj <= 6; sj++) {
            s.Clear();
            const int i = body[si][0], j = body[sj][1];
            EXPECT_EQ(s.w->IsObj1CollidingObj2(i, j, 0, 0), table[si][sj]) << si << " x " << sj;
            EXPECT_EQ(s.w->IsObj1CollidingObj2(i, j, 1, 0), table[si][sj]) << si << " x " << sj << " with contacts";
            if (!table[si][sj]) {
                EXPECT_TRUE(Contacts(*s.w).empty());
            }
        }
    // A body without a shape meets nothing.
    auto none = std::make_unique<CPhysicObject>();
    const int n = s.Add(std::move(none));
    for (int sj = 1; sj <= 6; sj++) EXPECT_EQ(s.w->IsObj1CollidingObj2(n, body[sj][1], 1, 0), 0);
    s.Clear();
    for (auto &m : meshes) {
        FreeFaceCollision(&m);
        m.Free();
    }
}

TEST(TimeOfImpact, SeparationTable) {
    struct Case {
        const char *name;
        std::function<std::unique_ptr<CPhysicObject>(CVector)> a, b;
        CVector offset;  // of the second body from the first
        float each;      // distance each moves away along the centre line
    };
    auto sphere = [](CVector p) { return MakeSphereBody(1, 1, p); };
    auto cube = [](CVector p) { return MakeCubeBody(0.5f, 0.5f, 0.5f, 1, p); };
    auto bigCube = [](CVector p) { return MakeCubeBody(1, 1, 1, 1, p); };
    auto cylinder = [](CVector p) { return MakeCylinderBody(1, 2, p); };
    const Case cases[] = {
        {"spheres 1.5 apart", sphere, sphere, V3(1.5f, 0, 0), 0.5f / 256},
        {"spheres 1.99 apart", sphere, sphere, V3(1.99f, 0, 0), 0.0f},
        {"cubes 0.8 apart", cube, cube, V3(0.8f, 0, 0), 0.2f / 64},
        {"cubes apart", cube, cube, V3(1.1f, 0, 0), 0.0f},
        {"sphere and cube", sphere, bigCube, V3(0, 1.5f, 0), 0.5f / 128},
        {"cube and sphere", bigCube, sphere, V3(0, 1.5f, 0), 0.5f / 128},
        {"cube and sphere apart", bigCube, sphere, V3(0, 2.1f, 0), 0.0f},
        {"cylinders side by side", cylinder, cylinder, V3(1.5f, 0, 0), 0.5f / 64},
    };
    for (const Case &k : cases) {
        Scene s;
        const CVector p0 = V3(0.25f, -0.5f, 1), p1 = p0 + k.offset;
        const int i = s.Add(k.a(p0)), j = s.Add(k.b(p1));
        s.w->ApproximateTimeCollision(i, j);
        CVector u = k.offset;
        u.Normalise();
        EXPECT_TRUE(Near(s.b[0]->position, p0 - u * k.each, 1e-6f)) << k.name;
        EXPECT_TRUE(Near(s.b[1]->position, p1 + u * k.each, 1e-6f)) << k.name;
        EXPECT_TRUE(Near(s.b[0]->velocity, V3(0, 0, 0))) << k.name;
    }
    // Coincident centres: no direction, nothing moves.
    Scene s;
    const int i = s.Add(MakeSphereBody(1, 1, V3(0, 0, 0))), j = s.Add(MakeSphereBody(1, 1, V3(0, 0, 0)));
    s.w->ApproximateTimeCollision(i, j);
    EXPECT_TRUE(Near(s.b[0]->position, V3(0, 0, 0), 0));
    EXPECT_TRUE(Near(s.b[1]->position, V3(0, 0, 0), 0));
}

// The box-tree pairs: the leaf test of two box trees leaves no depth in the
// scratch record, so these pairs (a cylinder with its own box tree among
// them) move nothing; a box tree and a sphere move by the depth their test
// leaves less the margin, the box along the least-overlap normal turned to
// the centre line, the sphere along that line.
TEST(TimeOfImpact, BoxTreePairs) {
    auto boxTree = [](CVector p) { return MakeBoxTreeBody(0.5f, 0.5f, 0.5f, 1, p); };
    auto sphere = [](CVector p) { return MakeSphereBody(0.5f, 1, p); };
    auto cylinder = [](CVector p) {
        auto c = MakeCylinderBody(0.5f, 1, p);
        c->pob = Box(0.5f, 0.5f, 0.5f);
        return c;
    };
    enum Rule { kStays, kBoxSphere, kSphereBox };
    struct Case {
        const char *name;
        std::function<std::unique_ptr<CPhysicObject>(CVector)> a, b;
        Rule rule;
    } cases[] = {
        {"box trees", boxTree, boxTree, kStays},
        {"cylinder and box tree", cylinder, boxTree, kStays},
        {"box tree and cylinder", boxTree, cylinder, kStays},
        {"box tree and sphere", boxTree, sphere, kBoxSphere},
        {"sphere and box tree", sphere, boxTree, kSphereBox},
    };
    for (const Case &k : cases) {
        Scene s;
        const CVector p0 = V3(0.8f, 0.1f, 0.05f), p1 = V3(0, 0, 0);
        const int i = s.Add(k.a(p0)), j = s.Add(k.b(p1));
        CPhysicObject &A = *s.b[0], &B = *s.b[1];
        ASSERT_EQ(s.w->IsObj1CollidingObj2(i, j, 0, 0), 1) << k.name;
        s.w->ApproximateTimeCollision(i, j);
        const PhysicHitScratch &hs = s.w->hitScratch[0];
        if (k.rule == kStays) {
            EXPECT_EQ(hs.depth, 0.0f) << k.name;
            EXPECT_TRUE(Near(A.position, p0, 0)) << k.name;
            EXPECT_TRUE(Near(B.position, p1, 0)) << k.name;
            continue;
        }
        CVector u = p0 - p1;
        u.Normalise();
        EXPECT_GT(hs.depth, 0.0f) << k.name;
        EXPECT_LT(hs.depth, 0.5f) << k.name;
        CVector N = hs.normal * (hs.normal | u);
        N.Normalise();
        EXPECT_NEAR(N.Norme(), 1.0f, 1e-5f) << k.name;
        EXPECT_GT(N | u, 0.0f) << k.name;
        const float p = hs.depth / 256.0f;
        const CVector movesA = k.rule == kBoxSphere ? N : u, movesB = k.rule == kBoxSphere ? u : N;
        EXPECT_TRUE(Near(A.position, p0 + movesA * p, 1e-6f)) << k.name;
        EXPECT_TRUE(Near(B.position, p1 - movesB * p, 1e-6f)) << k.name;
    }
    // Apart: nothing moves.
    Scene s;
    const int i = s.Add(boxTree(V3(1.5f, 0, 0))), j = s.Add(sphere(V3(0, 0, 0)));
    s.w->ApproximateTimeCollision(i, j);
    EXPECT_TRUE(Near(s.b[0]->position, V3(1.5f, 0, 0), 0));
    EXPECT_TRUE(Near(s.b[1]->position, V3(0, 0, 0), 0));
}

TEST(TimeOfImpact, SpeedLimits) {
    Scene s;
    const int b = s.Add(MakeSphereBody(1, 1, V3(0, 0, 0)));
    CVector v = V3(3, 4, 0), w = V3(0, 0, 0), c = V3(0, 0, 0);
    EXPECT_TRUE(s.w->IsObjVelocityTooHigh(b, 0.25f, v, w));   // 1.25 > 1
    EXPECT_FALSE(s.w->IsObjVelocityTooHigh(b, 0.1f, v, w));   // 0.5
    EXPECT_TRUE(s.w->IsBallVelocityTooHigh(c, 0.4f, 0.1f, v, w));
    EXPECT_FALSE(s.w->IsBallVelocityTooHigh(c, 0.5f, 0.1f, v, w));  // not above

    CPOB *flat = Box(2, 0.1f, 2);
    CVector slow = V3(0, 0.09f, 0), fast = V3(0, 0, 0.11f);
    EXPECT_FALSE(s.w->IsPOBClosingVelocityTooHigh(b, flat, 1, slow, w));
    EXPECT_TRUE(s.w->IsPOBClosingVelocityTooHigh(b, flat, 1, fast, w));
    // Over a tree: a node answers for both children; a multi head only for
    // its chain; a chain box for itself or its chain.
    CPOB *node = Box(5, 5, 5, V3(0, 0, 0), 1);
    node->Child1 = Box(1, 1, 1);
    node->Child2 = Box(1, 0.1f, 1);
    EXPECT_TRUE(s.w->IsPOBVelocityTooHigh(b, node, 1, fast, w));
    EXPECT_FALSE(s.w->IsPOBVelocityTooHigh(b, node, 1, slow, w));
    CPOB *multi = Box(0.01f, 0.01f, 0.01f, V3(0, 0, 0), 4);
    multi->Child1 = Box(1, 1, 1, V3(0, 0, 0), 3);
    multi->Child1->Child1 = Box(1, 1, 0.1f);
    EXPECT_FALSE(s.w->IsPOBVelocityTooHigh(b, multi, 1, slow, w));  // the head itself is not tested
    EXPECT_TRUE(s.w->IsPOBVelocityTooHigh(b, multi, 1, fast, w));   // the chain's last box
    // A node with a missing child answers false instead of following it.
    CPOB *broken = Box(1, 1, 1, V3(0, 0, 0), 1);
    EXPECT_FALSE(s.w->IsPOBVelocityTooHigh(b, broken, 1, fast, w));
    CPhysicObject::FreePob(flat);
    CPhysicObject::FreePob(node);
    CPhysicObject::FreePob(multi);
    CPhysicObject::FreePob(broken);

    // Sphere trees: answered by the level-1 nodes' radii (1 here).
    const int tree = s.Add(MakeTreeBody(V3(0, 0, 0)));
    FourLeaves(*s.b[1]->sphereTree);
    CVector v09 = V3(0.9f, 0, 0), v11 = V3(1.1f, 0, 0);
    EXPECT_FALSE(s.w->IsSphereTreeVelocityTooHigh(tree, 6, 1, v09, w));  // the root is 6.5, the groups 1.5
    EXPECT_TRUE(s.w->IsSphereTreeVelocityTooHigh(tree, 6, 1, v11, w));
    EXPECT_FALSE(s.w->IsSphereTreeVelocityTooHigh(tree, 7, 1, v11, w));  // no such node
}
