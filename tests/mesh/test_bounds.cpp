// Bounds, box volume, minimal radius, vertex masses, recentring, the
// texture regrouping copy, and the blending-weight ramps.
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>
#include "tests/mesh_test_helpers.h"

namespace {

// A mesh of separate points (no faces).
void Points(CObject3D &o, const std::vector<CVector> &p) {
    meshfix::Begin(o, (int)p.size(), 0);
    for (size_t i = 0; i < p.size(); i++) o.Vertices[i].Stok = p[i];
}

// Both measurements run over one table. The radius expected is half the diagonal of the bounds:
// the box (0, 0, 0) - (1, 2, 3) gives sqrt(1 + 4 + 9) / 2 = 1.8708287. The volume follows its own
// limits. With all points near -3e6 the lower limit moves there while the upper one stays at -1e6,
// so a side counts as 2e6 and the volume as 8e18. Without points the limits stay crossed, and
// (-2e6) cubed gives -8e18.
TEST(MeshBounds, OptimalRadiusAndVolume) {
    struct Case {
        const char *name;
        std::vector<CVector> points;
        CVector lo, hi;
        float radius, volume;
    } cases[] = {
        {"unit cube at (5, 5, 5)", {V(4.5f, 4.5f, 4.5f), V(5.5f, 5.5f, 5.5f), V(5, 5.2f, 4.9f)}, V(4.5f, 4.5f, 4.5f),
         V(5.5f, 5.5f, 5.5f), 0.8660254f, 1.0f},
        {"box (0, 0, 0) - (1, 2, 3)", {V(1, 0, 3), V(0, 2, 0)}, V(0, 0, 0), V(1, 2, 3), 1.8708287f, 6.0f},
        // Beyond the start values of an empty mesh the bounds take the true
        // extent; the box volume keeps its start values of +-1e6.
        {"x from 20000 to 20010", {V(20000, 0, 0), V(20010, 1, 1)}, V(20000, 0, 0), V(20010, 1, 1),
         std::sqrt(25.5f), 10.0f},
        {"all below -2e6", {V(-3e6f, -3e6f, -3e6f), V(-3e6f + 2, -3e6f + 2, -3e6f + 2)}, V(-3e6f, -3e6f, -3e6f),
         V(-3e6f + 2, -3e6f + 2, -3e6f + 2), std::sqrt(3.0f), 8e18f},
        {"x from 2e6 to 2e6 + 4", {V(2e6f, 0, 0), V(2e6f + 4, 1, 2)}, V(2e6f, 0, 0), V(2e6f + 4, 1, 2),
         std::sqrt(5.25f), 2.0f * 1.0f * (2e6f + 4 - 1e6f)},
        {"one point", {V(1, 2, 3)}, V(1, 2, 3), V(1, 2, 3), 0.0f, 0.0f},
        // Empty: the start values themselves.
        {"empty", {}, V(10000, 10000, 10000), V(-10000, -10000, -10000), 17320.508f, -8e18f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CObject3D o;
        Points(o, c.points);
        const float r = o.CalculateOptimalRadius();
        EXPECT_NEAR(r, c.radius, 1e-3f * (1.0f + c.radius));
        const float b[6] = {c.lo.x, c.lo.y, c.lo.z, c.hi.x, c.hi.y, c.hi.z};
        for (int i = 0; i < 6; i++) EXPECT_FLOAT_EQ(o.Bounds[i], b[i]) << i;
        const CVector centre = (c.lo + c.hi) * 0.5f;
        EXPECT_FLOAT_EQ(o.OptimalRadius.x, centre.x);
        EXPECT_FLOAT_EQ(o.OptimalRadius.z, centre.z);
        EXPECT_NEAR(o.CalculateVolum(), c.volume, 1e-4f * (1.0f + std::fabs(c.volume)));
        o.Free();
    }
}

// A box widened to a mesh's vertices takes their world positions or their
// rest positions, as asked, and keeps what it held before; a null mesh and
// one without vertices leave it as it was.
TEST(MeshBounds, BoxWidenedToTheVertices) {
    CObject3D o;
    Points(o, {V(1, -2, 3), V(-4, 5, 0.5f)});
    o.Vertices[0].Calc = V(10, 20, 30);
    o.Vertices[1].Calc = V(-10, 25, 35);
    CObject3D empty;
    // lo0 and hi0 are the box before the call, lo and hi the box after it. The first two rows
    // start from a crossed box, so the vertices alone decide the result. In the row "kept" the
    // limits -50 and 60 already lie outside the mesh and stay, while the lower y goes from 0 to -2
    // and the upper x from 0 to 1.
    struct Row {
        const char *name;
        const CObject3D *mesh;
        bool world;
        CVector lo0, hi0, lo, hi;
    } rows[] = {
        {"rest", &o, false, V(100, 100, 100), V(-100, -100, -100), V(-4, -2, 0.5f), V(1, 5, 3)},
        {"world", &o, true, V(100, 100, 100), V(-100, -100, -100), V(-10, 20, 30), V(10, 25, 35)},
        {"kept", &o, false, V(-50, 0, 0), V(0, 60, 0), V(-50, -2, 0), V(1, 60, 3)},
        {"null", nullptr, false, V(1, 2, 3), V(4, 5, 6), V(1, 2, 3), V(4, 5, 6)},
        {"no vertices", &empty, true, V(1, 2, 3), V(4, 5, 6), V(1, 2, 3), V(4, 5, 6)},
    };
    auto same = [](CVector a, CVector b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        CVector lo = r.lo0, hi = r.hi0;
        WidenToVertices(r.mesh, r.world, lo, hi);
        EXPECT_TRUE(same(lo, r.lo)) << lo.x << " " << lo.y << " " << lo.z;
        EXPECT_TRUE(same(hi, r.hi)) << hi.x << " " << hi.y << " " << hi.z;
    }
    o.Free();
}

// The result is the shortest distance along an axis from the origin to a side of the mesh's box. A
// cube of side 2 about the origin gives 1, not the sqrt(3) of its corners. Moved by 0.5 in x it
// spans -0.5 to 1.5, so the nearest side is at 0.5.
TEST(MeshBounds, MinimalRadius) {
    CObject3D o;
    meshfix::SharedCube(o, V(0, 0, 0), 2.0f);
    EXPECT_NEAR(o.CalculateMinimalRadius(), 1.0f, 1e-5f);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Stok.x += 0.5f;
    EXPECT_NEAR(o.CalculateMinimalRadius(), 0.5f, 1e-5f);
    o.Free();
    CObject3D empty;
    EXPECT_FLOAT_EQ(empty.CalculateMinimalRadius(), 16777216.0f);
}

// The expected mass is the sum of the lengths of the two edges that meet at the vertex. The edges
// measure 3, 5 and 4, so the masses are 3 + 4 = 7, 3 + 5 = 8 and 5 + 4 = 9, in total 24. The
// centre is (3 * 8, 4 * 9, 0) / 24 = (1, 1.5, 0), and recentring moves vertex 0 to its negative.
TEST(MeshBounds, MassesAndGravityCentre) {
    CObject3D o;
    meshfix::Triangle(o, V(0, 0, 0), V(3, 0, 0), V(0, 4, 0));
    o.Vertices[0].Norm = V(5, 5, 5);
    o.CalculateVertexMasses();
    EXPECT_NEAR(o.Vertices[0].Mass, 7.0f, 1e-4f);
    EXPECT_NEAR(o.Vertices[1].Mass, 8.0f, 1e-4f);
    EXPECT_NEAR(o.Vertices[2].Mass, 9.0f, 1e-4f);
    EXPECT_NEAR(o.Vertices[0].Norm.z, -1.0f, 1e-4f);  // normals recomputed
    o.GravityCenter();
    CVector sum = V(0, 0, 0);
    for (int i = 0; i < 3; i++) sum += o.Vertices[i].Stok * o.Vertices[i].Mass;
    EXPECT_NEAR(sum.Norme(), 0.0f, 1e-4f);
    EXPECT_NEAR(o.Vertices[0].Stok.x, -1.0f, 1e-4f);   // G = (24, 36, 0) / 24
    EXPECT_NEAR(o.Vertices[0].Stok.y, -1.5f, 1e-4f);
    // Masses summing to zero leave the mesh where it is.
    for (int i = 0; i < 3; i++) o.Vertices[i].Mass = 0.0f;
    o.GravityCenter();
    EXPECT_NEAR(o.Vertices[0].Stok.x, -1.0f, 1e-4f);
    o.Free();
}

// Groups appear in the order in which the face list first names their texture, not in order of
// texture number. For {4, 1, 1, 4} the faces are taken as 0, 3, 1, 2, which gives vertices 0-2,
// 9-11, 3-5 and 6-8. The faces keep their own places and only refer to the moved vertices.
TEST(MeshBounds, ReArrGroupsVerticesByTexture) {
    struct Case {
        std::vector<int> textures;
        std::vector<int> order;  // source vertex of every new vertex
    } cases[] = {
        {{7, 3, 7}, {0, 1, 2, 6, 7, 8, 3, 4, 5}},
        {{1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {{5, 5, 9, 1}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {{4, 1, 1, 4}, {0, 1, 2, 9, 10, 11, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case &c : cases) {
        const int nf = (int)c.textures.size();
        CObject3D o;
        meshfix::Begin(o, 3 * nf, nf);
        for (int f = 0; f < nf; f++) {
            // The x coordinate is the number of the face, which lets the check on p0 below tell
            // whether a face still has its own vertices after the copy.
            for (int k = 0; k < 3; k++) meshfix::Vertex(o, 3 * f + k, (float)f, (float)(k == 1), (float)(k == 2));
            o.Faces[f].Init(3 * f, 3 * f + 1, 3 * f + 2);
            o.Faces[f].nT = (int16_t)c.textures[f];
        }
        meshfix::End(o);
        CObject3D *r = o.ReArr();
        ASSERT_EQ(r->nVertices, o.nVertices);
        for (int j = 0; j < r->nVertices; j++) {
            const CVector &p = r->Vertices[j].Stok, &q = o.Vertices[c.order[j]].Stok;
            EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "new vertex " << j;
        }
        for (int f = 0; f < nf; f++) {
            EXPECT_EQ(r->Faces[f].nT, c.textures[f]);
            EXPECT_FLOAT_EQ(r->Faces[f].p0->Stok.x, (float)f);
            EXPECT_NEAR(r->Faces[f].Norm.Norme(), 1.0f, 1e-4f);
        }
        r->Free();
        delete r;
        o.Free();
    }
}

// More textures than the first fixed-size table held.
TEST(MeshBounds, ReArrManyTextures) {
    // Face 0 uses vertices 897 to 899 and face 299 uses 0 to 2, with no texture number used twice.
    // Grouping by the face list must turn this round, so face f ends up at vertex 3f.
    const int nf = 300;
    CObject3D o;
    meshfix::Begin(o, 3 * nf, nf);
    for (int f = 0; f < nf; f++) {
        // Faces listed from the last vertex block to the first.
        const int b = 3 * (nf - 1 - f);
        for (int k = 0; k < 3; k++) meshfix::Vertex(o, b + k, (float)f, (float)(k == 1), (float)(k == 2));
        o.Faces[f].Init(b, b + 1, b + 2);
        o.Faces[f].nT = (int16_t)(1000 - f);
    }
    meshfix::End(o);
    CObject3D *r = o.ReArr();
    for (int f = 0; f < nf; f++) EXPECT_EQ(r->Faces[f].i0, 3 * f) << f;
    r->Free();
    delete r;
    o.Free();
    // The value 8 stands at 1 and 3, and the first place wins. With a length of 0 the result is
    // -1, though 4 is the first element.
    int tab[5] = {4, 8, 6, 8, 1};
    EXPECT_EQ(search_value_in_tab(tab, 5, 8), 1);
    EXPECT_EQ(search_value_in_tab(tab, 5, 2), -1);
    EXPECT_EQ(search_value_in_tab(tab, 0, 4), -1);
}

// A column from y = 0 to y = 2 (vertices at 0, 0.5, 1, 1.5, 2).
void Column(CObject3D &o) {
    Points(o, {V(0, 0, 0), V(0, 0.5f, 0), V(0, 1, 0), V(0, 1.5f, 0), V(0, 2, 0)});
    // A value of -1 lies outside the ramp's range of 0 to 1, so a weight that SetBlend did not
    // write stays recognisable.
    for (int i = 0; i < o.nVertices; i++)
        for (int k = 0; k < 4; k++) o.Vertices[i].Weights[k] = -1.0f;
}

// A weight is the vertex's place between the lowest and the highest coordinate: y = 0.5 in a
// column from 0 to 2 gives 0.25. An axis without extent must give 0, not the result of a division
// by zero, and the letters 'Q' and lower-case 'y' write no weights.
TEST(Blending, Ramps) {
    struct Case {
        int k;
        char axis;
        std::vector<float> weights;
    } cases[] = {
        {0, 'Y', {0, 0.25f, 0.5f, 0.75f, 1}},
        {2, 'R', {0, 0.25f, 0.5f, 0.75f, 1}},
        {1, 'X', {0, 0, 0, 0, 0}},  // no extent along x
        {1, 'Q', {-1, -1, -1, -1, -1}},
        {3, 'y', {-1, -1, -1, -1, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.axis);
        CObject3D o;
        Column(o);
        o.SetBlend(c.k, c.axis);
        for (int i = 0; i < o.nVertices; i++) {
            EXPECT_NEAR(o.Vertices[i].Weights[c.k], c.weights[i], 1e-4f) << i;
            for (int k = 0; k < 4; k++) {
                if (k != c.k) {
                    EXPECT_EQ(o.Vertices[i].Weights[k], -1.0f);
                }
            }
        }
        o.Free();
    }
    // The extent starts at -10000 and 10000: a column lying above 10000
    // ramps from that start value, not from its own bottom.
    CObject3D far;
    Points(far, {V(0, 20000, 0), V(0, 20001, 0), V(0, 20002, 0)});
    far.SetBlend(0, 'Y');
    // The first weight is (20000 - 10000) / (20002 - 10000), about 0.9998, where a ramp from the
    // column's bottom would give 0.
    const float expect[3] = {10000.0f / 10002.0f, 10001.0f / 10002.0f, 1.0f};
    for (int i = 0; i < 3; i++) EXPECT_NEAR(far.Vertices[i].Weights[0], expect[i], 1e-6f) << i;
    far.Free();
}

// The weight goes to the first matrix and one minus the weight to the second. With lift and
// identity the vertex at y = 1 has weight 0.5 and ends at 0.5 * 2 + 0.5 * 1 = 1.5. When both
// matrices are equal the two shares add up to 1, so the ramp has no effect and the mesh moves as a
// whole.
TEST(Blending, BendBetweenTwoMatrices) {
    CMatrix lift, turn;
    lift.Id();
    lift.m[13] = 1.0f;
    turn.Id();
    turn.RotationDegre(0, 0, 90);
    CObject3D o;
    Column(o);
    o.SetBlend(0, 'Y');
    o.ApplyBlending(0, lift, CMatrix(lift));
    for (int i = 0; i < o.nVertices; i++) EXPECT_NEAR(o.Vertices[i].Stok.y, 0.5f * i + 1.0f, 1e-5f);
    o.Free();

    // ApplyBlending overwrites Stok, so the column is built afresh before the next pair of
    // matrices.
    Column(o);
    o.SetBlend(0, 'Y');
    CMatrix id;
    id.Id();
    o.ApplyBlending(0, lift, id);
    EXPECT_NEAR(o.Vertices[0].Stok.y, 0.0f, 1e-6f);  // bottom stays
    EXPECT_NEAR(o.Vertices[2].Stok.y, 1.5f, 1e-6f);  // middle half lifted
    EXPECT_NEAR(o.Vertices[4].Stok.y, 3.0f, 1e-6f);  // top lifted by 1
    o.Free();

    Column(o);
    o.SetBlend(0, 'Y');
    o.ApplyBlending(0, turn, turn);
    const CVector top = V(0, 2, 0) * turn;
    EXPECT_NEAR(o.Vertices[4].Stok.x, top.x, 1e-5f);
    EXPECT_NEAR(o.Vertices[4].Stok.y, top.y, 1e-5f);
    o.Free();
}

}  // namespace
