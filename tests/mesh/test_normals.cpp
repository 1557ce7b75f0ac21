// Face and vertex normals: orientation, degenerate corners, tagged
// recomputes, morph keys, smoothing across split vertices and the
// coincident-vertex table.
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

void ExpectVec(const CVector &a, const CVector &b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

TEST(Normals, SingleTriangles) {
    struct Case {
        const char *name;
        CVector p0, p1, p2, normal;
    } cases[] = {
        {"right triangle", V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, -1)},
        {"reversed", V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), V(0, 0, 1)},
        // P0 and P1 closer than the tolerance: only the corner at P2 is usable.
        {"P0 on P1", V(0, 0, 0), V(9e-6f, 0, 0), V(0, 2e-5f, 0), V(0, 0, -1)},
        // P0 on P2: corner P1 builds it.
        {"P0 on P2", V(0, 0, 0), V(2e-5f, 0, 0), V(0, 9e-6f, 0), V(0, 0, -1)},
        {"collinear", V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(0, 0, 0)},
        {"one point", V(3, 3, 3), V(3, 3, 3), V(3, 3, 3), V(0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        meshfix::Triangle(o, c.p0, c.p1, c.p2);
        ExpectVec(o.Faces[0].Norm, c.normal);
        for (int i = 0; i < 3; i++) ExpectVec(o.Vertices[i].Norm, c.normal);
        o.Free();
    }
}

// A usable corner's normal is built from the unit edges: unit((e2 / l2) x
// (e1 / l1)) with the guarded fast lengths, bit for bit, on triangles of
// every shape and size.
TEST(Normals, CornerNormalFromTheUnitEdges) {
    std::mt19937 rng(9103);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    int checked = 0;
    for (int t = 0; t < 200; t++) {
        const CVector p0 = V(coord(rng), coord(rng), coord(rng)), p1 = V(coord(rng), coord(rng), coord(rng)),
                      p2 = V(coord(rng), coord(rng), coord(rng));
        const CVector e1 = p1 - p0, e2 = p2 - p0;
        const float l1 = e1.Norme(), l2 = e2.Norme();
        const CVector u1 = e1 / l1, u2 = e2 / l2;
        if (!(l1 > SMALLF && l2 > SMALLF && f_abs(u1 | u2) < 1.0f - SMALLF)) continue;
        CVector n = u2 ^ u1;
        n.Normalise();
        CObject3D o;
        meshfix::Triangle(o, p0, p1, p2);
        const CVector &got = o.Faces[0].Norm;
        EXPECT_TRUE(got.x == n.x && got.y == n.y && got.z == n.z) << t;
        checked++;
        o.Free();
    }
    EXPECT_GT(checked, 150);
}

// Every routine that writes face normals points them out of a closed cube.
TEST(Normals, CubeFacesPointOutward) {
    for (bool split : {false, true}) {
        CObject3D o;
        if (split)
            meshfix::SplitCube(o);
        else
            meshfix::SharedCube(o);
        auto outward = [&](const char *what) {
            for (int f = 0; f < o.nFaces; f++) {
                const CFace &F = o.Faces[f];
                const CVector c = (o.Vertices[F.i0].Stok + o.Vertices[F.i1].Stok + o.Vertices[F.i2].Stok) / 3.0f;
                EXPECT_GT(F.Norm | c, 0.1f) << what << " face " << f;
                EXPECT_NEAR(F.Norm.Norme(), 1.0f, 1e-4f) << what << " face " << f;
            }
        };
        o.CalculateNormals(-1);
        outward("CalculateNormals");
        o.CalculateFaceNormals();
        outward("CalculateFaceNormals");
        o.CalculateNormalsQuick();
        outward("CalculateNormalsQuick");
        for (int f = 0; f < o.nFaces; f++) FaceNormalePrecalcBase(&o.Faces[f], &o);
        outward("FaceNormalePrecalcBase");
        for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Calc = o.Vertices[i].Stok;
        o.CalculateFaceNormalsCalc();
        for (int f = 0; f < o.nFaces; f++) ExpectVec(o.Faces[f].NormCalc, o.Faces[f].Norm);
        // Shared corners get the diagonal direction, split ones their side's.
        for (int i = 0; i < o.nVertices; i++) {
            const CVector &n = o.Vertices[i].Norm;
            EXPECT_GT(n | o.Vertices[i].Stok, 0.0f);
            EXPECT_NEAR(n.Norme(), 1.0f, 1e-4f);
        }
        o.Free();
    }
}

// A vertex on a big and a small face: Quick weights by area, the plain
// form does not.
// The face normals alone, built at the corner facing the strictly
// shortest edge: whichever corner is taken, the normal is the unit
// (P2 - P0) x (P1 - P0), from rest positions into Norm and from calculated
// ones into NormCalc; vertex normals are not touched.
TEST(Normals, FaceNormalsAtEachCorner) {
    struct Case {
        const char *name;
        CVector p0, p1, p2;
    } cases[] = {
        {"P0P1 shortest", V(0, 0, 0), V(0.5f, 0, 0), V(0, 3, 1)},
        {"P0P2 shortest", V(0, 0, 0), V(3, 0, 1), V(0, 0.5f, 0)},
        {"P1P2 shortest", V(0, 0, 0), V(4, 0, 0), V(4, 0.5f, 0.25f)},
        {"all equal", V(0, 0, 0), V(1, 0, 0), V(0.5f, 0.8660254f, 0)},
        {"two equal shortest", V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        meshfix::Triangle(o, c.p0, c.p1, c.p2);
        CVector expect = (c.p2 - c.p0) ^ (c.p1 - c.p0);
        expect = expect / expect.Norme();
        const CVector kept = o.Vertices[1].Norm;
        o.Faces[0].Norm.Init(9, 9, 9);
        o.CalculateFaceNormals();
        ExpectVec(o.Faces[0].Norm, expect);
        ExpectVec(o.Vertices[1].Norm, kept);
        // Calculated positions moved apart and turned upside down.
        for (int i = 0; i < 3; i++) {
            const CVector &s = o.Vertices[i].Stok;
            o.Vertices[i].Calc = V(s.x, -s.y, s.z) + V(7, 7, 7);
        }
        o.CalculateFaceNormalsCalc();
        ExpectVec(o.Faces[0].NormCalc, V(expect.x, -expect.y, expect.z) * -1.0f);
        o.Free();
    }
}

// The unnormalised cross product at P0 added to each corner's NormCalc;
// the face itself is not written.
TEST(Normals, CrossProductAddedToCalculatedNormals) {
    CObject3D o;
    meshfix::Triangle(o, V(0, 0, 0), V(2, 0, 0), V(0, 0, 3));
    for (int i = 0; i < 3; i++) o.Vertices[i].NormCalc = V(1, (float)i, 0);
    CFace face = o.Faces[0];
    face.Norm = V(5, 5, 5);
    FaceNormalePrecalc2(face, &o);
    // (P2 - P0) x (P1 - P0) = (0, 0, 3) x (2, 0, 0) = (0, 6, 0).
    for (int i = 0; i < 3; i++) ExpectVec(o.Vertices[i].NormCalc, V(1, (float)i + 6.0f, 0));
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0));
    o.Free();
}

