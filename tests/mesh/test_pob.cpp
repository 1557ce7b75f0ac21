// Oriented boxes and box trees: the Jacobi turns against Eigen, the boxes
// around what they cover, leaf counts and numbering, tags kept, the box
// around the faces of another texture, the cube box.
#include "eigen_oracle.h"
#include "mesh/pob.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

CVector Axis(const CPOB *b, int k) { return k == 0 ? b->AxisX : (k == 1 ? b->AxisY : b->AxisZ); }

bool Inside(const CPOB *b, const CVector &p, float tol) {
    for (int k = 0; k < 3; k++) {
        const float t = (p - b->Center) | Axis(b, k);
        if (t < b->Min[k] - tol || t > b->Max[k] + tol) return false;
    }
    return true;
}

void Walk(const CPOB *b, int depth, const std::function<void(const CPOB *, int)> &fn) {
    if (!b) return;
    fn(b, depth);
    Walk(b->Child1, depth + 1, fn);
    Walk(b->Child2, depth + 1, fn);
}

std::vector<const CPOB *> Leaves(const CPOB *root) {
    std::vector<const CPOB *> out;
    Walk(root, 0, [&](const CPOB *b, int) {
        if (!b->Child1 && !b->Child2) out.push_back(b);
    });
    return out;
}

int Depth(const CPOB *root) {
    int d = 0;
    Walk(root, 0, [&](const CPOB *, int k) { d = std::max(d, k); });
    return d;
}

// The root holds every corner of the faces of the tag, and every such face
// lies wholly inside at least one leaf.
void ExpectCovered(const CObject3D &o, const CPOB *root, int tag, float tol) {
    const std::vector<const CPOB *> leaves = Leaves(root);
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        if (F.Tag != tag) continue;
        const CVector p[3] = {o.Vertices[F.i0].Stok, o.Vertices[F.i1].Stok, o.Vertices[F.i2].Stok};
        for (const CVector &q : p) ASSERT_TRUE(Inside(root, q, tol)) << "face " << f;
        bool inLeaf = false;
        for (const CPOB *l : leaves)
            if (Inside(l, p[0], tol) && Inside(l, p[1], tol) && Inside(l, p[2], tol)) inLeaf = true;
        EXPECT_TRUE(inLeaf) << "face " << f;
    }
}

CMatrix Symmetric(const double a[9]) {
    CMatrix m;
    m.Id();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m.m[4 * i + j] = (float)a[3 * i + j];
    return m;
}

// The rows of r are orthonormal eigenvectors of a, with Eigen's eigenvalues;
// where a value stands apart, its row is Eigen's vector up to sign.
void ExpectEigenRows(const double a[9], const CMatrix &r, double tol) {
    double values[3], vectors[9];
    eigenoracle::SymmetricEigen3(a, values, vectors);
    double scale = 1.0;
    for (int k = 0; k < 3; k++) scale = std::max(scale, std::fabs(values[k]));
    std::vector<double> rayleigh;
    for (int k = 0; k < 3; k++) {
        const double v[3] = {r.m[4 * k], r.m[4 * k + 1], r.m[4 * k + 2]};
        for (int j = 0; j < 3; j++) {
            const double w[3] = {r.m[4 * j], r.m[4 * j + 1], r.m[4 * j + 2]};
            EXPECT_NEAR(v[0] * w[0] + v[1] * w[1] + v[2] * w[2], j == k ? 1.0 : 0.0, 1e-5);
        }
        double av[3], lambda = 0.0;
        for (int i = 0; i < 3; i++) {
            av[i] = a[3 * i] * v[0] + a[3 * i + 1] * v[1] + a[3 * i + 2] * v[2];
            lambda += v[i] * av[i];
        }
        for (int i = 0; i < 3; i++) EXPECT_NEAR(av[i], lambda * v[i], tol * scale) << "row " << k;
        rayleigh.push_back(lambda);
        for (int e = 0; e < 3; e++) {
            bool apart = true;
            for (int o = 0; o < 3; o++)
                if (o != e && std::fabs(values[o] - values[e]) < 0.05 * scale) apart = false;
            if (!apart || std::fabs(lambda - values[e]) > 0.01 * scale) continue;
            const double dot = v[0] * vectors[3 * e] + v[1] * vectors[3 * e + 1] + v[2] * vectors[3 * e + 2];
            EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4) << "row " << k;
        }
    }
    std::sort(rayleigh.begin(), rayleigh.end());
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rayleigh[(size_t)k], values[k], tol * scale);
}

