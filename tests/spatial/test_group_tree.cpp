// Face-group trees: grouping, outlines, tags around the build, the split of
// groups (3D and 2D), the group queries and the outline-edge matcher.
#include "spatial/bsp_ortho.h"

#include "mesh/object3d.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

std::vector<CFaceGROUP *> Groups(CList<CFaceGROUP *> *l) {
    std::vector<CFaceGROUP *> v;
    for (CElement<CFaceGROUP *> *e = l->First; e; e = e->next) v.push_back(e->data);
    return v;
}

std::vector<int> Ints(const CList<int> *l) {
    std::vector<int> v;
    for (const CElement<int> *e = l->First; e; e = e->next) v.push_back(e->data);
    return v;
}

std::vector<int16_t> Numbers(const CList<CFaceGROUP> *l) {
    std::vector<int16_t> v;
    for (const CElement<CFaceGROUP> *e = l->First; e; e = e->next) v.push_back(e->data.Number);
    return v;
}

// Cube of edge 2 centred on the origin, two triangles per side, 24 vertices.
void Cube2(CObject3D &o) { meshfix::SplitCube(o, 2.0f); }

struct GroupRestore {
    float dim = DIM_ORTHOBSP;
    int twoD = BUILD_ORHOBSP_2D;
    ~GroupRestore() {
        DIM_ORTHOBSP = dim;
        BUILD_ORHOBSP_2D = twoD;
    }
};

}  // namespace

TEST(GroupTree, SquareIsOneGroupWithAFourPointOutline) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    o.Faces[0].nT = o.Faces[1].nT = 7;
    o.Faces[0].Aux = o.Faces[1].Aux = 3;
    o.Faces[0].Tag = o.Faces[1].Tag = 5;
    CBSPOrtho tree;
    tree.BuildWithFigures(6, &o);
    ASSERT_NE(tree.Groups, nullptr);
    ASSERT_EQ(tree.Groups->Length, 1);
    CFaceGROUP &g = tree.Groups->First->data;
    EXPECT_EQ(g.Number, 1);
    EXPECT_EQ(g.nT, 7);
    EXPECT_EQ(g.Aux, 2);
    EXPECT_EQ(g.Tag, 5);
    EXPECT_EQ(Ints(g.Faces), (std::vector<int>{0, 1}));
    ASSERT_EQ(g.Outlines->Length, 1);
    EXPECT_EQ(g.Outlines->First->data.Length, 4);
    const std::vector<int> points = Ints(&g.Outlines->First->data);
    const std::set<int> corners(points.begin(), points.end());
    EXPECT_EQ(corners, (std::set<int>{0, 1, 2, 3}));
    // Two groups or fewer never split: the root is a leaf with a copy.
    ASSERT_EQ(tree.Root->Type, 2);
    ASSERT_EQ(tree.Root->GroupList->Length, 1);
    EXPECT_NE(&tree.Root->GroupList->First->data, &g);
    EXPECT_EQ(Ints(tree.Root->FaceList), (std::vector<int>{0, 1}));
    // Tags come back.
    EXPECT_EQ(o.Faces[0].Tag, 5);
    EXPECT_EQ(o.Faces[1].Tag3, 5);
    EXPECT_EQ(Groups(tree.GetGroupList()).size(), 1u);
    tree.Free();
    o.Free();
}

