// The mesh side of the editor's transforms and vertex tools: angle wrapping,
// the pivot matrix, growth factors, face reversal, the radial lift, the
// rigid turn of a group, moves and widenings of marked vertices, the
// principal axes of a vertex cloud (against Eigen's symmetric solver), the
// interior-face test and the single-face merge.
#include "eigen_oracle.h"
#include "mesh/object_transforms.h"
#include "mesh/vertex_tools.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

// Vertices only (no faces) at the given rest positions.
void Points(CObject3D &o, const std::vector<CVector> &p) {
    meshfix::Begin(o, (int)p.size(), 0);
    for (size_t i = 0; i < p.size(); i++) o.Vertices[i].Stok = p[i];
}

std::vector<CVector> World(CObject3D &o) {
    o.Calculate();
    std::vector<CVector> w;
    for (int i = 0; i < o.nVertices; i++) w.push_back(o.Vertices[i].Calc);
    return w;
}

}  // namespace

TEST(ObjectTransforms, ModuloTable) {
    const float turn = 6.2831855f;
    struct Case {
        float x, modulo, base;
    } cases[] = {
        {7.0f, 7.0f - turn, turn}, {-7.0f, -(7.0f - turn), -turn}, {6.0f, 6.0f, 0.0f},
        {0.0f, 0.0f, 0.0f},        {13.0f, 13.0f - 2 * turn, 2 * turn},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(modulo(c.x), c.modulo) << c.x;
        EXPECT_FLOAT_EQ(basemodulo(c.x), c.base) << c.x;
    }
    EXPECT_EQ(absf(-2.5f), 2.5f);
    EXPECT_EQ(absf(3.0f), 3.0f);
    EXPECT_FALSE(std::signbit(absf(-0.0f)));
    // Far outside the int range the turns are still removed, without a cast.
    EXPECT_LT(std::fabs(modulo(1e12f)), 1e6f);
}

TEST(ObjectTransforms, PivotMatrixTurnsThePlacementAboutThePivot) {
    CObject3D o;
    o.Coo = V(3, 0, 0);
    o.Rot = V(0, 0, 0);
    CMatrix q;
    q.Id();
    q.RotationDegre(0, 90, 0);
    // About the origin, the object's origin turns with the rotation; about
    // its own position it stays.
    CMatrix m = CalcMatricePivot(V(0, 0, 0), &o, q);
    ExpectNear(V(0, 0, 0) * m, V(3, 0, 0) * q, 1e-5f);
    m = CalcMatricePivot(V(3, 0, 0), &o, q);
    ExpectNear(V(0, 0, 0) * m, V(3, 0, 0), 1e-5f);
    ExpectNear(V(1, 0, 0) * m, V(3, 0, 0) + TransformDirection(V(1, 0, 0), q), 1e-5f);
}

TEST(ObjectTransforms, GrowFactorsFlatAndFull) {
    CObject3D o;
    Points(o, {V(-2, 0, -1), V(2, 0, 1), V(1, 0.0005f, 0.5f)});
    const CVector s = GrowFactors(&o, V(1, 3, 1));
    EXPECT_FLOAT_EQ(s.x, 1.5f);  // reach 2 grows by 1
    EXPECT_FLOAT_EQ(s.y, 1.0f);  // flat: within SMALLF2 of 0
    EXPECT_FLOAT_EQ(s.z, 2.0f);
    // The uniform factor is that of the last axis with a reach.
    EXPECT_FLOAT_EQ(GrowFactorUniform(&o, V(1, 3, 1)), 2.0f);
    ScaleMesh(&o, s);
    ExpectNear(o.Vertices[0].Stok, V(-3, 0, -2), 1e-6f);
    ExpectNear(o.Vertices[1].Stok, V(3, 0, 2), 1e-6f);
    EXPECT_EQ(o.Modified, 1);
    CObject3D empty;
    ExpectNear(GrowFactors(&empty, V(1, 1, 1)), V(1, 1, 1), 0.0f);
    EXPECT_EQ(GrowFactorUniform(&empty, V(1, 1, 1)), 1.0f);
    o.Free();
}

TEST(ObjectTransforms, InvertSelectedFaces) {
    CObject3D o;
    meshfix::Grid(o, 2, 1);
    std::vector<CFace> before(o.Faces, o.Faces + o.nFaces);
    InvertSelectedFaces(&o);
    for (int f = 0; f < o.nFaces; f++) {
        EXPECT_EQ(o.Faces[f].i1, before[f].i2);
        EXPECT_EQ(o.Faces[f].i2, before[f].i1);
        EXPECT_NEAR(o.Faces[f].Norm.y, -1.0f, 1e-5f);
    }
    InvertSelectedFaces(&o);
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].i1, before[f].i1);
    // One selected face: only that one turns.
    o.Faces[2].Tag2 = 1;
    InvertSelectedFaces(&o);
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].i1, f == 2 ? before[f].i2 : before[f].i1) << f;
    EXPECT_EQ(o.Faces[2].p1, &o.Vertices[o.Faces[2].i1]);
    o.Free();
}