TEST(OrientedBoxes, JacobiMatchesEigenOnRandomMatrices) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    CPOBGenerator gen;
    for (int round = 0; round < 200; round++) {
        double a[9];
        for (int i = 0; i < 3; i++)
            for (int j = i; j < 3; j++) a[3 * i + j] = a[3 * j + i] = (float)u(rng);
        if (round % 10 == 0) {
            // Equal diagonal entries around the largest off-diagonal entry:
            // no turn, the world axes stay.
            a[4] = a[0];
            a[1] = a[3] = std::fabs(a[5]) + std::fabs(a[2]) + 1.0;
            const CMatrix id = gen.Jacobi(Symmetric(a));
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(id.m[4 * i + j], i == j ? 1.0f : 0.0f) << round;
            continue;
        }
        ExpectEigenRows(a, gen.Jacobi(Symmetric(a)), 1e-4);
    }
}

TEST(OrientedBoxes, JacobiSpecialMatrices) {
    CPOBGenerator gen;
    // Equal diagonal entries around the largest off-diagonal one: the angle
    // is 0, not a quarter turn, and the loop ends with the world axes.
    // Diagonal and zero matrices keep them too.
    const double bar[9] = {2, 1, 0, 1, 2, 0, 0, 0, 5};
    const CMatrix r = gen.Jacobi(Symmetric(bar));
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(r.m[4 * i + j], i == j ? 1.0f : 0.0f);
    // Diagonal entries apart by more than SMALLF turn.
    const double apart[9] = {2, 1, 0, 1, 2.001, 0, 0, 0, 5};
    ExpectEigenRows(apart, gen.Jacobi(Symmetric(apart)), 1e-5);
    for (const double d : {0.0, 3.0}) {
        const double diag[9] = {d, 0, 0, 0, 2 * d, 0, 0, 0, -d};
        const CMatrix id = gen.Jacobi(Symmetric(diag));
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) EXPECT_FLOAT_EQ(id.m[4 * i + j], i == j ? 1.0f : 0.0f);
    }
    // A plane that spreads alike in x and y up to rounding keeps its axes.
    const double round[9] = {1, 1e-5, 0, 1e-5, 1, 0, 0, 0, 2};
    const CMatrix kept = gen.Jacobi(Symmetric(round));
    EXPECT_FLOAT_EQ(kept.m[0], 1.0f);
    EXPECT_FLOAT_EQ(kept.m[5], 1.0f);
    // Large entries (the covariance of a big mesh) still converge.
    const double big[9] = {4e6, 1e6, -2e5, 1e6, 3e6, 5e5, -2e5, 5e5, 1e6};
    ExpectEigenRows(big, gen.Jacobi(Symmetric(big)), 1e-5);
}

TEST(OrientedBoxes, FlatTriangleGetsAZeroAxis) {
    CObject3D o;
    meshfix::Triangle(o, V(0, 0, 0), V(4, 0.5f, 0), V(1, 1, 0));
    CPOBGenerator gen;
    CPOB *b = gen.POBFrom2(&o, 0, 0);
    EXPECT_EQ(b->Type, 2);
    EXPECT_EQ(b->Count, 1);
    EXPECT_EQ(b->Child1, nullptr);
    int flat = -1;
    for (int k = 0; k < 3; k++)
        if (std::fabs(std::fabs(Axis(b, k).z) - 1.0f) < 1e-5f) flat = k;
    ASSERT_GE(flat, 0);
    EXPECT_NEAR(b->Max[flat], 0.0f, 1e-6f);
    EXPECT_EQ(b->Min[flat], -b->Max[flat]);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(Inside(b, o.Vertices[i].Stok, 1e-4f));
    for (int i = 0; i < 3; i++) EXPECT_EQ(o.Vertices[i].Sel, 1);
    CPhysicObject::FreePob(b);
    o.Free();
}