TEST(Normals, QuickWeightsByArea) {
    CObject3D o;
    meshfix::Begin(o, 4, 2);
    meshfix::Vertex(o, 0, 0, 0, 0);
    meshfix::Vertex(o, 1, 0, 0, 10);
    meshfix::Vertex(o, 2, 10, 0, 0);  // big face in y = 0, normal +y
    meshfix::Vertex(o, 3, 0, 1, 0);   // small face in x = 0
    o.Faces[0].Init(0, 2, 1);
    o.Faces[1].Init(0, 3, 1);
    meshfix::End(o);
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0));
    const float plain = o.Vertices[0].Norm.y;
    o.CalculateNormalsQuick();
    EXPECT_GT(o.Vertices[0].Norm.y, plain + 0.2f);
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0));
    o.Free();
}

TEST(Normals, TagOnlyRecompute) {
    CObject3D o;
    meshfix::Fold(o, 90.0f, true);  // first square flat (+y), second upright (-x)
    const CVector bogus = V(9, 9, 9);
    for (int f = 0; f < 4; f++) {
        o.Faces[f].Tag = f < 2 ? 5 : 0;
        o.Faces[f].Norm = bogus;
    }
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Norm = bogus;
    o.CalculateNormals(5);
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0));
    ExpectVec(o.Faces[1].Norm, V(0, 1, 0));
    ExpectVec(o.Faces[2].Norm, bogus);
    ExpectVec(o.Faces[3].Norm, bogus);
    // Vertices 1 and 4 lie on the fold: only the tag-5 faces reach them.
    for (int v : {0, 1, 3, 4}) ExpectVec(o.Vertices[v].Norm, V(0, 1, 0));
    for (int v : {2, 5}) ExpectVec(o.Vertices[v].Norm, bogus);
    o.Free();
}

