// The collision mesh: its face tree and placement after Init, Actualise
// with an explicit placement, the bounds and the per-face boxes.
#include "spatial/collision_mesh.h"

#include "mesh/object3d.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Items(const CList<int> *l) {
    std::vector<int> v;
    for (const CElement<int> *e = l->First; e; e = e->next) v.push_back(e->data);
    return v;
}

}  // namespace

TEST(CollisionMesh, InitPlacesTheTreeAtTheMesh) {
    CObject3D o;
    meshfix::Grid(o, 8, 8);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok -= MakeVector(4, 0, 4);
    o.Coo.Init(10, 0, 0);
    o.Rot.Init(0, 0, 0);
    CCollisionMesh cm;
    cm.Init(&o, 0.3f, 0.4f, 4);
    EXPECT_EQ(cm.Ready, 1);
    EXPECT_EQ(cm.OwnerSet, 0);
    EXPECT_FLOAT_EQ(cm.Response, 0.3f);
    EXPECT_FLOAT_EQ(cm.Friction, 0.4f);
    EXPECT_FLOAT_EQ(cm.Owner.m[12], 10.0f);
    ASSERT_NE(cm.Tree.Root, nullptr);
    // World (10, 0, 0) is the rest origin: the list holds the faces of the
    // four squares around it (and other faces of the leaves it reaches).
    const std::vector<int> near = Items(cm.Tree.GetFaceList(MakeVector(10, 0, 0), 0.5f, cm.Owner, 5));
    int around = 0;
    for (int f : near) {
        const CVector c = (o.Faces[f].p0->Stok + o.Faces[f].p1->Stok + o.Faces[f].p2->Stok) * (1.0f / 3.0f);
        if (f_abs(c.x) < 1.0f && f_abs(c.z) < 1.0f) around++;
    }
    EXPECT_EQ(around, 8);
    EXPECT_LT(near.size(), (size_t)o.nFaces);
    // World (0, 0, 0) is rest x = -10: no face of the x > 0 half.
    for (int f : Items(cm.Tree.GetFaceList(MakeVector(0, 0, 0), 0.5f, cm.Owner, 5))) {
        EXPECT_LE(std::min(o.Faces[f].p0->Stok.x, std::min(o.Faces[f].p1->Stok.x, o.Faces[f].p2->Stok.x)), 0.0f);
    }
    EXPECT_FLOAT_EQ(o.Vertices[0].Calc.x, 6.0f);
    cm.Tree.Free();
    o.Free();
}

// OwnerMatrix: world positions by the given placement (normals turned
// without its translation), Owner kept though the mesh's Coo differs.
TEST(CollisionMesh, ActualiseAfterOwnerMatrix) {
    CObject3D o;
    meshfix::Grid(o, 2, 2);
    o.Coo.Init(100, 100, 100);
    o.Rot.Init(0, 0, 0);
    CCollisionMesh cm;
    cm.Init(&o, 0.3f, 0.3f, 1);
    CMatrix place;
    place.Id();
    place.RotationDegre(90, 0, 0);
    place.Translation(1, 2, 3);
    cm.OwnerMatrix(place);
    cm.Actualise(0);
    EXPECT_EQ(cm.Actualised, 1);
    EXPECT_EQ(cm.OwnerSet, 1);
    for (int k = 0; k < 16; k++) EXPECT_EQ(cm.Owner.m[k], place.m[k]);
    const CVector w = o.Vertices[4].Stok * place;
    EXPECT_NEAR(o.Vertices[4].Calc.x, w.x, 1e-5f);
    EXPECT_NEAR(o.Vertices[4].Calc.y, w.y, 1e-5f);
    EXPECT_NEAR(o.Vertices[4].Calc.z, w.z, 1e-5f);
    CMatrix rot = place;
    rot.m[12] = rot.m[13] = rot.m[14] = 0;
    const CVector n = o.Faces[0].Norm * rot;
    EXPECT_NEAR(o.Faces[0].NormCalc.x, n.x, 1e-5f);
    EXPECT_NEAR(o.Faces[0].NormCalc.y, n.y, 1e-5f);
    EXPECT_NEAR(o.Faces[0].NormCalc.z, n.z, 1e-5f);
    EXPECT_NEAR(o.Faces[0].NormCalc.Norme(), 1.0f, 1e-4f);
    // Bounds in world coordinates: the grid 0..2 in x and z, turned about x.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < o.nVertices; i++) {
        const CVector &c = o.Vertices[i].Calc;
        const float v[3] = {c.x, c.y, c.z};
        for (int k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], v[k]);
            hi[k] = std::max(hi[k], v[k]);
        }
    }
    EXPECT_FLOAT_EQ(cm.Min.x, lo[0]);
    EXPECT_FLOAT_EQ(cm.Max.y, hi[1]);
    EXPECT_FLOAT_EQ(cm.Min.z, lo[2]);
    cm.Tree.Free();
    o.Free();
}