// A bar along the diagonal x = y: a thin rectangle, fanned around its
// centre so that it stays symmetric under x <-> y, has exactly equal x and y
// spreads and a non-zero xy covariance. The Jacobi loop makes no turn and
// the box keeps the world axes, holding the bar loosely.
TEST(OrientedBoxes, DiagonalBarKeepsTheWorldAxes) {
    CObject3D o;
    meshfix::Begin(o, 5, 4);
    const float pts[5][2] = {{0.1f, -0.1f}, {-0.1f, 0.1f}, {9.9f, 10.1f}, {10.1f, 9.9f}, {5.0f, 5.0f}};
    for (int i = 0; i < 5; i++) meshfix::Vertex(o, i, pts[i][0] + 3, pts[i][1] + 3, 1);
    const int ring[4] = {0, 1, 2, 3};
    for (int k = 0; k < 4; k++) o.Faces[k].Init(4, ring[k], ring[(k + 1) % 4]);
    meshfix::End(o);
    CPOBGenerator gen;
    CPOB *b = gen.POBFrom2(&o, 0, 0);
    const CVector world[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(std::fabs(Axis(b, k) | world[k]), 1.0f, 1e-6f) << k;
    EXPECT_NEAR(b->Max[0], 5.1f, 1e-4f);
    EXPECT_NEAR(b->Max[1], 5.1f, 1e-4f);
    EXPECT_NEAR(b->Max[2], 0.0f, 1e-5f);
    EXPECT_NEAR((b->Center - V(8, 8, 1)).Norme(), 0.0f, 1e-4f);
    ExpectCovered(o, b, 0, 1e-4f);
    CPhysicObject::FreePob(b);
    o.Free();
}

TEST(OrientedBoxes, LeafCountsAndNumbers) {
    CObject3D s;
    s.Sphere(1.0f, 16);
    ClearTags(s);
    CPOBGenerator gen;
    for (int levels = 0; levels <= 3; levels++) {
        CPOB *t = gen.POBFrom2(&s, 0, levels);
        const int leaves = (int)Leaves(t).size();
        EXPECT_EQ(leaves, 1 << levels) << levels;
        EXPECT_EQ(t->Count, leaves);
        EXPECT_EQ(gen.nLeaves, leaves);
        EXPECT_EQ(Depth(t), levels);
        Walk(t, 0, [](const CPOB *b, int) { EXPECT_EQ(b->Type, b->Child1 ? 1 : 2); });
        ExpectCovered(s, t, 0, 1e-4f);
        CPhysicObject::FreePob(t);

        // The bounds-centred form numbers its leaves in order of
        // construction, children first to last.
        gen.nLeaves = 0;
        t = gen.POBFrom2F(&s, 0, levels);
        const std::vector<const CPOB *> f = Leaves(t);
        ASSERT_EQ((int)f.size(), 1 << levels);
        for (size_t k = 0; k < f.size(); k++) EXPECT_EQ(f[k]->Count, (int)k);
        EXPECT_EQ(gen.Level, 0);
        ExpectCovered(s, t, 0, 1e-4f);
        CPhysicObject::FreePob(t);

        t = gen.POBFrom1(&s, 0, levels);
        EXPECT_EQ((int)Leaves(t).size(), 1 << levels);
        Walk(t, 0, [](const CPOB *b, int) { EXPECT_EQ(b->AxisY.y, 1.0f); });
        ExpectCovered(s, t, 0, 1e-4f);
        CPhysicObject::FreePob(t);
    }
    s.Free();

    // At most 7 faces: one leaf whatever the levels.
    CObject3D g;
    meshfix::Grid(g, 2, 1);
    CPOB *t = gen.POBFrom2(&g, 0, 3);
    EXPECT_EQ(t->Type, 2);
    EXPECT_EQ(t->Child1, nullptr);
    EXPECT_EQ(t->Count, 1);
    EXPECT_EQ(gen.Level, 3);
    CPhysicObject::FreePob(t);
    g.Free();
}

// Every builder gives the faces back their tags, and a tree covers only the
// faces of its own tag, even where other faces carry the tag its children
// are built from.
TEST(OrientedBoxes, TagsRestoredAndForeignFacesLeftOut) {
    CObject3D near, far, both;
    near.Sphere(1.0f, 12);
    far.Sphere(1.0f, 12);
    for (int i = 0; i < far.nVertices; i++) far.Vertices[i].Stok += V(100, 0, 0);
    ClearTags(near);
    for (int f = 0; f < far.nFaces; f++) far.Faces[f].Tag = 1;
    meshfix::Join(both, near, far);
    both.Faces[3].Tag = 5;
    std::vector<int> before;
    for (int f = 0; f < both.nFaces; f++) before.push_back(both.Faces[f].Tag);
    CPOBGenerator gen;
    using Builder = CPOB *(CPOBGenerator::*)(CObject3D *, int, int);
    for (Builder build : {&CPOBGenerator::POBFrom2, &CPOBGenerator::POBFrom2F, &CPOBGenerator::POBFrom1}) {
        CPOB *t = (gen.*build)(&both, 0, 3);
        for (int f = 0; f < both.nFaces; f++) ASSERT_EQ(both.Faces[f].Tag, before[(size_t)f]) << f;
        Walk(t, 0, [](const CPOB *b, int) {
            EXPECT_LT(b->Center.x, 2.0f);
            for (int k = 0; k < 3; k++) EXPECT_LT(b->Max[k], 2.0f);
        });
        // The vertices of the last box built stay marked, none of the far ones.
        for (int i = near.nVertices; i < both.nVertices; i++) EXPECT_EQ(both.Vertices[i].Sel, 0);
        CPhysicObject::FreePob(t);
    }
    near.Free();
    far.Free();
    both.Free();
}

// Far from the origin the boxes are as tight as near it.
TEST(OrientedBoxes, FarMeshBoxes) {
    CObject3D s;
    s.Sphere(2.0f, 10);
    for (int i = 0; i < s.nVertices; i++) s.Vertices[i].Stok += V(20000, -15000, 30000);
    ClearTags(s);
    CPOBGenerator gen;
    for (int levels : {0, 2}) {
        gen.nLeaves = 0;
        CPOB *t = gen.POBFrom2F(&s, 0, levels);
        ExpectCovered(s, t, 0, 1e-2f);
        EXPECT_NEAR((t->Center - V(20000, -15000, 30000)).Norme(), 0.0f, 0.05f);
        for (int k = 0; k < 3; k++) EXPECT_LT(t->Max[k], 2.1f);
        CPhysicObject::FreePob(t);
        t = gen.POBFrom2(&s, 0, levels);
        ExpectCovered(s, t, 0, 1e-2f);
        CPhysicObject::FreePob(t);
    }
    s.Free();
}

// The tree over a refined copy: the same surface, so the root holds the
// mesh, and the mesh itself is left as it was.
TEST(OrientedBoxes, TreeOverARefinedCopy) {
    CObject3D o;
    meshfix::SplitCube(o, 2.0f);
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 3;
    CPOBGenerator gen;
    CPOB *t = gen.POBFrom(&o, 2);
    EXPECT_EQ(o.nFaces, 12);
    for (int f = 0; f < o.nFaces; f++) EXPECT_EQ(o.Faces[f].Tag, 3);
    EXPECT_EQ(t->Count, 4);
    EXPECT_EQ((int)Leaves(t).size(), 4);
    for (int i = 0; i < o.nVertices; i++) EXPECT_TRUE(Inside(t, o.Vertices[i].Stok, 1e-4f)) << i;
    for (int k = 0; k < 3; k++) EXPECT_NEAR(t->Max[k], 1.0f, 1e-3f);
    CPhysicObject::FreePob(t);
    o.Free();
}

TEST(OrientedBoxes, BoxAroundTheFacesOfAnotherTexture) {
    CObject3D o;
    meshfix::SplitCube(o, 2.0f);
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].nT = 4;
    o.Faces[7].nT = 9;
    o.Coo.Init(5, 6, 7);
    o.Rot.Init(10, 20, 30);
    o.Calculate();
    CPOBGenerator gen;
    CPOB *b = gen.POBFromEvictNT(&o, 4);
    const CFace &F = o.Faces[7];
    const CVector mean = (o.Vertices[F.i0].Calc + o.Vertices[F.i1].Calc + o.Vertices[F.i2].Calc) / 3.0f;
    EXPECT_NEAR((b->Center - mean).Norme(), 0.0f, 1e-4f);
    EXPECT_EQ(b->Type, 2);
    EXPECT_EQ(b->Child1, nullptr);
    EXPECT_EQ(b->Child2, nullptr);
    for (int v : {F.i0, F.i1, F.i2}) EXPECT_TRUE(Inside(b, o.Vertices[v].Calc, 1e-4f));
    int flat = 0;
    for (int k = 0; k < 3; k++) {
        EXPECT_LE(b->Min[k], 1e-5f);
        EXPECT_GE(b->Max[k], -1e-5f);
        if (b->Max[k] - b->Min[k] < 1e-4f) flat++;
    }
    EXPECT_EQ(flat, 1);
    for (int i = 0; i < o.nVertices; i++) EXPECT_EQ(o.Vertices[i].Sel, (i == F.i0 || i == F.i1 || i == F.i2) ? 1 : 0);
    CPhysicObject::FreePob(b);
    o.Free();
}

