// Light volumes: the face cone against its three side planes computed
// directly, the cone through a group's outline, the flat-array tree, the
// cone of tagged faces, and the shadow volumes kept with groups.
#include "spatial/light_volumes.h"

#include "mesh/object3d.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// Inside test of a tree as the cutting passes walk it: the back of every
// plane down to an inside leaf.
bool InCone(CBSPVolumic &v, const CVector &p) { return v.Inside(p); }

int Planes(CBSPVolumic &v) {
    v.Plans.Free();
    v.ListePlans(v.Root);
    return v.Plans.Length;
}

}  // namespace

// A triangle seen from a light in front of it: a point is inside exactly
// when it lies behind the three planes through the light and the edges.
TEST(LightVolumes, FaceConeMatchesItsSidePlanes) {
    CObject3D o;
    meshfix::Triangle(o, MakeVector(0, 0, 0), MakeVector(0, 1, 0), MakeVector(1, 0, 0));
    o.Calculate();
    const CVector L = MakeVector(0.2f, 0.3f, 5);
    CBSPVolumic v;
    v.BuildVolumeFace(&o, 0, 0, 0, L);
    ASSERT_NE(v.Root, nullptr);
    EXPECT_EQ(Planes(v), 3);
    const CVector c[3] = {o.Vertices[0].Calc, o.Vertices[1].Calc, o.Vertices[2].Calc};
    CVector n[3];
    for (int i = 0; i < 3; i++) {
        n[i] = (c[(i + 1) % 3] - L) ^ (c[i] - L);
        n[i].Normalise();
    }
    std::mt19937 rng(122);
    std::uniform_real_distribution<float> xy(-1.5f, 2.5f), z(-6, 7);
    int inside = 0, outside = 0;
    for (int k = 0; k < 4000; k++) {
        const CVector p = MakeVector(xy(rng), xy(rng), z(rng));
        float worst = -1e9f;
        for (int i = 0; i < 3; i++) worst = std::max(worst, n[i] | (p - L));
        if (f_abs(worst) < 1e-3f) continue;  // too close to a side to call
        const bool expect = worst < 0;
        EXPECT_EQ(InCone(v, p), expect) << p.x << " " << p.y << " " << p.z;
        (expect ? inside : outside)++;
    }
    EXPECT_GT(inside, 100);  // the cone on both sides of the face is reached
    EXPECT_GT(outside, 100);
    EXPECT_TRUE(InCone(v, MakeVector(0.2f, 0.2f, 2)));    // between light and face
    EXPECT_TRUE(InCone(v, MakeVector(0.2f, 0.2f, -3)));   // beyond it
    EXPECT_FALSE(InCone(v, MakeVector(-0.5f, 0.2f, -3)));
    v.Free();
    o.Free();
}

// A face group with one square outline: four side planes and a cone
// through the square.
TEST(LightVolumes, SquareGroupGivesFourPlanes) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);  // y = 0, normal +y
    o.Calculate();
    CBSPOrtho tree;
    tree.BuildWithFigures(1, &o);
    ASSERT_EQ(tree.Groups->Length, 1);
    CFaceGROUP *g = &tree.Groups->First->data;
    const CVector L = MakeVector(0.5f, 5, 0.5f);
    for (float factor : {-1.0f, 1.0f}) {
        CBSPVolumic v;
        v.BuildGroupVolume(&o, g, -1.0f, factor, L);
        ASSERT_NE(v.Root, nullptr);
        EXPECT_EQ(Planes(v), 4);
        EXPECT_TRUE(InCone(v, MakeVector(0.5f, -1, 0.5f)));
        EXPECT_TRUE(InCone(v, MakeVector(0.75f, 2, 0.75f)));
        EXPECT_FALSE(InCone(v, MakeVector(0.9f, 2, 0.5f)));  // the cone narrows towards the light
        EXPECT_TRUE(InCone(v, MakeVector(1.3f, -4, 0.5f)));   // the cone widens past the square
        EXPECT_FALSE(InCone(v, MakeVector(1.2f, 0.5f, 0.5f)));
        EXPECT_FALSE(InCone(v, MakeVector(0.5f, -1, -2)));
        v.Free();
    }
    // A group without outlines gives no tree.
    CFaceGROUP empty;
    CBSPVolumic none;
    none.BuildGroupVolume(&o, &empty, -1.0f, 1.0f, L);
    EXPECT_EQ(none.Root, nullptr);
    tree.Free();
    o.Free();
}

// Outlines of any length: a zig-zag strip of 300 squares gives a cone with
// a plane per outline edge, past any fixed table size.
TEST(LightVolumes, LongOutlinesFitTheirArrays) {
    CObject3D o;
    meshfix::Grid(o, 300, 1);
    for (int x = 0; x <= 300; x++) o.Vertices[301 + x].Stok.z = 1.0f + (x % 2) * 0.25f;
    meshfix::End(o);
    o.Calculate();
    CBSPOrtho tree;
    tree.BuildWithFigures(0, &o);
    ASSERT_EQ(tree.Groups->Length, 1);
    CBSPVolumic v;
    v.BuildGroupVolume(&o, &tree.Groups->First->data, -1.0f, 1.0f, MakeVector(150, 50, 0.5f));
    ASSERT_NE(v.Root, nullptr);
    EXPECT_TRUE(InCone(v, MakeVector(150, -1, 0.5f)));
    EXPECT_FALSE(InCone(v, MakeVector(150, -1, 3)));
    v.Free();
    tree.Free();
    o.Free();
}