// A flat mesh: Extent.y is the floor SMALLF2 and Radius is measured before
// the floor; Extent ignores the placement. Face half-sizes of a face in the
// plane z = 5 are 0 along z.
TEST(CollisionMesh, FlatExtentAndFaceHalfSizes) {
    CObject3D o;
    meshfix::Grid(o, 3, 4);
    o.Coo.Init(50, 0, 0);
    o.Rot.Init(0, 0, 0);
    CCollisionMesh cm;
    cm.Init(&o, 0.3f, 0.3f, 1);
    cm.Actualise(1);
    EXPECT_FLOAT_EQ(cm.Extent.x, 3.0f);
    EXPECT_FLOAT_EQ(cm.Extent.y, SMALLF2);
    EXPECT_FLOAT_EQ(cm.Extent.z, 4.0f);
    EXPECT_NEAR(cm.Radius, 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(cm.Max.y, 0.0f);
    EXPECT_FLOAT_EQ(cm.Min.x, 50.0f);
    cm.Tree.Free();
    o.Free();

    CObject3D t;
    meshfix::Triangle(t, MakeVector(0, 0, 5), MakeVector(0, 3, 5), MakeVector(6, 0, 5));
    t.Coo.Init(0, 0, 0);
    t.Rot.Init(0, 0, 0);
    CCollisionMesh ct;
    ct.Init(&t, 0.3f, 0.3f, 1);
    ct.Actualise(0);
    ASSERT_NE(FaceCollisionOf(&t), nullptr);
    const CVector c = t.FaceCollision[0].Centre, h = t.FaceCollision[0].Half;
    EXPECT_FLOAT_EQ(c.x, 2.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f);
    EXPECT_FLOAT_EQ(c.z, 5.0f);
    EXPECT_FLOAT_EQ(h.x, 4.0f);  // max(6 - 2, 2 - 0)
    EXPECT_FLOAT_EQ(h.y, 2.0f);
    EXPECT_FLOAT_EQ(h.z, 0.0f);
    ct.Tree.Free();
    t.Free();
}

// A mesh without faces: empty tree, bounds at its placed origin; without
// vertices the extent floor, and the radius of the start extent (-10000 on
// every axis).
TEST(CollisionMesh, EmptyMeshes) {
    CObject3D o;
    o.Coo.Init(3, 4, 5);
    o.Rot.Init(0, 0, 0);
    CCollisionMesh cm;
    cm.Init(&o, 0.3f, 0.3f, 1);
    cm.Actualise(0);
    EXPECT_EQ(cm.Tree.Root, nullptr);
    EXPECT_FLOAT_EQ(cm.Min.x, 3.0f);
    EXPECT_FLOAT_EQ(cm.Max.z, 5.0f);
    EXPECT_FLOAT_EQ(cm.Extent.x, SMALLF2);
    EXPECT_NEAR(cm.Radius, 17320.508f, 0.01f);
    CMatrix id;
    id.Id();
    EXPECT_EQ(cm.Tree.GetFaceList(MakeVector(0, 0, 0), 10, id, 0)->Length, 0);
}

// Init2 builds a group tree over the mesh.
TEST(CollisionMesh, GroupTreeThroughInit2) {
    CObject3D o;
    meshfix::SplitCube(o, 2.0f);
    o.Coo.Init(0, 0, 0);
    o.Rot.Init(0, 0, 0);
    CCollisionMesh cm;
    cm.Init2(&o, 0.3f, 0.3f, 6);
    ASSERT_NE(cm.Tree.Groups, nullptr);
    EXPECT_EQ(cm.Tree.Groups->Length, 6);
    EXPECT_EQ(cm.Tree.GetGroupList()->Length, 6);
    // Reusing the record: moving a fresh one in frees the old tree.
    cm = CCollisionMesh();
    EXPECT_EQ(cm.Tree.Root, nullptr);
    o.Free();
}

// The three initialisations on one mesh with two tagged faces: a face
// tree; a group tree over every face (the tags tell two groups apart); a
// group tree over the tagged faces only. Each keeps the settings and the
// mesh's placement and leaves the faces' tags as they were.
TEST(CollisionMesh, InitKindsBuildTheirTrees) {
    struct Case {
        int kind;
        int groups;                           // -1: no group list
        std::vector<std::vector<int>> faces;  // of each group
    } cases[] = {
        {1, -1, {}},
        {2, 2, {{0, 1}, {2, 3}}},
        {3, 1, {{2, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        CObject3D o;
        meshfix::Grid(o, 2, 1);
        o.Faces[2].Tag = o.Faces[3].Tag = 9;
        o.Coo.Init(0, 5, 0);
        o.Rot.Init(0, 0, 0);
        CCollisionMesh cm;
        if (c.kind == 1) cm.Init(&o, 0.25f, 0.5f, 3);
        if (c.kind == 2) cm.Init2(&o, 0.25f, 0.5f, 3);
        if (c.kind == 3) cm.Init3(&o, 0.25f, 0.5f, 3);
        EXPECT_EQ(cm.Ready, 1);
        EXPECT_EQ(cm.Mesh, &o);
        EXPECT_FLOAT_EQ(cm.Response, 0.25f);
        EXPECT_FLOAT_EQ(cm.Friction, 0.5f);
        EXPECT_FLOAT_EQ(cm.Owner.m[13], 5.0f);
        ASSERT_NE(cm.Tree.Root, nullptr);
        if (c.groups < 0) {
            EXPECT_TRUE(cm.Tree.Groups == nullptr || cm.Tree.Groups->Length == 0);
            EXPECT_EQ(cm.Tree.GetFaceList(MakeVector(0, 5, 0), 100.0f, cm.Owner, 0)->Length, 4);
        } else {
            ASSERT_NE(cm.Tree.Groups, nullptr);
            ASSERT_EQ(cm.Tree.Groups->Length, c.groups);
            int g = 0;
            for (const CElement<CFaceGROUP> *e = cm.Tree.Groups->First; e; e = e->next, g++)
                EXPECT_EQ(Items(e->data.Faces), c.faces[g]);
        }
        EXPECT_EQ(o.Faces[0].Tag, 0);
        EXPECT_EQ(o.Faces[2].Tag, 9);
        cm.Tree.Free();
        o.Free();
    }
}