TEST(OrientedBoxes, CubeBoxAndEmptyFaceSets) {
    CPOB c;
    c.Child1 = &c;  // cleared by InitCube
    c.InitCube(2, 4, 6);
    EXPECT_EQ(c.Type, 2);
    EXPECT_EQ(c.Child1, nullptr);
    const float mx[3] = {1, 2, 3};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(c.Max[k], mx[k]);
        EXPECT_EQ(c.Min[k], -mx[k]);
    }
    EXPECT_EQ(c.AxisY.y, 1.0f);
    EXPECT_EQ(c.Center.x + c.Center.y + c.Center.z, 0.0f);

    // No face of the tag: one finite leaf of zero size.
    CObject3D o;
    meshfix::Grid(o, 1, 1);
    CPOBGenerator gen;
    using Builder = CPOB *(CPOBGenerator::*)(CObject3D *, int, int);
    for (Builder build : {&CPOBGenerator::POBFrom2, &CPOBGenerator::POBFrom2F, &CPOBGenerator::POBFrom1}) {
        CPOB *b = (gen.*build)(&o, 9, 2);
        EXPECT_EQ(b->Type, 2);
        for (int k = 0; k < 3; k++) EXPECT_EQ(b->Max[k], 0.0f);
        EXPECT_TRUE(std::isfinite(b->Center.x));
        CPhysicObject::FreePob(b);
    }
    CPOB *b = gen.POBFromEvictNT(&o, 0);
    EXPECT_EQ(b->Max[0], 0.0f);
    CPhysicObject::FreePob(b);
    o.Free();
}

}  // namespace