// Two keys: the flat grid lifted into the x = 0 plane and turned upside
// down. Key normals are those of the posed mesh and the rest pose comes
// back; a face that the pass after the key loop skips keeps the face
// normal of the last key. The smoothing groups leave the last key posed.
TEST(Normals, KeyNormalsAndThePoseLeftBehind) {
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    o.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[o.nVertices];
        for (int i = 0; i < o.nVertices; i++) {
            const CVector p = o.Vertices[i].Stok;
            o.VerticesKeys[k][i].Stok = k == 0 ? V(0, p.x, p.z) : V(p.x, 0, -p.z);
            o.VerticesKeys[k][i].InitNorm(0, 0, 0);
        }
    }
    std::vector<CVector> rest;
    for (int i = 0; i < o.nVertices; i++) rest.push_back(o.Vertices[i].Stok);
    const CVector up = V(0, 1, 0), down = V(0, -1, 0);
    struct Case {
        int tag;
        CVector face0, face1;  // face 0 carries Tag 7, face 1 Tag 0
    } cases[] = {{-1, up, up}, {-2, down, down}, {7, up, down}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = f == 0 ? 7 : 0;
        o.CalculateNormals(c.tag);
        for (int i = 0; i < o.nVertices; i++) {
            ExpectVec(o.Vertices[i].Stok, rest[i]);
            ExpectVec(o.Vertices[i].Norm, up);
            ExpectVec(o.VerticesKeys[0][i].Norm, V(-1, 0, 0));
            ExpectVec(o.VerticesKeys[1][i].Norm, down);
        }
        ExpectVec(o.Faces[0].Norm, c.face0);
        ExpectVec(o.Faces[1].Norm, c.face1);
    }
    for (bool second : {false, true}) {
        SCOPED_TRACE(second);
        for (int i = 0; i < o.nVertices; i++) {
            o.Vertices[i].Stok = rest[i];
            o.Vertices[i].Norm = up;
        }
        if (second)
            o.CalculateNormalsSmoothingGroups2();
        else
            o.CalculateNormalsSmoothingGroups();
        for (int i = 0; i < o.nVertices; i++) {
            ExpectVec(o.Vertices[i].Stok, o.VerticesKeys[1][i].Stok);
            ExpectVec(o.Vertices[i].Norm, down);
            ExpectVec(o.VerticesKeys[0][i].Norm, V(-1, 0, 0));
            ExpectVec(o.VerticesKeys[1][i].Norm, down);
        }
        for (int f = 0; f < o.nFaces; f++) ExpectVec(o.Faces[f].Norm, down);
    }
    o.Free();
}

