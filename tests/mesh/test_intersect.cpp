// Segment against face tests: the exact and widened face tests, the matrix
// form on placed positions, and the whole-mesh walk in face order.
#include "mesh/object3d.h"
#include "tests/mesh/mesh_fixtures.h"

#include <gtest/gtest.h>

namespace {

// The face (0, 0, 0), (0, 1, 0), (1, 0, 0), normal +z, calculated.
void UnitFace(CObject3D &o) {
    meshfix::Triangle(o, MakeVector(0, 0, 0), MakeVector(0, 1, 0), MakeVector(1, 0, 0));
    o.Calculate();
}

}  // namespace

TEST(SegmentFace, HitPointParameterAndNormal) {
    CObject3D o;
    UnitFace(o);
    ASSERT_FLOAT_EQ(o.Faces[0].NormCalc.z, 1.0f);
    ASSERT_TRUE(o.IntersectFace(MakeVector(0.2f, 0.2f, 1), MakeVector(0.2f, 0.2f, -1), &o.Faces[0]));
    EXPECT_FLOAT_EQ(o.HitPoint.x, 0.2f);
    EXPECT_FLOAT_EQ(o.HitPoint.y, 0.2f);
    EXPECT_FLOAT_EQ(o.HitPoint.z, 0.0f);
    EXPECT_FLOAT_EQ(o.HitT, 0.5f);
    EXPECT_FLOAT_EQ(o.HitNormal.z, 1.0f);
    // Either direction crosses.
    EXPECT_TRUE(o.IntersectFace(MakeVector(0.2f, 0.2f, -1), MakeVector(0.2f, 0.2f, 3), &o.Faces[0]));
    EXPECT_FLOAT_EQ(o.HitT, 0.25f);
    o.Free();
}

TEST(SegmentFace, ToleranceEndsOnThePlaneAndMisses) {
    CObject3D o;
    UnitFace(o);
    CFace *f = &o.Faces[0];
    struct Case {
        CVector a, b;
        bool exact, approx;
    } cases[] = {
        {MakeVector(-0.0005f, 0.2f, 1), MakeVector(-0.0005f, 0.2f, -1), false, true},
        {MakeVector(-0.1f, 0.2f, 1), MakeVector(-0.1f, 0.2f, -1), false, false},
        {MakeVector(0.2f, 0.2f, 1), MakeVector(0.2f, 0.2f, 0), false, false},   // ends on the plane
        {MakeVector(0.2f, 0.2f, 0), MakeVector(0.2f, 0.2f, -1), false, false},  // starts on it
        {MakeVector(0, 0, 0), MakeVector(1, 1, 0), false, false},               // lies in it
        {MakeVector(0.2f, 0.2f, 2), MakeVector(0.2f, 0.2f, 1), false, false},   // short of it
        {MakeVector(0, 0.5f, 1), MakeVector(0, 0.5f, -1), true, true},          // on an edge
    };
    for (const Case &c : cases) {
        o.HitT = -7.0f;
        EXPECT_EQ(o.IntersectFace(c.a, c.b, f), c.exact) << c.a.x << " " << c.b.z;
        if (!c.exact) {
            EXPECT_EQ(o.HitT, -7.0f) << "a miss stores nothing";
        }
        EXPECT_EQ(o.IntersectFaceApprox(c.a, c.b, f), c.approx) << c.a.x << " " << c.b.z;
    }
    EXPECT_TRUE(o.FaceApprox(MakeVector(-0.0005f, 0.2f, 0), f));
    EXPECT_FALSE(o.FaceApprox(MakeVector(-0.1f, 0.2f, 0), f));
    // A face without a normal never gives a hit.
    f->NormCalc.Init(0, 0, 0);
    EXPECT_FALSE(o.IntersectFace(MakeVector(0.2f, 0.2f, 1), MakeVector(0.2f, 0.2f, -1), f));
    o.Free();
}

TEST(SegmentFace, MatrixFormReadsPlacedPositions) {
    CObject3D o;
    UnitFace(o);
    CMatrix m;
    m.Id();
    m.RotationDegre(0, 180, 0);  // turns +z to -z
    m.Translation(5, 0, 0);
    for (int i = 0; i < 3; i++) o.Vertices[i].Placed = o.Vertices[i].Stok * m;
    const CVector a = MakeVector(0.2f, 0.2f, 1) * m, b = MakeVector(0.2f, 0.2f, -1) * m;
    ASSERT_TRUE(o.IntersectFaceMatrix(a, b, &o.Faces[0], m));
    EXPECT_NEAR(o.HitT, 0.5f, 1e-5f);
    EXPECT_NEAR(o.HitNormal.z, -1.0f, 1e-5f);
    EXPECT_NEAR(o.HitPoint.x, (MakeVector(0.2f, 0.2f, 0) * m).x, 1e-5f);
    // The calculated positions are not what it reads.
    EXPECT_FALSE(o.IntersectFaceMatrix(MakeVector(0.2f, 0.2f, 1), MakeVector(0.2f, 0.2f, -1), &o.Faces[0], m));
    o.Free();
}

// Ten stacked copies of the unit face at z = 0 .. 9, the segment from above
// crossing all of them: faces 3 and 7 alone are in the way when the others
// are moved aside, and the first in index order wins whatever the distance.
TEST(SegmentFace, ObjectWalkTakesTheFirstFaceInIndexOrder) {
    CObject3D o;
    meshfix::Begin(o, 30, 10);
    for (int f = 0; f < 10; f++) {
        const float dx = (f == 3 || f == 7) ? 0.0f : 50.0f;
        const float z = f == 3 ? 8.0f : (f == 7 ? 1.0f : (float)f);
        meshfix::Vertex(o, 3 * f, dx, 0, z);
        meshfix::Vertex(o, 3 * f + 1, dx, 1, z);
        meshfix::Vertex(o, 3 * f + 2, dx + 1, 0, z);
        o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
    }
    meshfix::End(o);
    o.Calculate();
    const CVector A = MakeVector(0.2f, 0.2f, 0), B = MakeVector(0.2f, 0.2f, 10);
    ASSERT_TRUE(o.IntersectObjet(A, B, A));
    EXPECT_EQ(o.HitFace, 3);  // face 7 is nearer to A
    EXPECT_NEAR(o.HitPoint.z, 8.0f, 1e-5f);
    ASSERT_TRUE(o.IntersectObjetApprox(A, B, A));
    EXPECT_EQ(o.HitFace, 3);
    // Hits no farther from A than C are passed over (HitFace still notes them).
    ASSERT_TRUE(o.IntersectObjet(A, B, MakeVector(0.2f, 0.2f, 8.5f)) == false);
    EXPECT_EQ(o.HitFace, 7);
    ASSERT_TRUE(o.IntersectObjet(A, B, MakeVector(0.2f, 0.2f, 5)));
    EXPECT_EQ(o.HitFace, 3);
    // C beyond every face.
    EXPECT_FALSE(o.IntersectObjet(A, B, MakeVector(0, 0, 100)));
    CObject3D empty;
    EXPECT_FALSE(empty.IntersectObjet(A, B, A));
    o.Free();
}
