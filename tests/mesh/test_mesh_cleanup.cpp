// Clean-up tools on one mesh: vertex splitting, Euler angles of rotation
// matrices, the unit-box normalisation and back, mesh equality and the top
// bounds.
#include "mesh/matrix_eulers.h"
#include "mesh/mesh_cleanup.h"
#include "mesh/object3d.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "tests/mesh_test_helpers.h"

namespace {

}  // namespace

TEST(MeshCleanup, ReMakeVerticesGivesEachFaceItsCopy) {
    // A fan of three triangles around vertex 0.
    CObject3D o;
    meshfix::Begin(o, 5, 3);
    meshfix::Vertex(o, 0, 0, 0, 0);
    meshfix::Vertex(o, 1, 1, 0, 0);
    meshfix::Vertex(o, 2, 1, 0, 1);
    meshfix::Vertex(o, 3, 0, 0, 1);
    meshfix::Vertex(o, 4, -1, 0, 1);
    o.Faces[0].Init(0, 2, 1);
    o.Faces[1].Init(0, 3, 2);
    o.Faces[2].Init(3, 0, 4);
    o.Faces[1].nT = 9;
    meshfix::End(o);
    o.Coo.Init(1, 2, 3);
    strcpy(o.Name, "FAN");
    EXPECT_EQ(ReMakeVertices(&o), nullptr) << "nothing marked";

    o.Vertices[0].Index = 1;
    CObject3D *r = ReMakeVertices(&o);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nVertices, 7);
    EXPECT_EQ(r->nFaces, 3);
    // Copies 0, 1, 2 of vertex 0 go to faces 0, 1, 2 in order; the other
    // vertices follow, shared.
    EXPECT_EQ(r->Faces[0].i0, 0);
    EXPECT_EQ(r->Faces[1].i0, 1);
    EXPECT_EQ(r->Faces[2].i1, 2);
    EXPECT_EQ(r->Faces[0].i1, r->Faces[1].i2) << "vertex 2 stays shared";
    EXPECT_EQ(r->Faces[1].nT, 9);
    for (int k = 0; k < 3; k++) EXPECT_EQ(r->Vertices[k].Stok.x, 0.0f);
    EXPECT_EQ(r->Vertices[3].Stok.x, 1.0f);
    EXPECT_EQ(r->Coo.z, 3.0f);
    EXPECT_STRNE(r->Name, "FAN") << "the name is not carried";
    EXPECT_EQ(o.Vertices[0].Tag, 3) << "use counts left in the tags";
    EXPECT_EQ(o.Vertices[1].Sel, 3) << "first copy of vertex 1";
    Release(r);
    o.Free();
}

TEST(MeshCleanup, EulerAnglesOfRotationMatrices) {
    // RotationDegre followed by ConvertMatrixToEulers gives the angles back
    // while y stays inside -90 to 90.
    const float table[][3] = {{0, 0, 0},     {30, 0, 0},   {0, 45, 0},  {0, 0, -60},
                              {10, 20, 30},  {-75, 80, 5}, {170, -35, -120}};
    for (const auto &a : table) {
        CMatrix m;
        m.Id();
        m.RotationDegre(a[0], a[1], a[2]);
        CVector e;
        ConvertMatrixToEulersVector(m, &e);
        EXPECT_NEAR(e.x, a[0], 1e-3f) << a[0] << " " << a[1] << " " << a[2];
        EXPECT_NEAR(e.y, a[1], 1e-3f);
        EXPECT_NEAR(e.z, a[2], 1e-3f);
    }
    // m13 = 1 (a little above, as rounding leaves it): 90 degrees about y.
    CMatrix m;
    m.Id();
    m.m[0] = m.m[10] = 0.0f;
    m.m[2] = 1.0000001f;
    m.m[8] = -1.0f;
    CObject3D o;
    ConvertMatrixToEulers(m, &o);
    EXPECT_NEAR(o.Rot.y, 90.0f, 1e-4f);
    EXPECT_FALSE(std::isnan(o.Rot.x));
}

