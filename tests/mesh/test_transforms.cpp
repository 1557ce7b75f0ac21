// Placement (against Eigen), baked transforms, boxes and centres, smooth
// normals of morph keys, bulk tag writes and coplanar labelling, radius and
// the spherified copy.
#include "mesh_fixtures.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

// Makes a cloud of points with no faces, one vertex per entry in the same order. Only Stok is
// filled in here, so a test that reads Norm or Calc sets it itself or has it computed.
void Points(CObject3D &o, const std::vector<CVector> &p) {
    meshfix::Begin(o, (int)p.size(), 0);
    for (size_t i = 0; i < p.size(); i++) o.Vertices[i].Stok = p[i];
}

// The placement of a row vector: p Rx Ry Rz-ordered block (x acts last in
// column form) then the move, in double precision.
Eigen::Vector3d EigenPlace(const CVector &rot, const CVector &pos, const CVector &p, bool point) {
    // Builds the column-form matrix Rx Ry Rz and applies its transpose, which is the same as
    // multiplying the row vector p from the left. For rot (0, 0, 90) the point (1, 0, 0) goes to
    // (0, -1, 0), the turn that CalculateGoldenTurns also expects. Angles come in degrees.
    const double k = M_PI / 180.0;
    const Eigen::Matrix3d R = (Eigen::AngleAxisd(rot.x * k, Eigen::Vector3d::UnitX()) *
                               Eigen::AngleAxisd(rot.y * k, Eigen::Vector3d::UnitY()) *
                               Eigen::AngleAxisd(rot.z * k, Eigen::Vector3d::UnitZ()))
                                  .toRotationMatrix();
    Eigen::Vector3d r = R.transpose() * Eigen::Vector3d(p.x, p.y, p.z);
    // Normals are directions, so callers pass false for them and the move is left out.
    if (point) r += Eigen::Vector3d(pos.x, pos.y, pos.z);
    return r;
}

TEST(MeshTransforms, CalculateMatchesEigen) {
    // The set runs from no turn and single quarter turns, where a wrong sign or axis is easy to
    // read, to mixed, negative and over-180 angles, where the order of the three turns matters.
    const CVector rotations[] = {V(0, 0, 0), V(0, 0, 90), V(90, 0, 0), V(0, 90, 0), V(30, 45, 60),
                                 V(-120, 10, 200), V(359, -89, 1)};
    const CVector positions[] = {V(0, 0, 0), V(3, -2, 7.5f)};
    CObject3D o;
    meshfix::SplitCube(o, 2.0f);
    // Each vertex is shifted by an amount that depends on its index, which breaks the symmetry of
    // the cube; otherwise a swapped axis could land on another corner's value. The normals are not
    // recomputed, and need not be: each is compared with its own turned Norm.
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok += V(0.3f * i, -0.1f * i, 0.05f * i);
    for (const CVector &rot : rotations)
        for (const CVector &pos : positions) {
            SCOPED_TRACE(testing::Message() << rot.x << " " << rot.y << " " << rot.z << " at " << pos.x);
            o.Rot = rot;
            o.Coo = pos;
            o.Calculate();
            for (int i = 0; i < o.nVertices; i++) {
                const Eigen::Vector3d p = EigenPlace(rot, pos, o.Vertices[i].Stok, true);
                const Eigen::Vector3d n = EigenPlace(rot, pos, o.Vertices[i].Norm, false);
                // Positions get 3.2e-4 and normals 2e-6, because the rounding error of a float
                // grows with the size of the coordinates, and a position also carries the move.
                ExpectNear(o.Vertices[i].Calc, V((float)p.x(), (float)p.y(), (float)p.z()), 2e-5f * 16);
                ExpectNear(o.Vertices[i].NormCalc, V((float)n.x(), (float)n.y(), (float)n.z()), 2e-6f);
            }
            for (int f = 0; f < o.nFaces; f++) {
                const Eigen::Vector3d n = EigenPlace(rot, pos, o.Faces[f].Norm, false);
                ExpectNear(o.Faces[f].NormCalc, V((float)n.x(), (float)n.y(), (float)n.z()), 2e-6f);
            }
        }
    o.Free();
}