TEST(ObjectTransforms, RadialLift) {
    CObject3D o;
    Points(o, {V(0, 2, 0), V(3, 0, 4), V(-1, 1, 0)});
    RadialScaleMesh(&o);
    ExpectNear(o.Vertices[0].Stok, V(0, 2, 0), 0.0f);
    ExpectNear(o.Vertices[1].Stok, V(3, 5, 4), 1e-6f);
    ExpectNear(o.Vertices[2].Stok, V(-1, 2, 0), 1e-6f);
    o.Free();
}

TEST(ObjectTransforms, GroupTurnsAboutItsBoxCentre) {
    CObject3D a, b;
    meshfix::SharedCube(a);
    meshfix::SharedCube(b);
    a.Coo = V(-3, 0, 0);
    a.Rot = V(0, 30, 0);
    b.Coo = V(3, 1, 0);
    CMatrix turn;
    turn.Id();
    turn.RotationDegre(0, 90, 0);
    std::vector<CVector> wa = World(a), wb = World(b);
    CObject3D *group[] = {&a, nullptr, &b};
    const CVector c = RotateGroupAboutCentre(group, 3, V(0, 90, 0));
    // The box of both cubes: x -3.5 .. 3.5 (a turned 30 degrees reaches a
    // little further), y -0.5 .. 1.5.
    EXPECT_NEAR(c.y, 0.5f, 1e-5f);
    for (CObject3D *o : {&a, &b}) {
        ExpectNear(o->Rot, V(0, 0, 0), 0.0f);
        EXPECT_EQ(o->Modified, 1);
    }
    std::vector<CVector> na = World(a), nb = World(b);
    for (size_t i = 0; i < wa.size(); i++) ExpectNear(na[i], (wa[i] - c) * turn + c, 1e-4f);
    for (size_t i = 0; i < wb.size(); i++) ExpectNear(nb[i], (wb[i] - c) * turn + c, 1e-4f);
    // The common box centre stays where it was.
    CObject3D *again[] = {&a, &b};
    const CVector c2 = RotateGroupAboutCentre(again, 2, V(0, 0, 0));
    ExpectNear(c2, c, 1e-4f);
    // One object whose box is centred on its position keeps the position
    // and holds its old rotation followed by the turn.
    CObject3D s;
    meshfix::SharedCube(s);
    s.Coo = V(2, 2, 2);
    s.Rot = V(10, 0, 0);
    std::vector<CVector> ws = World(s);
    CObject3D *one[] = {&s};
    RotateGroupAboutCentre(one, 1, V(0, 45, 0));
    ExpectNear(s.Coo, V(2, 2, 2), 1e-5f);
    turn.Id();
    turn.RotationDegre(0, 45, 0);
    std::vector<CVector> ns = World(s);
    for (size_t i = 0; i < ws.size(); i++) ExpectNear(ns[i], (ws[i] - s.Coo) * turn + s.Coo, 1e-4f);
    a.Free();
    b.Free();
    s.Free();
}

TEST(VertexTools, MoveMarkedVerticesCarriesTheMoveIntoKeys) {
    CObject3D o;
    Points(o, {V(0, 0, 0), V(1, 0, 0)});
    o.Vertices[0].Index = 1;
    o.Vertices[0].Norm = V(0, 1, 0);
    o.nKeys = 2;
    for (int k = 0; k < 2; k++) o.VerticesKeys[k] = new CShortVertex[2]();
    // Key 0 holds the rest frame; key 1 has the surface turned so that its
    // normal is +x.
    o.VerticesKeys[0][0].Norm = V(0, 1, 0);
    o.VerticesKeys[1][0].Norm = V(1, 0, 0);
    o.VerticesKeys[1][0].Stok = V(5, 5, 5);
    script_MoveVertices(&o, V(0, 4, 0));
    ExpectNear(o.Vertices[0].Stok, V(0, 1, 0), 1e-6f);
    ExpectNear(o.Vertices[1].Stok, V(1, 0, 0), 0.0f);  // not marked
    // A move along the normal stays along each key's normal.
    ExpectNear(o.VerticesKeys[0][0].Stok, V(0, 1, 0), 1e-5f);
    ExpectNear(o.VerticesKeys[1][0].Stok, V(6, 5, 5), 1e-5f);
    ExpectNear(o.VerticesKeys[1][1].Stok, V(0, 0, 0), 0.0f);
    // A move across the normal keeps its length in every key.
    script_MoveVertices(&o, V(4, 0, 0));
    EXPECT_NEAR((o.VerticesKeys[1][0].Stok - V(6, 5, 5)).Norme(), 1.0f, 1e-5f);
    o.Free();
    CObject3D empty;
    script_MoveVertices(&empty, V(1, 1, 1));
    EXPECT_EQ(empty.nVertices, 0);
}