// A box's axes are the principal axes of the corners of its faces, every
// face counting its three corners. A cube's equal spreads keep the world
// axes, however its triangles couple them; a box mesh of unequal sides, whose corners the triangles weigh
// unevenly, gets the eigenvectors of that corner covariance, and its box
// still holds it.
TEST(OrientedBoxes, TriangulatedBoxesTakeTheCornerCovariance) {
    const float sides[][3] = {{2, 2, 2}, {2, 1, 1.5f}, {1, 3, 0.5f}};
    CPOBGenerator gen;
    for (const auto &sd : sides) {
        SCOPED_TRACE(sd[1]);
        CObject3D o;
        o.Cube(sd[0], sd[1], sd[2]);
        for (int f = 0; f < o.nFaces; f++) o.Faces[f].Tag = 0;
        CPOB *b = gen.POBFrom2(&o, 0, 0);
        double mean[3] = {0, 0, 0};
        for (int f = 0; f < o.nFaces; f++)
            for (int v : {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2}) {
                mean[0] += o.Vertices[v].Stok.x;
                mean[1] += o.Vertices[v].Stok.y;
                mean[2] += o.Vertices[v].Stok.z;
            }
        for (double &m : mean) m /= 3.0 * o.nFaces;
        double cov[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        for (int f = 0; f < o.nFaces; f++)
            for (int v : {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2}) {
                const double d[3] = {o.Vertices[v].Stok.x - mean[0], o.Vertices[v].Stok.y - mean[1],
                                     o.Vertices[v].Stok.z - mean[2]};
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) cov[3 * i + j] += d[i] * d[j] / (3.0 * o.nFaces);
            }
        CMatrix rows;
        rows.Id();
        for (int k = 0; k < 3; k++) {
            const CVector a = Axis(b, k);
            rows.m[4 * k] = a.x;
            rows.m[4 * k + 1] = a.y;
            rows.m[4 * k + 2] = a.z;
        }
        if (sd[0] == sd[1] && sd[1] == sd[2]) {
            // Equal diagonal entries around the coupling: no turn.
            for (int k = 0; k < 3; k++) {
                const CVector a = Axis(b, k);
                EXPECT_NEAR(std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}), 1.0f, 1e-5f) << k;
                EXPECT_NEAR(b->Max[k], 1.0f, 1e-4f) << k;
            }
        } else {
            ExpectEigenRows(cov, rows, 1e-4);
        }
        ExpectCovered(o, b, 0, 1e-4f);
        CPhysicObject::FreePob(b);
        o.Free();
    }
}