// Fixed answers worked out without EigenPlace, so a convention mistake made in both the helper and
// Calculate would still show. A positive quarter turn about z takes +x to -y and +y to +x; one
// about x takes +y to -z.
TEST(MeshTransforms, CalculateGoldenTurns) {
    struct Case {
        CVector rot, in, out;
    } cases[] = {
        {V(0, 0, 90), V(1, 0, 0), V(0, -1, 0)},
        {V(0, 0, 90), V(0, 1, 0), V(1, 0, 0)},
        {V(90, 0, 0), V(0, 1, 0), V(0, 0, -1)},
        {V(0, 0, 0), V(1.5f, -2, 3), V(1.5f, -2, 3)},
    };
    for (const Case &c : cases) {
        CObject3D o;
        Points(o, {c.in});
        // The normal starts equal to the point, so with no move set both results have to match the
        // same expected value.
        o.Vertices[0].Norm = c.in;
        o.Rot = c.rot;
        o.Calculate();
        ExpectNear(o.Vertices[0].Calc, c.out, 1e-6f);
        ExpectNear(o.Vertices[0].NormCalc, c.out, 1e-6f);
        o.Free();
    }
}

// A scaling matrix as both point and normal matrix: normals keep the scale
// (no renormalisation); the normal matrix's translation is ignored.
TEST(MeshTransforms, CallerMatricesAndApply) {
    CObject3D o;
    meshfix::Triangle(o, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    CMatrix M;
    M.Id();
    M.Scaling(2, 2, 2);
    M.Translation(1, 2, 3);
    o.Calculate(&M, &M);
    // Vertex 1 is (1, 0, 0): scaled to (2, 0, 0), then moved to (3, 2, 3). Moving before scaling
    // would give (4, 4, 6).
    ExpectNear(o.Vertices[1].Calc, V(3, 2, 3), 1e-6f);
    // A unit normal along y becomes (0, 2, 0), length 2. Had the translation been added it would
    // be (1, 4, 3), length about 5.1, and a renormalised one would have length 1.
    EXPECT_NEAR(o.Vertices[0].NormCalc.Norme(), 2.0f, 1e-5f);
    EXPECT_NEAR(o.Faces[0].NormCalc.Norme(), 2.0f, 1e-5f);

    o.nKeys = 1;
    o.VerticesKeys[0] = new CShortVertex[3];
    // The key is a copy of the rest pose, so Apply has to bring vertex 1 of the key to the same
    // (3, 2, 3) as the rest vertex. The array needs one entry per vertex.
    for (int i = 0; i < 3; i++) o.VerticesKeys[0][i] = {o.Vertices[i].Stok, o.Vertices[i].Norm};
    const CVector calc = o.Vertices[1].Calc;
    // Cleared first, so the 1 read afterwards can only come from Apply.
    o.Modified = 0;
    o.Apply(M, M);
    EXPECT_EQ(o.Modified, 1);
    ExpectNear(o.Vertices[1].Stok, V(3, 2, 3), 1e-6f);
    ExpectNear(o.VerticesKeys[0][1].Stok, V(3, 2, 3), 1e-6f);
    EXPECT_NEAR(o.VerticesKeys[0][1].Norm.Norme(), 2.0f, 1e-5f);
    EXPECT_NEAR(o.Faces[0].Norm.Norme(), 2.0f, 1e-5f);
    ExpectNear(o.Vertices[1].Calc, calc, 0.0f);  // world data left stale
    o.Free();
}

// Set bakes the placement and leaves it in place: twice is twice.
TEST(MeshTransforms, SetKeepsPlacement) {
    CObject3D o;
    Points(o, {V(1, 0, 0)});
    o.Vertices[0].Norm = V(1, 0, 0);
    o.Rot = V(0, 0, 90);
    o.Coo = V(10, 0, 0);
    o.Set();
    // The turn takes (1, 0, 0) to (0, -1, 0) and the move adds 10 in x.
    ExpectNear(o.Vertices[0].Stok, V(10, -1, 0), 1e-5f);
    ExpectNear(o.Vertices[0].Norm, V(0, -1, 0), 1e-6f);
    ExpectNear(o.Coo, V(10, 0, 0), 0.0f);
    o.Set();
    // The second call starts from the baked (10, -1, 0). The turn gives (-1, -10, 0) and the move
    // adds 10 in x again, hence (9, -10, 0). If Set cleared Rot and Coo, the point would stay at
    // (10, -1, 0).
    ExpectNear(o.Vertices[0].Stok, V(10 - 1, -10, 0), 1e-4f);
    ExpectNear(o.Vertices[0].Norm, V(-1, 0, 0), 1e-6f);
    o.Free();
}

// The expected values fit a box whose minimum starts at 100000 and maximum at -100000 on each
// axis. With no points the extent is therefore -200000 and the centre 0. Points at x 200000 and
// 300000 leave the minimum at 100000, giving extent 200000 and centre 200000, although their mean
// is 250000. Changing the start values changes these rows. In the "box" row the z values 3, 0, 0
// tell the box centre 1.5 from the mean 1.
TEST(MeshTransforms, BoxesAndCentres) {
    struct Case {
        const char *name;
        std::vector<CVector> points;
        CVector box, extent, mean;
    } cases[] = {
        {"empty", {}, V(0, 0, 0), V(-200000, -200000, -200000), V(0, 0, 0)},
        {"box", {V(1, 0, 3), V(0, 2, 0), V(2, 1, 0)}, V(1, 1, 1.5f), V(2, 2, 3), V(1, 1, 1)},
        {"beyond the start box", {V(200000, 0, 0), V(300000, 0, 0)}, V(200000, 0, 0), V(200000, 0, 0),
         V(250000, 0, 0)},
        {"below the start box", {V(-200000, 1, 1), V(-300000, 1, 1)}, V(-200000, 1, 1), V(200000, 0, 0),
         V(-250000, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        Points(o, c.points);
        // Calc is written by hand as twice Stok, so CenterCalc gives the doubled mean only if it
        // reads Calc and not Stok.
        for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Calc = o.Vertices[i].Stok * 2.0f;
        ExpectNear(o.BoundingCenter(), c.box, 1e-3f);
        EXPECT_FLOAT_EQ(o.Bounding(0), c.extent.x);
        EXPECT_FLOAT_EQ(o.Bounding(1), c.extent.y);
        EXPECT_FLOAT_EQ(o.Bounding(2), c.extent.z);
        // An axis number outside 0 to 2 answers -1.
        EXPECT_EQ(o.Bounding(3), -1.0f);
        EXPECT_EQ(o.Bounding(-1), -1.0f);
        ExpectNear(o.Center(), c.mean, 1e-2f);
        ExpectNear(o.CenterCalc(), c.mean * 2.0f, 2e-2f);
        // Centered returns the old mean and shifts the points by it, so it has to come after the
        // checks that need the original positions. The Center call after it confirms the shift.
        ExpectNear(o.Centered(), c.mean, 1e-2f);
        ExpectNear(o.Center(), V(0, 0, 0), 1e-2f);
        o.Free();
    }
}

// Recentring moves the rest and key positions, not the normals; the Coo
// form replaces the position by the box centre.
TEST(MeshTransforms, BoundingCenteredMovesKeys) {
    CObject3D o;
    Points(o, {V(2, 2, 2), V(4, 6, 2)});
    o.Vertices[0].Norm = V(0, 1, 0);
    o.nKeys = 1;
    o.VerticesKeys[0] = new CShortVertex[2];
    o.VerticesKeys[0][0] = {V(3, 3, 3), V(1, 0, 0)};
    o.VerticesKeys[0][1] = {V(5, 5, 5), V(1, 0, 0)};
    o.Coo = V(100, 0, 0);
    o.Modified = 0;
    // The box from (2, 2, 2) to (4, 6, 2) has its centre at (3, 4, 2). Coo becomes exactly that;
    // adding it to the old position would give (103, 4, 2).
    ExpectNear(o.BoundingCenteredCoo(), V(3, 4, 2), 0.0f);
    EXPECT_EQ(o.Modified, 1);
    ExpectNear(o.Coo, V(3, 4, 2), 0.0f);
    ExpectNear(o.Vertices[0].Stok, V(-1, -2, 0), 0.0f);
    ExpectNear(o.Vertices[0].Norm, V(0, 1, 0), 0.0f);
    // Keys move by the centre of the rest box, not of their own: (5, 5, 5) less (3, 4, 2) is (2,
    // 1, 3). Using the key's own centre (4, 4, 4) would give (1, 1, 1) and shift the key against
    // the rest pose.
    ExpectNear(o.VerticesKeys[0][1].Stok, V(2, 1, 3), 0.0f);
    ExpectNear(o.VerticesKeys[0][1].Norm, V(1, 0, 0), 0.0f);
    // The points are already centred, so this form finds a zero centre, and it leaves Coo alone.
    ExpectNear(o.BoundingCentered(), V(0, 0, 0), 0.0f);
    ExpectNear(o.Coo, V(3, 4, 2), 0.0f);
    o.Free();
}

// Two keys: each key's normals come from its own positions; the rest
// positions end on the second key.
TEST(MeshTransforms, CalculateNormals2WithKeys) {
    CObject3D o;
    meshfix::Triangle(o, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));  // normal +y
    o.nKeys = 2;
    // The rest pose and the two keys lie in three different planes, with normals along y, z and x,
    // so a normal taken from the wrong set of positions cannot pass.
    const CVector key0[3] = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};   // xy plane
    const CVector key1[3] = {V(0, 0, 0), V(0, 1, 0), V(0, 0, 1)};   // yz plane
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[3];
        // Key normals start at zero, so the values checked below have to be written by the call.
        for (int i = 0; i < 3; i++) o.VerticesKeys[k][i] = {k ? key1[i] : key0[i], V(0, 0, 0)};
    }
    o.CalculateNormals2(-1);
    EXPECT_EQ(o.MCV, nullptr);
    for (int i = 0; i < 3; i++) {
        // The cross product of the edges (1, 0, 0) and (0, 1, 0) is +z, and the expected normal is
        // its opposite: corners run clockwise seen from the side the normal points to.
        ExpectNear(o.VerticesKeys[0][i].Norm, V(0, 0, -1), 1e-5f);
        ExpectNear(o.VerticesKeys[1][i].Norm, V(-1, 0, 0), 1e-5f);
        ExpectNear(o.Vertices[i].Stok, key1[i], 0.0f);
        ExpectNear(o.Vertices[i].Norm, V(-1, 0, 0), 1e-5f);
        EXPECT_EQ(o.Vertices[i].Sel, 1);
    }
    // The face normal follows the last key as well, in step with the rest positions left behind by
    // the call.
    ExpectNear(o.Faces[0].Norm, V(-1, 0, 0), 1e-5f);
    o.Free();
}