TEST(VertexTools, ScaleMarkedVerticesAcrossAnAxis) {
    CObject3D o;
    Points(o, {V(0, 0, 1), V(0, 0, -1), V(0, 2, 0), V(4, 0, 0)});
    for (int i = 0; i < 3; i++) o.Vertices[i].Index = 1;
    // Radius 4, g = 4: f = 2 across y; the mean of the marked ones is
    // (0, 2/3, 0).
    script_ScaleVertices(&o, V(0, 1, 0), 4.0f);
    EXPECT_FLOAT_EQ(o.Radius, 4.0f);
    ExpectNear(o.Vertices[0].Stok, V(0, 0, 2), 1e-5f);
    ExpectNear(o.Vertices[1].Stok, V(0, 0, -2), 1e-5f);
    ExpectNear(o.Vertices[2].Stok, V(0, 2, 0), 1e-5f);  // along the axis: stays
    ExpectNear(o.Vertices[3].Stok, V(4, 0, 0), 0.0f);   // not marked
    EXPECT_EQ(o.Modified, 1);
    o.Free();
    // A mesh of radius 0 keeps factor 1 (no division by zero).
    CObject3D z;
    Points(z, {V(0, 0, 0), V(0, 0, 0)});
    z.Vertices[0].Index = 1;
    script_ScaleVertices(&z, V(1, 0, 0), 1.0f);
    EXPECT_TRUE(std::isfinite(z.Vertices[0].Stok.x));
    ExpectNear(z.Vertices[0].Stok, V(0, 0, 0), 0.0f);
    z.Free();
}

TEST(VertexTools, CloudAxesMatchEigen) {
    std::mt19937 rng(77);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    for (int trial = 0; trial < 6; trial++) {
        CMatrix turn;
        turn.Id();
        turn.RotationDegre(20.0f * trial, 35.0f * trial + 10.0f, 50.0f);
        std::vector<CVector> p;
        for (int i = 0; i < 60; i++)
            p.push_back(V(3.0f * gauss(rng), 1.5f * gauss(rng), 0.5f * gauss(rng)) * turn + V(5, -2, 1));
        // Two vertices far away and not marked must not count.
        p.push_back(V(100, 0, 0));
        p.push_back(V(0, -100, 40));
        CObject3D o;
        Points(o, p);
        for (int i = 0; i < 60; i++) o.Vertices[i].Index = 1 + i;
        CalculateAxisVertexCloud(&o);
        double mean[3] = {};
        for (int i = 0; i < 60; i++) {
            mean[0] += p[i].x / 60.0;
            mean[1] += p[i].y / 60.0;
            mean[2] += p[i].z / 60.0;
        }
        double cov[9] = {};
        for (int i = 0; i < 60; i++) {
            const double d[3] = {p[i].x - mean[0], p[i].y - mean[1], p[i].z - mean[2]};
            for (int j = 0; j < 3; j++)
                for (int k = 0; k < 3; k++) cov[3 * j + k] += d[j] * d[k] / 60.0;
        }
        double values[3], vectors[9];
        eigenoracle::SymmetricEigen3(cov, values, vectors);
        bool used[3] = {};
        for (const CVector &a : {AxisX, AxisY, AxisZ}) {
            EXPECT_NEAR(a.Norme(), 1.0f, 1e-4f);
            int best = -1;
            double bestDot = 0.0;
            for (int k = 0; k < 3; k++) {
                const double d = std::fabs(a.x * vectors[3 * k] + a.y * vectors[3 * k + 1] + a.z * vectors[3 * k + 2]);
                if (d > bestDot) bestDot = d, best = k;
            }
            EXPECT_GT(bestDot, 0.999) << "trial " << trial;
            ASSERT_GE(best, 0);
            EXPECT_FALSE(used[best]) << "two axes on one eigenvector, trial " << trial;
            used[best] = true;
        }
        o.Free();
    }
}