// Split vertices along a 90 degree fold: Basic (through the table or by
// distance) and 2a share the normal between the copies, Simple does not.
TEST(Normals, BasicSmoothsAcrossSplitVertices) {
    struct Case {
        const char *name;
        int mode;  // 0 Simple, 1 Basic by distance, 2 Basic with MCV, 3 2a
        bool smooth;
    } cases[] = {{"Simple", 0, false}, {"Basic", 1, true}, {"Basic+MCV", 2, true}, {"2a", 3, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        meshfix::Fold(o, 90.0f, false);
        if (c.mode == 0) o.CalculateNormalsSimple(-1);
        if (c.mode == 1) o.CalculateNormalsBasic(-1);
        if (c.mode == 2) {
            o.CreateMCV();
            o.CalculateNormalsBasic(-1);
            o.FreeMCV();
        }
        if (c.mode == 3) o.CalculateNormals2a(-1);
        // Copies on the fold: 1 and 4, 2 and 7.
        for (auto pair : {std::make_pair(1, 4), std::make_pair(2, 7)}) {
            const CVector a = o.Vertices[pair.first].Norm, b = o.Vertices[pair.second].Norm;
            if (c.smooth) {
                ExpectVec(a, b);
                EXPECT_LT(a.x, -0.3f);
                EXPECT_GT(a.y, 0.3f);
            } else {
                ExpectVec(a, V(0, 1, 0));
                ExpectVec(b, V(-1, 0, 0));
            }
        }
        ExpectVec(o.Vertices[0].Norm, V(0, 1, 0));
        EXPECT_EQ(o.MCV, nullptr);
        o.Free();
    }
}

// Two groups by Tag on a shared fold: each vertex ends with the normal of
// the last group that uses it.
TEST(Normals, SmoothingGroupsByTag) {
    CObject3D o;
    meshfix::Fold(o, 90.0f, true);
    for (int f = 0; f < 4; f++) o.Faces[f].Tag = f < 2 ? 1 : 2;
    o.CalculateNormalsSmoothingGroups();
    ExpectVec(o.Vertices[0].Norm, V(0, 1, 0));
    ExpectVec(o.Vertices[1].Norm, V(-1, 0, 0));  // group 2 comes last
    ExpectVec(o.Vertices[2].Norm, V(-1, 0, 0));
    o.Free();
}

TEST(Normals, InversionsUndoThemselves) {
    CObject3D o;
    meshfix::LShape(o);
    o.InverseOrientation();
    for (int f = 0; f < o.nFaces; f++) ExpectVec(o.Faces[f].Norm, V(0, -1, 0));
    EXPECT_EQ(o.Faces[0].i1, 4);
    EXPECT_EQ(o.Faces[0].p1, &o.Vertices[4]);
    // Recomputing from the reversed winding agrees with the inverted normals.
    o.CalculateNormals(-1);
    ExpectVec(o.Faces[0].Norm, V(0, -1, 0));
    ExpectVec(o.Vertices[0].Norm, V(0, -1, 0));
    o.InverseOrientation(1);
    EXPECT_EQ(o.Faces[0].i1, 1);
    ExpectVec(o.Faces[0].Norm, V(0, 1, 0));
    o.InvertNormals();
    ExpectVec(o.Vertices[3].Norm, V(0, -1, 0));
    o.Free();
}

// Reference rows by the all-pairs test.
std::vector<std::vector<int>> BruteRows(CObject3D &o) {
    std::vector<std::vector<int>> rows(o.nVertices);
    for (int v = 0; v < o.nVertices; v++)
        for (int w = 0; w < o.nVertices; w++)
            if ((o.Vertices[v].Stok - o.Vertices[w].Stok).Norme() < SMALLF2 && rows[v].size() < 31) rows[v].push_back(w);
    return rows;
}

TEST(Normals, CoincidentVertexTable) {
    // 40 vertices at one point and one apart: rows capped at 31.
    CObject3D o;
    meshfix::Begin(o, 41, 0);
    for (int i = 0; i < 40; i++) meshfix::Vertex(o, i, 1, 2, 3);
    meshfix::Vertex(o, 40, 1, 2, 3.1f);
    o.CreateMCV();
    for (int j = 0; j < 31; j++) EXPECT_EQ(o.MCV[5 * 32 + j], j);
    EXPECT_EQ(o.MCV[5 * 32 + 31], -1);
    EXPECT_EQ(o.MCV[40 * 32], 40);
    EXPECT_EQ(o.MCV[40 * 32 + 1], -1);
    o.MCVSet(40, 7);
    EXPECT_EQ(o.MCV[40 * 32 + 1], 7);
    EXPECT_EQ(o.MCV[40 * 32 + 2], -1);
    o.FreeMCV();
    EXPECT_EQ(o.MCV, nullptr);
    o.Free();

    // Points on a lattice of half the tolerance, some nudged: the table is
    // the one of the all-pairs test.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> cell(0, 6);
    std::uniform_real_distribution<float> nudge(-2e-4f, 2e-4f);
    meshfix::Begin(o, 400, 0);
    for (int i = 0; i < o.nVertices; i++)
        meshfix::Vertex(o, i, cell(rng) * 5e-4f + nudge(rng), cell(rng) * 5e-4f - 0.7f, cell(rng) * 5e-4f + 1000.0f);
    o.CreateMCV();
    const auto rows = BruteRows(o);
    for (int v = 0; v < o.nVertices; v++) {
        std::vector<int> got;
        for (int j = 0; j < 32 && o.MCV[v * 32 + j] >= 0; j++) got.push_back(o.MCV[v * 32 + j]);
        ASSERT_EQ(got, rows[v]) << "vertex " << v;
    }
    o.FreeMCV();
    o.Free();
}

}  // namespace