// The split cube: each corner position is held by three vertices, which
// all get one normal, pointing out of the corner.
TEST(MeshTransforms, CalculateNormals2SharesCoincidentCorners) {
    CObject3D o;
    meshfix::SplitCube(o);
    o.CalculateNormals2(-1);
    for (int i = 0; i < o.nVertices; i++) {
        const CVertex &v = o.Vertices[i];
        EXPECT_NEAR(v.Norm.Norme(), 1.0f, 1e-5f);
        // Each product must be strictly positive, so the normal leans outward on all three axes. A
        // vertex that kept the normal of its own side, such as (1, 0, 0), would give 0 on two axes
        // and fail.
        EXPECT_GT(v.Norm.x * v.Stok.x, 0.0f);
        EXPECT_GT(v.Norm.y * v.Stok.y, 0.0f);
        EXPECT_GT(v.Norm.z * v.Stok.z, 0.0f);
        for (int j = 0; j < o.nVertices; j++)
            if ((o.Vertices[j].Stok - v.Stok).Norme() < 1e-6f) ExpectNear(o.Vertices[j].Norm, v.Norm, 1e-6f);
    }
    o.Free();
}

TEST(MeshTransforms, SetTagCodes) {
    CObject3D cube;
    meshfix::SharedCube(cube);
    // Six sides take the labels 1 to 6, and the return value is the next free label, 7.
    EXPECT_EQ(cube.SetTag(0x01000000u), 7u);
    std::vector<int> seen;
    for (int f = 0; f < cube.nFaces; f++) {
        const CFace &F = cube.Faces[f];
        EXPECT_GE(F.Tag, 1);
        EXPECT_LE(F.Tag, 6);
        for (int g = 0; g < cube.nFaces; g++) {
            // Which side gets which number is left open; two faces must share a tag exactly when
            // their normals agree. Sides of a cube give dot products of 1, 0 or -1, so 0.99
            // separates them clearly.
            const bool sameSide = (cube.Faces[g].Norm | F.Norm) > 0.99f;
            EXPECT_EQ(cube.Faces[g].Tag == F.Tag, sameSide) << f << " " << g;
        }
    }
    EXPECT_EQ(cube.SetTag(0x02000000u | 5), 0u);
    for (int f = 0; f < cube.nFaces; f++) EXPECT_EQ(cube.Faces[f].Tag, 5);
    // With both bits set the labelling wins over the plain write of 5, as the return value of 7
    // shows.
    EXPECT_EQ(cube.SetTag(0x03000000u | 5), 7u);
    for (int f = 0; f < cube.nFaces; f++) EXPECT_LE(cube.Faces[f].Tag, 6);
    EXPECT_EQ(cube.SetTag(0x04000000u | 0x08000000u | 0x10000000u | 0x12345u), 0u);
    for (int f = 0; f < cube.nFaces; f++) {
        // The value 0x12345 is cut to the width of each field: 0x45 is its low 8 bits in Ref,
        // 0x2345 its low 16 bits in Tag2, and Sel holds it whole.
        EXPECT_EQ(cube.Faces[f].Ref, 0x45);
        EXPECT_EQ(cube.Faces[f].Tag2, 0x2345);
    }
    for (int i = 0; i < cube.nVertices; i++) EXPECT_EQ(cube.Vertices[i].Sel, 0x12345);
    cube.Free();

    CObject3D empty;
    // With no faces no label is used up, so the next free one is still 1 in both modes.
    EXPECT_EQ(empty.SetTag(0x01000000u), 1u);
    EXPECT_EQ(empty.SetTag(0x20000000u), 1u);

    // Two separate coplanar squares: two connected groups, one plane.
    CObject3D a, b, two;
    meshfix::Grid(a, 1, 1);
    meshfix::Grid(b, 1, 1);
    for (int i = 0; i < b.nVertices; i++) b.Vertices[i].Stok.x += 5.0f;
    meshfix::Join(two, a, b);
    EXPECT_EQ(two.SetTag(0x01000000u), 3u);
    EXPECT_EQ(two.Faces[0].Tag, 1);
    EXPECT_EQ(two.Faces[3].Tag, 2);
    // This mode goes by plane alone, so the two squares share label 1 and the next free one is 2.
    // The call above separates them because they do not touch. When both bits are given, as below,
    // the result is that of the plane mode.
    EXPECT_EQ(two.SetTag(0x20000000u), 2u);
    for (int f = 0; f < two.nFaces; f++) EXPECT_EQ(two.Faces[f].Tag, 1);
    EXPECT_EQ(two.SetTag(0x21000000u), 2u);
    a.Free();
    b.Free();
    two.Free();
}