TEST(LightVolumes, FlatArrayTreeAndZones) {
    CTriangle2 t[4];
    t[0].P0 = MakeVector(0, 0, 0);
    t[0].P1 = MakeVector(1, 0, 0);
    t[0].P2 = MakeVector(0, 1, 0);
    t[0].Normal = MakeVector(0, 0, 1);
    t[0].Mask = 0;
    CBSPVolumic v;
    CBSPNode *n = v.BuildNode2(t, 1, 0, -1, 1.0f);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Type, BSP_SPLIT);
    EXPECT_EQ(n->Left->Type, BSP_OUTSIDE);
    EXPECT_EQ(n->Right->Type, BSP_INSIDE);
    EXPECT_EQ(t[0].Mask, -1);
    CBSPVolumic::FreeNode(n);
    EXPECT_EQ(v.BuildNode2(t, 0, 0, -1, 1.0f), nullptr);

    // A triangle in the splitter's plane goes to the back; one across it is
    // cut into a front piece and two back pieces.
    t[0].Mask = 0;
    t[1] = t[0];
    t[1].P0 = MakeVector(2, 2, 0);
    t[2] = t[0];
    t[2].P0 = MakeVector(0, 0, -1);
    t[2].P1 = MakeVector(1, 0, 1);
    t[2].P2 = MakeVector(0, 1, -1);
    CTriangle2 room[8];
    room[0] = t[1];
    room[1] = t[2];
    int count = 2, back = 0, front = 0;
    DecoupeTRIANGLE_array(&room[0], room, &count, 0, &back, &front, 1.0f, 0, 0, 1, 0);
    EXPECT_EQ(room[0].Mask, 2);
    DecoupeTRIANGLE_array(&room[1], room, &count, 0, &back, &front, 1.0f, 0, 0, 1, 0);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(room[1].Mask, 3);  // the lone corner's piece, in front
    EXPECT_NEAR(room[1].P1.z, 0.0f, 1e-6f);
    EXPECT_EQ(room[2].Mask, 2);
    EXPECT_EQ(room[3].Mask, 2);
    EXPECT_EQ(back, 3);
    EXPECT_EQ(front, 1);
}

// The cone of tagged faces: a closed tagged mesh has no outline edge, an
// open patch one side plane per outline edge.
TEST(LightVolumes, TaggedFacesCone) {
    CObject3D cube;
    meshfix::SharedCube(cube);
    cube.Calculate();
    CBSPVolumic v;
    v.BuildVolume(&cube, -1.0f, 1.0f, MakeVector(0, 5, 0), 0);
    EXPECT_EQ(v.Root, nullptr);
    cube.Free();

    CObject3D o;
    meshfix::Grid(o, 3, 3);
    o.Calculate();
    for (int f : {8, 9}) o.Faces[f].Tag = 4;  // the centre square
    v.BuildVolume(&o, -1.0f, 1.0f, MakeVector(1.5f, 5, 1.5f), 4);
    ASSERT_NE(v.Root, nullptr);
    EXPECT_EQ(Planes(v), 4);
    v.Free();
    o.Free();
}

TEST(LightVolumes, ObjectVolumeFromRestPositions) {
    CObject3D cube;
    meshfix::SharedCube(cube);
    cube.Coo.Init(100, 0, 0);  // ignored: rest positions
    CBSPVolumic v;
    v.BuildObjectVolume(&cube, 1.0f, 1.0f);
    ASSERT_NE(v.Root, nullptr);
    EXPECT_EQ(Planes(v), 6);
    EXPECT_TRUE(v.Inside(MakeVector(0.1f, 0.2f, -0.3f)));
    EXPECT_FALSE(v.Inside(MakeVector(0.1f, 0.8f, -0.3f)));
    v.Free();
    cube.Free();
}

// Shadow volumes kept with the groups of a tree: clean drops them and keeps
// the tree; Free releases what is left.
TEST(LightVolumes, GroupVolumesAreReleased) {
    CObject3D o;
    meshfix::SplitCube(o, 2.0f);
    o.Calculate();
    CBSPOrtho tree;
    tree.BuildWithFigures(1, &o);
    CMatrix id;
    id.Id();
    CVector all[5] = {MakeVector(-10, 0, 0), MakeVector(10, -10, -10), MakeVector(10, 10, -10),
                      MakeVector(10, 10, 10), MakeVector(10, -10, 10)};
    for (CElement<CFaceGROUP *> *g = tree.FrustumGetGroupList(all, id)->First; g; g = g->next) {
        CBSPVolumic *v = AddGroupVolume(g->data);
        v->BuildGroupVolume(&o, g->data, -1.0f, 1.0f, MakeVector(0, 9, 0));
        EXPECT_EQ(g->data->Volumes->Count, 1);
    }
    tree.clean();
    for (CElement<CFaceGROUP> *g = tree.Root->Front->GroupList->First; g; g = g->next)
        EXPECT_EQ(g->data.Volumes, nullptr);
    ASSERT_NE(tree.Root, nullptr);
    AddGroupVolume(&tree.Root->Back->GroupList->First->data)->BuildVolumeFace(&o, 0, 0, 0, MakeVector(0, 9, 0));
    tree.Free();  // frees the volume left
    o.Free();
}