TEST(VertexTools, InteriorFaceTest) {
    CObject3D g;
    meshfix::Grid(g, 6, 6);
    int inside = 0;
    for (int f = 0; f < g.nFaces; f++) {
        const CFace &F = g.Faces[f];
        bool border = false;
        for (int c : {F.i0, F.i1, F.i2}) {
            const CVector &p = g.Vertices[c].Stok;
            border = border || p.x < 0.5f || p.x > 5.5f || p.z < 0.5f || p.z > 5.5f;
        }
        if (insideobject(&g, f)) {
            inside++;
            EXPECT_FALSE(border) << f;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_FALSE(insideobject(&g, -1));
    EXPECT_FALSE(insideobject(&g, g.nFaces));
    g.Free();
    CObject3D c;
    meshfix::SharedCube(c);
    for (int f = 0; f < c.nFaces; f++) EXPECT_TRUE(insideobject(&c, f)) << f;
    c.Free();
}

TEST(VertexTools, MergeSingleCollapsesOnlyInteriorShortFaces) {
    // A closed cube whose edges are all longer than L: nothing merges and
    // nothing changes, names and marks included.
    CObject3D c;
    meshfix::SharedCube(c);
    c.Vertices[3].Index = 9;
    c.Vertices[3].Map2 = CVector2{0.5f, 0.25f};
    std::vector<CVertex> before(c.Vertices, c.Vertices + c.nVertices);
    EXPECT_EQ(MergeSingle(&c, 0.5f), -1);
    ASSERT_EQ(c.nVertices, (int)before.size());
    EXPECT_EQ(c.Vertices[3].Index, 9);
    EXPECT_EQ(c.Vertices[3].Map2.x, 0.5f);
    for (int i = 0; i < c.nVertices; i++) ExpectNear(c.Vertices[i].Stok, before[i].Stok, 0.0f);
    // With L above the side, the first face collapses to its centroid.
    c.Text = (char *)malloc(8);
    strcpy(c.Text, "PROPS");
    const int nf = c.nFaces;
    const CFace f0 = c.Faces[0];
    const CVector centroid =
        (before[f0.i0].Stok + before[f0.i1].Stok + before[f0.i2].Stok) * (1.0f / 3.0f);
    EXPECT_EQ(MergeSingle(&c, 1.2f), 0);
    EXPECT_EQ(c.nVertices, 6);
    // Only the collapsed face goes: the faces that shared one of its edges
    // stay, with two equal corners.
    EXPECT_EQ(c.nFaces, nf - 1);
    EXPECT_STREQ(c.Text, "PROPS");
    bool atCentroid = false;
    for (int i = 0; i < c.nVertices; i++) atCentroid = atCentroid || (c.Vertices[i].Stok - centroid).Norme() < 1e-5f;
    EXPECT_TRUE(atCentroid);
    int degenerate = 0;
    for (int f = 0; f < c.nFaces; f++) {
        const CFace &F = c.Faces[f];
        EXPECT_FALSE(F.i0 == F.i1 && F.i1 == F.i2) << f;
        degenerate += F.i0 == F.i1 || F.i1 == F.i2 || F.i2 == F.i0;
        EXPECT_EQ(F.Tag2, 0);
        EXPECT_EQ(F.p0, &c.Vertices[F.i0]);
    }
    EXPECT_GT(degenerate, 0);
    c.Free();
    CObject3D ball;
    ball.Sphere(1.0f, 12);
    ASSERT_EQ(ball.nFaces, 264);
    EXPECT_EQ(MergeSingle(&ball, 1.0f), 0);
    EXPECT_EQ(ball.nFaces, 263);
    ball.Free();

    // An open grid: every merge keeps the border ring where it was, and a
    // grid whose faces all touch the border merges nothing.
    CObject3D g;
    meshfix::Grid(g, 6, 6);
    int merges = 0;
    while (MergeSingle(&g, 2.0f) >= 0 && merges < 50) {
        merges++;
        for (int x = 0; x <= 6; x++)
            for (int z = 0; z <= 6; z++) {
                if (x != 0 && x != 6 && z != 0 && z != 6) continue;
                bool found = false;
                for (int i = 0; i < g.nVertices && !found; i++)
                    found = (g.Vertices[i].Stok - V((float)x, 0, (float)z)).Norme() < 1e-5f;
                EXPECT_TRUE(found) << "border vertex " << x << "," << z << " after " << merges;
            }
    }
    EXPECT_GT(merges, 0);
    EXPECT_LT(merges, 50);
    g.Free();
    CObject3D small;
    meshfix::Grid(small, 2, 2);
    EXPECT_EQ(MergeSingle(&small, 10.0f), -1);
    EXPECT_EQ(small.nFaces, 8);
    small.Free();
}

TEST(VertexTools, TagsBeforeApply) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);
    g.Faces[1].Tag2 = -3;
    g.Faces[3].Tag2 = 2;
    g.Faces[0].Tag = 7;
    EXPECT_EQ(setTagsBeforeApply(&g), 2);
    EXPECT_EQ(g.Faces[0].Tag, 0);
    EXPECT_EQ(g.Faces[1].Tag, -3);
    EXPECT_EQ(g.Faces[3].Tag, 2);
    g.Free();
}
