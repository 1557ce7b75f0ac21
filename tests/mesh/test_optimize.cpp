// The edge-collapse pass and its helpers.
#include "mesh/optimize.h"

#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include "tests/mesh_test_helpers.h"

namespace {

bool Whole(float v) { return std::fabs(v - std::round(v)) < 1e-6f; }

TEST(MeshOptimize, RegularGridLosesTwoFacesAndOneVertexPerCollapse) {
    for (int side : {4, 6, 9}) {
        CObject3D o;
        meshfix::Grid(o, side, side);
        o.Coo.Init(1, 2, 3);
        o.Group = 2;
        CObject3D *r = o.Optimize();
        const int c = o.nVertices - r->nVertices;
        EXPECT_GT(c, 0) << side;
        EXPECT_EQ(r->nFaces, o.nFaces - 2 * c) << side;
        int locked = 0, moved = 0;
        for (int f = 0; f < r->nFaces; f++) {
            EXPECT_GE(r->Faces[f].Tag, 0);
            locked += r->Faces[f].Tag == 1;
        }
        // Each collapse leaves one vertex at an edge midpoint; no vertex
        // moved twice, so the midpoints are all new and distinct.
        for (int i = 0; i < r->nVertices; i++)
            moved += !(Whole(r->Vertices[i].Stok.x) && Whole(r->Vertices[i].Stok.z));
        EXPECT_EQ(locked, 4 * c) << side;
        EXPECT_EQ(moved, c) << side;
        // The surface stays flat, facing up.
        for (int f = 0; f < r->nFaces; f++) EXPECT_NEAR(r->Faces[f].Norm.y, 1.0f, 1e-4f);
        EXPECT_EQ(r->Coo.z, 3.0f);
        EXPECT_EQ(r->Group, 2);
        EXPECT_EQ(r->Name[0], 0);
        // The input keeps its geometry and holds the valences.
        EXPECT_EQ(o.Vertices[side + 2].Index, 6);
        EXPECT_EQ(o.Vertices[0].Index, CountFacesVertex(&o, 0));
        Release(r);
        o.Free();
    }
}

TEST(MeshOptimize, OpenStripIsReturnedAsPlainCopy) {
    // Every face of a one-square-wide strip has an open edge.
    CObject3D o;
    meshfix::Grid(o, 8, 1);
    strcpy(o.Name, "strip");
    CObject3D *r = o.Optimize();
    EXPECT_EQ(r->nVertices, o.nVertices);
    EXPECT_EQ(r->nFaces, o.nFaces);
    EXPECT_EQ(std::string(r->Name), "strip");  // Duplicate2 carries the name
    Release(r);
    o.Free();
}

TEST(MeshOptimize, MorphKeysFollowTheCollapses) {
    CObject3D o;
    meshfix::Grid(o, 6, 6);
    o.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[o.nVertices];
        for (int i = 0; i < o.nVertices; i++) {
            o.VerticesKeys[k][i].Stok = o.Vertices[i].Stok;
            o.VerticesKeys[k][i].Stok.y = (float)k;
        }
    }
    CObject3D *r = o.Optimize();
    ASSERT_LT(r->nVertices, o.nVertices);
    ASSERT_EQ(r->nKeys, 2);
    for (int i = 0; i < r->nVertices; i++) {
        EXPECT_EQ(r->VerticesKeys[1][i].Stok.y, 1.0f);
        EXPECT_EQ(r->VerticesKeys[1][i].Stok.x, r->Vertices[i].Stok.x);
        EXPECT_EQ(r->VerticesKeys[1][i].Stok.z, r->Vertices[i].Stok.z);
        EXPECT_EQ(r->Vertices[i].Stok.y, 0.0f);  // rest pose from key 0
        EXPECT_NEAR(r->VerticesKeys[1][i].Norm.y, 1.0f, 1e-4f);
    }
    Release(r);
    o.Free();
}

TEST(MeshOptimize, CoincidentVerticesWeldEvenWithoutCollapse) {
    // A strip stored as two halves with their own copies of the seam.
    CObject3D a, b, j;
    meshfix::Grid(a, 2, 1);
    meshfix::Grid(b, 2, 1);
    for (int i = 0; i < b.nVertices; i++) b.Vertices[i].Stok.x += 2.0f;
    meshfix::Join(j, a, b);
    CObject3D *r = j.Optimize();
    EXPECT_EQ(r->nVertices, j.nVertices - 2);
    EXPECT_EQ(r->nFaces, j.nFaces);
    Release(r);
    a.Free();
    b.Free();
    j.Free();
}

