// Bevel: the one-triangle golden case (strip points at 5 % and 95 %, inner
// triangle scaled 0.85 and sunk 0.1), a closed cube staying closed with
// its Euler characteristic, the tag-1 selection, a directed edge held by
// two faces, and every new vertex against the literal EdgeListD scans.
#include "closed_mesh.h"
#include "mesh/edge_tables.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include "tests/mesh_test_helpers.h"

namespace {

TEST(MeshBevel, OneTriangle) {
    CObject3D t;
    const CVector c[3] = {V(0, 0, 0), V(3, 0, 0), V(0, 3, 0)};
    meshfix::Triangle(t, c[0], c[1], c[2]);
    t.Faces[0].nT = 4;
    CObject3D *o = t.ApplyBevel2();
    EXPECT_EQ(t.Faces[0].Tag, 1);  // no tag-1 face: every face selected
    ASSERT_EQ(o->nVertices, 3 + 15);
    ASSERT_EQ(o->nFaces, 13);
    const CVector N = t.Faces[0].Norm;  // (0, 0, -1)
    const CVector g = (c[0] + c[1] + c[2]) * (1.0f / 3);
    for (int k = 0; k < 3; k++) {
        const CVector &A = c[k], &B = c[(k + 1) % 3], &C = c[(k + 2) % 3];
        const CVertex *blk = o->Vertices + 3 + 5 * k;
        ExpectNear(blk[0].Stok, A + (B - A) * 0.05f, 1e-6f);  // border: not sunk
        ExpectNear(blk[1].Stok, A + (B - A) * 0.95f, 1e-6f);
        ExpectNear(blk[2].Stok, g + (C - g) * 0.85f - N * 0.1f, 1e-5f);
        ExpectNear(blk[3].Stok, A, 0);
        ExpectNear(blk[4].Stok, B, 0);
    }
    // The inner triangle is face 0: Q0, Q1, Q2.
    EXPECT_EQ(o->Faces[0].i0, 3 + 2);
    EXPECT_EQ(o->Faces[0].i1, 3 + 5 + 2);
    EXPECT_EQ(o->Faces[0].i2, 3 + 10 + 2);
    // Outer faces cover the triangle's area outside the inner one and all
    // keep its winding (normal along N, z being the only axis that moves).
    for (int f = 0; f < 13; f++) {
        EXPECT_EQ(o->Faces[f].Tag, 0);
        EXPECT_EQ(o->Faces[f].nT, 0);
        EXPECT_GT(DotProduct(o->Faces[f].Norm, N), 0.0f) << f;
        EXPECT_EQ(o->Faces[f].p2, &o->Vertices[o->Faces[f].i2]);
    }
    Release(o);
    t.Free();
}

TEST(MeshBevel, ClosedCubeStaysClosed) {
    CObject3D cube;
    meshfix::SharedCube(cube, V(0, 0, 0), 4.0f);
    const meshcheck::Welded w0 = meshcheck::Weld(cube, 1e-4f);
    CObject3D *o = cube.ApplyBevel2();
    ASSERT_EQ(o->nFaces, 13 * 12);
    ASSERT_EQ(o->nVertices, 8 + 15 * 12);
    const meshcheck::Welded w = meshcheck::Weld(*o, 1e-4f);
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ(w.Euler(), w0.Euler());
    const double v0 = meshcheck::SignedVolume(cube), v = meshcheck::SignedVolume(*o);
    EXPECT_LT(v, v0);
    EXPECT_GT(v, 0.8 * v0);
    // Strip points of inner edges lie 0.1 under the edge along the vertex
    // normals of its ends.
    for (int e = 0; e < 36; e++) {
        const CFace &q = cube.Faces[e / 3];
        const int c[3] = {q.i0, q.i1, q.i2};
        const int a = c[e % 3], b = c[(e % 3 + 1) % 3];
        const CVector &A = cube.Vertices[a].Stok, &B = cube.Vertices[b].Stok;
        ExpectNear(o->Vertices[8 + 5 * e].Stok, A + (B - A) * 0.05f - cube.Vertices[a].Norm * 0.1f, 1e-5f);
        ExpectNear(o->Vertices[8 + 5 * e + 1].Stok, B - (B - A) * 0.05f - cube.Vertices[b].Norm * 0.1f, 1e-5f);
    }
    for (int i = 0; i < o->nVertices; i++) EXPECT_EQ(o->Vertices[i].Sel, 0);
    Release(o);
    cube.Free();
}

TEST(MeshBevel, OnlyTagOneAndDoubledEdges) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);
    g.Faces[1].Tag = 1;
    g.Faces[2].Tag = 5;
    CObject3D *o = g.ApplyBevel2();
    EXPECT_EQ(o->nFaces, 3 + 13);
    EXPECT_EQ(o->nVertices, g.nVertices + 15 * 4);
    EXPECT_EQ(g.Faces[0].Tag, 0);
    // Unselected faces keep their corners.
    EXPECT_EQ(o->Faces[0].i0, g.Faces[0].i0);
    EXPECT_EQ(o->Faces[15].i2, g.Faces[3].i2);
    Release(o);
    g.Free();

    // The same face twice: both copies use the first one's vertex block.
    CObject3D d;
    meshfix::Begin(d, 3, 2);
    meshfix::Vertex(d, 0, 0, 0, 0);
    meshfix::Vertex(d, 1, 2, 0, 0);
    meshfix::Vertex(d, 2, 0, 0, 2);
    d.Faces[0].Init(0, 1, 2);
    d.Faces[1].Init(1, 2, 0);
    meshfix::End(d);
    CObject3D *r = d.ApplyBevel2();
    ASSERT_EQ(r->nFaces, 26);
    for (int f = 0; f < 13; f++) {
        const CFace &a = r->Faces[f], &b = r->Faces[13 + f];
        EXPECT_LT(a.i0, r->nVertices);
        EXPECT_LT(b.i0, 3 + 15);  // the second face reaches only the first's blocks
        EXPECT_LT(b.i1, 3 + 15);
        EXPECT_LT(b.i2, 3 + 15);
    }
    Release(r);
    d.Free();
}