// The radius is the largest distance of a rest position from the local origin. A corner of the
// unit cube gives sqrt(0.75) = 0.8660254, with or without a Coo of 10. The last row has its
// farthest point at (3, 4, 0.5), so sqrt(25.25), where a distance from the box centre would be
// only 0.25.
TEST(MeshTransforms, Radius) {
    struct Case {
        const char *name;
        std::vector<CVector> points;
        CVector coo;
        float radius;
    } cases[] = {
        {"empty", {}, V(0, 0, 0), 0.0f},
        {"unit cube", {V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f), V(0.5f, -0.5f, 0.5f)}, V(0, 0, 0),
         0.8660254f},
        {"unit cube placed at x 10", {V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)}, V(10, 0, 0), 0.8660254f},
        {"from the origin, not the centre", {V(3, 4, 0), V(3, 4, 0.5f)}, V(0, 0, 0), std::sqrt(25.25f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        Points(o, c.points);
        o.Coo = c.coo;
        EXPECT_NEAR(o.CalculateRadius(), c.radius, 1e-6f * (1 + c.radius));
        o.Free();
    }
}

// The farthest point sets the sphere, here radius 4, and the other points are pushed out to it
// along their own direction: (0, 2, 0) becomes (0, 4, 0), and (1, 1, 1) about 2.31 on each axis.
TEST(MeshTransforms, Normalize2) {
    CObject3D o;
    Points(o, {V(4, 0, 0), V(0, 2, 0), V(0, 0, 0), V(1, 1, 1)});
    o.Vertices[1].Norm = V(0, 0, 1);
    strcpy(o.Name, "ball");
    o.Coo = V(1, 2, 3);
    CObject3D *n = o.Normalize2();
    ASSERT_EQ(n->nVertices, 4);
    ExpectNear(n->Vertices[0].Stok, V(4, 0, 0), 1e-5f);
    ExpectNear(n->Vertices[1].Stok, V(0, 4, 0), 1e-5f);
    ExpectNear(n->Vertices[1].Norm, V(0, 0, 1), 0.0f);
    // The origin has no direction to be pushed along and has to stay exactly where it is; dividing
    // by its length would give NaN.
    ExpectNear(n->Vertices[2].Stok, V(0, 0, 0), 0.0f);
    EXPECT_NEAR(n->Vertices[3].Stok.Norme(), 4.0f, 1e-5f);
    EXPECT_STREQ(n->Name, "ball");
    ExpectNear(n->Coo, V(1, 2, 3), 0.0f);
    // The source keeps its shape, since the result is a separate object. The caller owns that
    // object and both frees and deletes it.
    ExpectNear(o.Vertices[1].Stok, V(0, 2, 0), 0.0f);
    n->Free();
    delete n;
    o.Free();
}

}  // namespace