TEST(MeshOptimize, SharedEdgeShapeConditions) {
    // Two squares folded about their common edge x = 1: face 0 (0, 1, 4)
    // and face 3 (1, 5, 4) share it (1 -> 4 and 4 -> 1).
    const struct {
        float deg;
        int edge;
    } folds[] = {{0.0f, 1}, {25.0f, 1}, {26.0f, -1}, {90.0f, -1}};
    for (const auto &c : folds) {
        CObject3D o;
        meshfix::Fold(o, c.deg, true);
        int a = -7, b = -7;
        EXPECT_EQ(ArreteCommune(&o.Faces[0], &o.Faces[3], a, b), c.edge) << c.deg;
        if (c.edge >= 0) {
            EXPECT_EQ(a, 1);
            EXPECT_EQ(b, 4);
        }
        o.Free();
    }
    // Perimeter of the partner against the seed's (3): below 1.5 times.
    const struct {
        float perimeter;
        int edge;
    } sizes[] = {{4.4f, 0}, {4.6f, -1}};
    for (const auto &c : sizes) {
        const float side = (c.perimeter - 1.0f) / 2.0f, s = std::sqrt(side * side - 0.25f);
        CObject3D o;
        meshfix::Begin(o, 4, 2);
        meshfix::Vertex(o, 0, 0, 0, 0);
        meshfix::Vertex(o, 1, 1, 0, 0);
        meshfix::Vertex(o, 2, 0.5f, 0, -std::sqrt(0.75f));
        meshfix::Vertex(o, 3, 0.5f, 0, s);
        o.Faces[0].Init(0, 1, 2);
        o.Faces[1].Init(1, 0, 3);
        meshfix::End(o);
        int a = -7, b = -7;
        EXPECT_EQ(ArreteCommune(&o.Faces[0], &o.Faces[1], a, b), c.edge) << c.perimeter;
        o.Free();
    }
    // No shared edge: -1 and the ends untouched.
    CObject3D o;
    meshfix::Grid(o, 3, 1);
    int a = -7, b = -7;
    EXPECT_EQ(ArreteCommune(&o.Faces[0], &o.Faces[5], a, b), -1);
    EXPECT_EQ(a, -7);
    EXPECT_EQ(b, -7);
    o.Free();
}

TEST(MeshOptimize, Helpers) {
    CObject3D o;
    meshfix::Triangle(o, MakeVector(0, 0, 0), MakeVector(4, 0, 1), MakeVector(4, 0, -1));
    EXPECT_NEAR(MaxFaceLen(&o.Faces[0]), std::sqrt(17.0f), 1e-5f);
    o.Free();
    CObject3D g;
    meshfix::Grid(g, 2, 2);
    g.Faces[0].Init(4, 4, 1);  // names vertex 4 twice
    EXPECT_EQ(CountFacesVertex(&g, 4), 7);
    EXPECT_EQ(CountFacesVertex(&g, 0), 1);
    g.Faces[0].Init(1, 3, 4);
    g.Faces[1].Init(1, 4, 3);
    EXPECT_EQ(CountFacesVertex(&g, 0), 0);
    g.Free();
}

TEST(MeshOptimize, UnevenPatchBlocksTheCollapse) {
    // A 4 x 4 grid whose middle row of vertices is pulled far along z:
    // the faces around it are more than 3 times longer than the others.
    CObject3D o;
    meshfix::Grid(o, 4, 4);
    CObject3D *even = o.Optimize();
    const int collapses = o.nVertices - even->nVertices;
    Release(even);
    for (int x = 0; x <= 4; x++)
        for (int z = 3; z <= 4; z++) o.Vertices[z * 5 + x].Stok.z += 20.0f;
    for (int z = 0; z <= 4; z++)
        for (int x = 3; x <= 4; x++) o.Vertices[z * 5 + x].Stok.x += 20.0f;
    o.CalculateNormals(-1);
    CObject3D *r = o.Optimize();
    EXPECT_LT(o.nVertices - r->nVertices, collapses);
    Release(r);
    o.Free();
}

TEST(MeshOptimize, AcceptanceOfOneCollapse) {
    // An interior face of a regular grid and its neighbours, prepared as
    // the pass prepares them: valences in Index, longest edges in Scratch.
    CObject3D o;
    meshfix::Grid(o, 4, 4);
    for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Index = CountFacesVertex(&o, i);
    for (int f = 0; f < o.nFaces; f++) o.Faces[f].Scratch = MaxFaceLen(&o.Faces[f]);
    o.SetF012();
    const int t = 2 * (1 * 4 + 1);  // first face of square (1, 1)
    const CFace &T = o.Faces[t];
    const int nb[3] = {T.f01, T.f12, T.f20};
    int e = 0, a, b;
    while (e < 3 && ArreteCommune(&o.Faces[t], &o.Faces[nb[e]], a, b) < 0) e++;  // the collapsible edge
    ASSERT_LT(e, 3);
    const int p = nb[e], x = nb[(e + 1) % 3], y = nb[(e + 2) % 3];
    const CFace &P = o.Faces[p];
    int g = -1, oo = -1;
    if (P.f01 == t) g = P.f12, oo = P.f20;
    if (P.f12 == t) g = P.f20, oo = P.f01;
    if (P.f20 == t) g = P.f01, oo = P.f12;
    ASSERT_TRUE(p >= 0 && x >= 0 && y >= 0 && g >= 0 && oo >= 0);
    EXPECT_TRUE(FaceFeeling(&o, t, p, x, y, g, oo));
    const float L = o.Faces[g].Scratch;
    const struct {
        float scale;
        bool accepted;
    } lengths[] = {{2.9f, true}, {3.1f, false}};
    for (const auto &c : lengths) {
        o.Faces[g].Scratch = L * c.scale;  // one neighbour much longer
        EXPECT_EQ(FaceFeeling(&o, t, p, x, y, g, oo), c.accepted) << c.scale;
    }
    o.Faces[g].Scratch = L;
    // Neighbours whose longest edge is shorter than half the collapsed edge.
    const float m = (o.Vertices[a].Stok - o.Vertices[b].Stok).Norme() * 0.5f;
    for (int f : {t, p, x, y, g, oo}) o.Faces[f].Scratch = 0.99f * m;
    EXPECT_FALSE(FaceFeeling(&o, t, p, x, y, g, oo));
    for (int f : {t, p, x, y, g, oo}) o.Faces[f].Scratch = m;
    EXPECT_TRUE(FaceFeeling(&o, t, p, x, y, g, oo));
    o.Vertices[b].Index = 7;  // an end of valence 7
    EXPECT_FALSE(FaceFeeling(&o, t, p, x, y, g, oo));
    o.Free();
}

}  // namespace