TEST(MeshCleanup, UnitBoxAndBack) {
    CObject3D o;
    o.CubeWorld(-1, 2, 0, 3, 4, 10);
    o.Coo.Init(5, -1, 2);
    o.Rot.Init(0, 90, 20);
    o.Calculate();
    std::vector<CVector> world;
    for (int i = 0; i < o.nVertices; i++) world.push_back(o.Vertices[i].Calc);
    CObject3D *ref = o.Duplicate2();

    OBJScale(&o);
    EXPECT_EQ(o.Coo.x, 0.0f);
    EXPECT_EQ(o.Rot.y, 0.0f);
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < o.nVertices; i++) {
        const float v[3] = {o.Vertices[i].Stok.x, o.Vertices[i].Stok.y, o.Vertices[i].Stok.z};
        for (int a = 0; a < 3; a++) lo[a] = std::fmin(lo[a], v[a]), hi[a] = std::fmax(hi[a], v[a]);
    }
    for (int a = 0; a < 3; a++) {
        EXPECT_NEAR(lo[a], -0.5f, 1e-5f);
        EXPECT_NEAR(hi[a], 0.5f, 1e-5f);
    }
    // The reference carries the record: normalise it the same way.
    OBJScale(ref);
    OBJRestore(&o, ref);
    o.Calculate();
    for (int i = 0; i < o.nVertices; i++) {
        EXPECT_NEAR(o.Vertices[i].Calc.x, world[(size_t)i].x, 1e-4f);
        EXPECT_NEAR(o.Vertices[i].Calc.y, world[(size_t)i].y, 1e-4f);
        EXPECT_NEAR(o.Vertices[i].Calc.z, world[(size_t)i].z, 1e-4f);
    }
    Release(ref);
    o.Free();

    // A flat mesh: the flat axis divides by 1, nothing becomes infinite.
    CObject3D g;
    meshfix::Grid(g, 2, 2, 3.0f);
    OBJScale(&g);
    for (int i = 0; i < g.nVertices; i++) {
        EXPECT_TRUE(std::isfinite(g.Vertices[i].Stok.y));
        EXPECT_EQ(g.Vertices[i].Stok.y, 0.0f);
    }
    g.Free();
}

TEST(MeshCleanup, CompareAndTopBounds) {
    CObject3D a, b;
    a.Cube(1, 2, 3);
    b.Cube(1, 2, 3);
    EXPECT_TRUE(OBJ_Compare(&a, &b));
    b.Vertices[2].Stok.x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(OBJ_Compare(&a, &b)) << "an unordered coordinate counts as equal";
    b.Vertices[2].Stok.x = 7;
    EXPECT_FALSE(OBJ_Compare(&a, &b));
    b.Vertices[2].Stok = a.Vertices[2].Stok;
    b.Faces[4].nT = 3;
    EXPECT_FALSE(OBJ_Compare(&a, &b));
    b.Free();

    // A box of height 2 (y -1 .. 1) under a wider plate at y 5 (texture 2).
    CObject3D c;
    meshfix::Begin(c, 4, 2);
    meshfix::Vertex(c, 0, -10, 5, -10);
    meshfix::Vertex(c, 1, 10, 5, -10);
    meshfix::Vertex(c, 2, 10, 5, 10);
    meshfix::Vertex(c, 3, -10, 5, 10);
    meshfix::Quad(c, 0, 0, 1, 2, 3);
    meshfix::End(c);
    for (int f = 0; f < 2; f++) c.Faces[f].nT = 2;
    CObject3D j;
    meshfix::Join(j, a, c);
    // The bounding box (x, y and z extents) takes the result; the bounds
    // (minimum and maximum corners) stay as they were.
    j.Bounds[0] = 42.0f;
    EXPECT_FLOAT_EQ(BoundsDown(&j, 2), 1.0f - 1.5f);
    EXPECT_FLOAT_EQ(j.Box[2], -1.0f);
    EXPECT_FLOAT_EQ(j.Box[3], 1.0f);
    EXPECT_FLOAT_EQ(j.Box[0], -0.5f);
    EXPECT_FLOAT_EQ(j.Box[5], 1.5f);
    EXPECT_FLOAT_EQ(j.Bounds[0], 42.0f);
    // With the plate counted, only its top 1.5 units give x and z.
    EXPECT_FLOAT_EQ(BoundsDown(&j, 99), 3.5f);
    EXPECT_FLOAT_EQ(j.Box[0], -10.0f);
    EXPECT_FLOAT_EQ(j.Box[1], 10.0f);
    EXPECT_FLOAT_EQ(j.Box[2], -1.0f);
    j.Free();
    c.Free();
    a.Free();
}