// Every strip and inner point against a transcription with the literal
// tables: D by AddEdge0 and QuelEdge0, O by AddEdge, and the first face
// holding each directed edge by a scan. Faces of a bumpy grid are flipped
// at random so that border and inner edges mix.
TEST(MeshBevel, MatchesLiteralTables) {
    std::mt19937 rng(104);
    CObject3D g;
    meshfix::Grid(g, 5, 4);
    for (int i = 0; i < g.nVertices; i++) g.Vertices[i].Stok.y = 0.2f * (float)(rng() % 5);
    for (int f = 0; f < g.nFaces; f++)
        if (rng() % 5 == 0) std::swap(g.Faces[f].i1, g.Faces[f].i2);
    meshfix::End(g);
    const int F = g.nFaces, Vn = g.nVertices;
    EdgeListD D, O;
    D.Init(3 * F);
    O.Init(3 * F);
    for (int f = 0; f < F; f++) {
        const int c[3] = {g.Faces[f].i0, g.Faces[f].i1, g.Faces[f].i2};
        for (int j = 0; j < 3; j++) {
            D.AddEdge0(c[j], c[(j + 1) % 3], 0);
            O.AddEdge(c[j], c[(j + 1) % 3]);
        }
    }
    CObject3D *o = g.ApplyBevel2();
    int innerCount = 0;
    for (int e = 0; e < 3 * F; e++) {
        const int a = D.List[e].a, b = D.List[e].b;
        const bool inner = O.QuelEdge0(a, b) < 0;
        innerCount += inner;
        int h = -1;
        for (int f = 0; f < F && h < 0; f++) {
            const CFace &q = g.Faces[f];
            if ((q.i0 == a && q.i1 == b) || (q.i1 == a && q.i2 == b) || (q.i2 == a && q.i0 == b)) h = f;
        }
        const CFace &H = g.Faces[h];
        const int third = H.i0 != a && H.i0 != b ? H.i0 : H.i1 != a && H.i1 != b ? H.i1 : H.i2;
        const CVector &A = g.Vertices[a].Stok, &B = g.Vertices[b].Stok, &C = g.Vertices[third].Stok;
        CVector p1 = A + (B - A) * 0.05f, p2 = B - (B - A) * 0.05f;
        if (inner) {
            p1 -= g.Vertices[a].Norm * 0.1f;
            p2 -= g.Vertices[b].Norm * 0.1f;
        }
        const CVector q = A * 0.05f + B * 0.05f + C * 0.9f - H.Norm * 0.1f;
        ExpectNear(o->Vertices[Vn + 5 * e].Stok, p1, 0);
        ExpectNear(o->Vertices[Vn + 5 * e + 1].Stok, p2, 0);
        ExpectNear(o->Vertices[Vn + 5 * e + 2].Stok, q, 0);
    }
    EXPECT_GT(innerCount, 20);
    EXPECT_LT(innerCount, 3 * F - 18);
    for (int f = 0; f < F; f++) {
        const int e0 = D.QuelEdge0(g.Faces[f].i0, g.Faces[f].i1);
        EXPECT_EQ(o->Faces[13 * f + 1].i0, Vn + 5 * e0);  // P1 of edge 0
    }
    D.Free();
    O.Free();
    Release(o);
    g.Free();
}

}  // namespace