// A closed cube of edge 2: six groups; in 3D with depth 1 the root splits on
// x through the centre; the x sides go one to each leaf, the four others
// cross and are copied into both; a query reaching both lists each once.
TEST(GroupTree, CubeSplitsOnXAndListsCrossingGroupsOnce) {
    CObject3D o;
    Cube2(o);
    CBSPOrtho tree;
    tree.BuildWithFigures(1, &o);
    ASSERT_EQ(tree.Groups->Length, 6);
    EXPECT_EQ(Numbers(tree.Groups), (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
    for (CElement<CFaceGROUP> *g = tree.Groups->First; g; g = g->next) {
        EXPECT_EQ(g->data.Faces->Length, 2);
        ASSERT_EQ(g->data.Outlines->Length, 1);
        EXPECT_EQ(g->data.Outlines->First->data.Length, 4);
    }
    ASSERT_EQ(tree.Root->Type, 1);
    EXPECT_EQ(tree.Root->Plane.a, 1.0f);
    EXPECT_NEAR(tree.Root->Plane.d, 0.0f, 1e-6f);
    ASSERT_EQ(tree.Root->Front->Type, 2);
    ASSERT_EQ(tree.Root->Back->Type, 2);
    EXPECT_EQ(tree.Root->Front->GroupList->Length, 5);
    EXPECT_EQ(tree.Root->Back->GroupList->Length, 5);
    const std::vector<int16_t> fn = Numbers(tree.Root->Front->GroupList), bn = Numbers(tree.Root->Back->GroupList);
    const std::set<int> front(fn.begin(), fn.end()), back(bn.begin(), bn.end());
    std::vector<int> both;
    for (int n : front)
        if (back.count(n)) both.push_back(n);
    EXPECT_EQ(both.size(), 4u);
    // Each leaf's face list holds its groups' faces, group by group.
    EXPECT_EQ(tree.Root->Front->FaceList->Length, 10);

    CMatrix id;
    id.Id();
    CVector all[5] = {MakeVector(-10, 0, 0), MakeVector(10, -10, -10), MakeVector(10, 10, -10),
                      MakeVector(10, 10, 10), MakeVector(10, -10, 10)};
    const std::vector<CFaceGROUP *> got = Groups(tree.FrustumGetGroupList(all, id));
    std::set<int> numbers;
    for (CFaceGROUP *g : got) numbers.insert(g->Number);
    EXPECT_EQ(got.size(), 6u);
    EXPECT_EQ(numbers.size(), 6u);
    // The plain face tree answers no group query.
    CBSPOrtho faces;
    faces.Build(1, &o);
    EXPECT_EQ(faces.FrustumGetGroupList(all, id)->Length, 0);
    EXPECT_EQ(faces.GetGroupList()->Length, 0);
    faces.Free();
    tree.clean();
    tree.Free();
    tree.Free();
    o.Free();
}

TEST(GroupTree, TagsAreCutToSixteenBits) {
    CObject3D o;
    meshfix::Grid(o, 2, 1);
    o.Faces[0].Tag = 70000;
    o.Faces[1].Tag = -1;
    o.Faces[2].Tag = 3;
    o.Faces[3].Tag = 3;
    CBSPOrtho tree;
    tree.BuildWithFigures(4, &o);
    EXPECT_EQ(o.Faces[0].Tag, 4464);
    EXPECT_EQ(o.Faces[1].Tag, 65535);
    EXPECT_EQ(o.Faces[2].Tag, 3);
    EXPECT_EQ(o.Faces[0].Tag3, (int16_t)4464);
    // Different earlier tags never share a group: 70000, -1 and the pair of 3.
    EXPECT_EQ(tree.Groups->Length, 3);
    tree.Free();
    o.Free();
}

TEST(GroupTree, SquareWithAHoleHasTwoOutlines) {
    CObject3D o;
    meshfix::SquareWithHole(o);
    CBSPOrtho tree;
    tree.BuildWithFigures(3, &o);
    ASSERT_EQ(tree.Groups->Length, 1);
    CFaceGROUP &g = tree.Groups->First->data;
    EXPECT_EQ(g.Faces->Length, 16);
    ASSERT_EQ(g.Outlines->Length, 2);
    int lengths[2] = {g.Outlines->First->data.Length, g.Outlines->Last->data.Length};
    // The outer outline keeps its four corners; the hole its four.
    EXPECT_EQ(lengths[0], 4);
    EXPECT_EQ(lengths[1], 4);
    tree.Free();
    o.Free();
}

// A long boundary (a strip of 400 squares: 802 boundary edges) is traced
// to its close, as one outline.
TEST(GroupTree, LongOutlinesTraceToTheirClose) {
    CObject3D o;
    meshfix::Grid(o, 400, 1);
    // A straight strip would clean to 4 points: the far edge zig-zags so
    // that every point of it stays.
    for (int x = 0; x <= 400; x++) o.Vertices[401 + x].Stok.z = 1.0f + (x % 2) * 0.25f;
    meshfix::End(o);
    CBSPOrtho tree;
    tree.BuildWithFigures(2, &o);
    ASSERT_EQ(tree.Groups->Length, 1);
    CFaceGROUP &g = tree.Groups->First->data;
    ASSERT_EQ(g.Outlines->Length, 1);
    // 2 corners along the straight edge plus the 401 zig-zag points.
    EXPECT_EQ(g.Outlines->First->data.Length, 403);
    tree.Free();
    o.Free();
}

// In 2D mode a tree of three groups first splits across y, even on a flat
// mesh; the flat mesh's groups all lie behind that plane.
TEST(GroupTree, TwoDimensionalBuildSplitsAcrossYFirst) {
    GroupRestore keep;
    BUILD_ORHOBSP_2D = 1;
    CObject3D o;
    meshfix::Grid(o, 3, 1);
    o.Faces[0].nT = o.Faces[1].nT = 1;
    o.Faces[2].nT = o.Faces[3].nT = 2;
    o.Faces[4].nT = o.Faces[5].nT = 3;
    CBSPOrtho tree;
    tree.BuildWithFigures(2, &o);
    ASSERT_EQ(tree.Groups->Length, 3);
    ASSERT_EQ(tree.Root->Type, 1);
    EXPECT_EQ(tree.Root->Plane.b, 1.0f);
    EXPECT_EQ(tree.Root->Front->Type, 2);
    EXPECT_EQ(tree.Root->Front->GroupList, nullptr);
    EXPECT_EQ(tree.Root->Front->FaceList, nullptr);
    // Behind it, one level left: the z turn (0.5 half-extent) splits.
    ASSERT_EQ(tree.Root->Back->Type, 1);
    EXPECT_EQ(tree.Root->Back->Plane.c, 1.0f);
    tree.Free();
    o.Free();
}

TEST(GroupTree, TaggedVariantGroupsOnlyTaggedFaces) {
    CObject3D o;
    meshfix::Grid(o, 2, 1);
    CBSPOrtho tree;
    tree.BuildWithFigures2(0, &o);
    EXPECT_EQ(tree.Groups->Length, 0);
    EXPECT_EQ(tree.Root, nullptr);
    tree.Free();
    o.Faces[2].Tag = o.Faces[3].Tag = 9;
    tree.BuildWithFigures2(0, &o);
    ASSERT_EQ(tree.Groups->Length, 1);
    EXPECT_EQ(Ints(tree.Groups->First->data.Faces), (std::vector<int>{2, 3}));
    EXPECT_EQ(o.Faces[0].Tag, 0);
    EXPECT_EQ(o.Faces[2].Tag, 9);
    tree.Free();
    o.Free();
}

// Two squares side by side in one group each (different textures): their
// common edge is met twice.
TEST(GroupTree, EdgesGroupMatchesSharedEdges) {
    CObject3D o;
    meshfix::Grid(o, 2, 1);
    o.Faces[2].nT = o.Faces[3].nT = 1;
    CBSPOrtho tree;
    tree.BuildWithFigures(0, &o);
    ASSERT_EQ(tree.Groups->Length, 2);
    CList<EdgeG> edges;
    EdgesGroup(&tree.Groups->First->data, &edges, o.Vertices);
    EXPECT_EQ(edges.Length, 4);
    EdgesGroup(&tree.Groups->Last->data, &edges, o.Vertices);
    EXPECT_EQ(edges.Length, 7);
    int shared = 0;
    for (CElement<EdgeG> *e = edges.First; e; e = e->next)
        if (e->data.Count == 2) {
            shared++;
            EXPECT_EQ(e->data.Outline2, &tree.Groups->Last->data.Outlines->First->data);
        }
    EXPECT_EQ(shared, 1);
    tree.Free();
    o.Free();
}
