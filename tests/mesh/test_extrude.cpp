// Extrusion, the vertex moves after it, face doubling, repeated-edge
// removal and unkeying.
#include "mesh/alpha_tess.h"
#include "mesh/extrude.h"
#include "mesh/mesh_cleanup.h"
#include "mesh/repair.h"
#include "mesh/smooth_subdivision.h"
#include "mesh/object3d.h"

#include "closed_mesh.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

namespace {

struct Owned {
    CObject3D *p;
    explicit Owned(CObject3D *o) : p(o) {}
    ~Owned() {
        if (p) {
            p->Free();
            delete p;
        }
    }
    CObject3D *operator->() const { return p; }
};

int CountTag(const CObject3D *o, int tag) {
    int n = 0;
    for (int i = 0; i < o->nVertices; i++) n += o->Vertices[i].Tag == tag;
    return n;
}

int CountKeyed(const CObject3D *o) {
    int n = 0;
    for (int i = 0; i < o->nVertices; i++) n += o->Vertices[i].Index != 0;
    return n;
}

TEST(Extrude, QuadInGridAddsCopiesWallsAndFaces) {
    CObject3D g;
    meshfix::Grid(g, 3, 3);
    g.Coo.Init(1, 2, 3);
    g.Rot.Init(0, 45, 0);
    // Square (1, 1): faces 8 and 9, sharing their diagonal.
    g.Faces[8].Tag2 = g.Faces[9].Tag2 = 1;
    Owned r(Extrude(&g));
    EXPECT_EQ(r->nVertices, g.nVertices + 4 + 16);
    EXPECT_EQ(r->nFaces, g.nFaces + 8);
    EXPECT_EQ(CountTag(r.p, EXTRUDE_COPY_TAG), 4);
    EXPECT_EQ(CountTag(r.p, EXTRUDE_WALL_TAG), 8);
    EXPECT_EQ(CountKeyed(r.p), 12);
    EXPECT_EQ(r->Coo.y, 2.0f);
    EXPECT_EQ(r->Rot.y, 45.0f);
    // The lifted faces come after the unmarked ones and sit on the copies.
    for (int f = g.nFaces - 2; f < g.nFaces; f++) {
        const CFace &F = r->Faces[f];
        for (int v : {F.i0, F.i1, F.i2}) EXPECT_EQ(r->Vertices[v].Tag, EXTRUDE_COPY_TAG);
    }
    for (int f = 0; f < r->nFaces; f++) EXPECT_EQ(r->Faces[f].Tag2, 0);
    g.Free();
}

TEST(Extrude, NoMarkedFaceGivesACopy) {
    CObject3D g;
    meshfix::Grid(g, 2, 2);
    Owned r(Extrude(&g));
    EXPECT_EQ(r->nVertices, g.nVertices);
    EXPECT_EQ(r->nFaces, g.nFaces);
    EXPECT_EQ(CountKeyed(r.p), 0);
    g.Free();
}

TEST(Extrude, FullyMarkedClosedMeshDoublesItsVertices) {
    CObject3D c;
    meshfix::SharedCube(c);
    for (int f = 0; f < c.nFaces; f++) c.Faces[f].Tag2 = 1;
    Owned r(Extrude(&c));
    EXPECT_EQ(r->nVertices, 2 * c.nVertices);
    EXPECT_EQ(r->nFaces, c.nFaces);
    for (int f = 0; f < r->nFaces; f++)
        for (int v : {r->Faces[f].i0, r->Faces[f].i1, r->Faces[f].i2}) EXPECT_GE(v, c.nVertices);
    c.Free();
}

TEST(Extrude, ClosedMeshStaysClosedAfterMoves) {
    CObject3D c;
    meshfix::SharedCube(c);
    c.Faces[0].Tag2 = c.Faces[1].Tag2 = 1;  // one side
    const double v0 = meshcheck::SignedVolume(c);
    Owned r(Extrude(&c));
    // Before any move the walls have no area; the weld drops them.
    EXPECT_TRUE(meshcheck::Weld(*r.p, 1e-4f).Closed());
    const CVector n = r->Faces[r->nFaces - 10].Norm;  // a lifted face of the side
    std::vector<CVector> before;
    for (int i = 0; i < r->nVertices; i++) before.push_back(r->Vertices[i].Stok);
    MoveVerticesN(r.p, MakeVector(0, 4, 0));
    for (int i = 0; i < r->nVertices; i++) {
        const CVector d = r->Vertices[i].Stok - before[(size_t)i];
        if (r->Vertices[i].Index) {
            EXPECT_NEAR(d.Norme(), 1.0f, 1e-4f) << i;
            EXPECT_NEAR(DotProduct(d, n), 1.0f, 1e-3f) << i;
        } else {
            EXPECT_EQ(d.Norme(), 0.0f) << i;
        }
    }
    const meshcheck::Welded w = meshcheck::Weld(*r.p, 1e-4f);
    EXPECT_TRUE(w.Closed());
    EXPECT_EQ((int)w.faces.size(), 12 + 8);
    // Pulled out along the outward normal: the volume grows by one unit.
    EXPECT_NEAR(meshcheck::SignedVolume(*r.p), v0 + 1.0, 1e-3);
    MoveVertices(r.p, MakeVector(4, 0, 0));
    EXPECT_TRUE(meshcheck::Weld(*r.p, 1e-4f).Closed());
    c.Free();
}

TEST(Extrude, MoveVerticesNWithoutCopyUsesOwnNormal) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);
    g.Vertices[0].Index = 1;
    MoveVerticesN(&g, MakeVector(0, 4, 0));
    EXPECT_NEAR(g.Vertices[0].Stok.y, 1.0f, 1e-5f);
    EXPECT_FALSE(g.Vertices[0].Stok.x != g.Vertices[0].Stok.x);
    g.Free();
}

// The average normal at a place: over the copies (tag 777) whose
// reference position lies strictly closer than 0.001 to the vertex's, the
// rest normals or those of one morph key; the vertex's own tag does not
// matter.
TEST(Extrude, AverageNormalOfTheCopiesAtAPlace) {
    CObject3D o;
    meshfix::Begin(o, 7, 0);
    struct V {
        float place[3];
        int16_t tag;
        float norm[3], key[3];
    } verts[] = {
        {{0, 0, 0}, 0, {0, 0, 1}, {0, 0, 1}},             // 0: asks
        {{0, 0, 0.0005f}, 777, {0, 1, 0}, {0, 0, 2}},     // 1: close
        {{0, 0, 0}, 777, {1, 0, 0}, {4, 0, 0}},           // 2: same place
        {{SMALLF2, 0, 0}, 777, {0, 0, -1}, {0, -8, 0}},   // 3: at the bound
        {{5, 5, 5}, 777, {0, -1, 0}, {0, 3, 0}},          // 4: far off
        {{0, 0, 0}, 666, {-1, 0, 0}, {9, 9, 9}},          // 5: a wall corner
        {{0, 0, 0}, 777 + 1, {0, 0, 5}, {9, 9, 9}},       // 6: another tag
    };
    for (int i = 0; i < 7; i++) {
        const V &v = verts[i];
        o.Vertices[i].Placed.Init(v.place[0], v.place[1], v.place[2]);
        // Rest positions are not looked at.
        o.Vertices[i].Stok.Init(100.0f * i, 0, 0);
        o.Vertices[i].Tag = v.tag;
        o.Vertices[i].Norm.Init(v.norm[0], v.norm[1], v.norm[2]);
    }
    o.nKeys = 1;
    o.VerticesKeys[0] = new CShortVertex[7];
    for (int i = 0; i < 7; i++) {
        o.VerticesKeys[0][i].Stok = o.Vertices[i].Stok;
        o.VerticesKeys[0][i].Norm.Init(verts[i].key[0], verts[i].key[1], verts[i].key[2]);
    }
    struct Case {
        int vertex;
        CVector rest, key;
    } cases[] = {
        {0, MakeVector(0.5f, 0.5f, 0), MakeVector(2, 0, 1)},
        {5, MakeVector(0.5f, 0.5f, 0), MakeVector(2, 0, 1)},
        {2, MakeVector(0.5f, 0.5f, 0), MakeVector(2, 0, 1)},
        {4, MakeVector(0, -1, 0), MakeVector(0, 3, 0)},
        // Vertex 2 lies exactly 0.001 away: only the vertex itself.
        {3, MakeVector(0, 0, -1), MakeVector(0, -8, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.vertex);
        const CVector r = NormalTemp777(&o, c.vertex);
        EXPECT_NEAR(r.x, c.rest.x, 1e-6f);
        EXPECT_NEAR(r.y, c.rest.y, 1e-6f);
        EXPECT_NEAR(r.z, c.rest.z, 1e-6f);
        const CVector k = NormalTemp777K(&o, 0, c.vertex);
        EXPECT_NEAR(k.x, c.key.x, 1e-6f);
        EXPECT_NEAR(k.y, c.key.y, 1e-6f);
        EXPECT_NEAR(k.z, c.key.z, 1e-6f);
    }
    o.Free();
}

TEST(Extrude, MoveVerticesMovesSelectedOnly) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);
    g.Vertices[1].Index = 1;
    MoveVertices(&g, MakeVector(4, 0, 0));
    EXPECT_FLOAT_EQ(g.Vertices[1].Stok.x, 2.0f);
    EXPECT_FLOAT_EQ(g.Vertices[0].Stok.x, 0.0f);
    EXPECT_FLOAT_EQ(g.Vertices[3].Stok.x, 1.0f);
    g.Free();
}

TEST(DoubleSelectedFaces, PairsUseFreshVerticesReversed) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);  // 6 vertices, faces 0..3
    g.Faces[2].Tag2 = 1;     // shares vertices with faces 0, 1 and 3
    for (int k = 0; k < 3; k++) g.Faces[2].MapCorner[k].Init(0.1f * (k + 1), 0.5f);
    Owned r(DoubleSelectedFaces(&g));
    ASSERT_EQ(r->nVertices, 6 + 3);
    ASSERT_EQ(r->nFaces, 4 + 1);
    const CFace &S = g.Faces[2], &D = r->Faces[4];
    EXPECT_GE(D.i0, 6);
    EXPECT_GE(D.i1, 6);
    EXPECT_GE(D.i2, 6);
    // Corners a, c, b of the source.
    auto same = [&](int dv, int sv) {
        const CVector d = r->Vertices[dv].Stok - g.Vertices[sv].Stok;
        return d.Norme() == 0.0f;
    };
    EXPECT_TRUE(same(D.i0, S.i0));
    EXPECT_TRUE(same(D.i1, S.i2));
    EXPECT_TRUE(same(D.i2, S.i1));
    // Only the indices change: the corner coordinates stay where they are.
    for (int k = 0; k < 3; k++) EXPECT_FLOAT_EQ(D.MapCorner[k].x, 0.1f * (k + 1)) << k;
    EXPECT_NEAR(DotProduct(D.Norm, r->Faces[2].Norm), -1.0f, 1e-4f);
    EXPECT_EQ(D.Tag2, 1);
    EXPECT_EQ(r->Faces[2].Tag2, 0);
    // The normals of the doubled side are their own: the source corners
    // keep +y, the copies face the other way.
    EXPECT_GT(r->Vertices[S.i0].Norm.y, 0.5f);
    EXPECT_LT(r->Vertices[D.i0].Norm.y, -0.5f);
    g.Free();
}

TEST(DoubleSelectedFaces, NoSelectionGivesPlainCopy) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);
    Owned r(DoubleSelectedFaces(&g));
    EXPECT_EQ(r->nVertices, g.nVertices);
    EXPECT_EQ(r->nFaces, g.nFaces);
    g.Free();
}

TEST(EraseBuggyFaces, RemovesFacesRepeatingADirectedEdge) {
    struct Case {
        int a[3], b[3];
        int kept;
    } cases[] = {
        {{0, 1, 2}, {1, 2, 0}, 1},  // the same face turned: removed
        {{0, 1, 2}, {0, 2, 1}, 2},  // the other winding: both stay
        {{0, 1, 2}, {0, 1, 3}, 1},  // edge 0 -> 1 twice: the later one goes
        {{0, 1, 2}, {1, 0, 3}, 2},  // neighbour across 0-1: both stay
    };
    for (const Case &c : cases) {
        CObject3D o;
        meshfix::Begin(o, 4, 2);
        meshfix::Vertex(o, 0, 0, 0, 0);
        meshfix::Vertex(o, 1, 1, 0, 0);
        meshfix::Vertex(o, 2, 0, 0, 1);
        meshfix::Vertex(o, 3, 1, 0, 1);
        o.Faces[0].Init(c.a[0], c.a[1], c.a[2]);
        o.Faces[1].Init(c.b[0], c.b[1], c.b[2]);
        o.Faces[1].Tag2 = 1;
        meshfix::End(o);
        Owned r(EraseBuggyFacesObject(&o));
        EXPECT_EQ(r->nFaces, c.kept) << c.b[0] << c.b[1] << c.b[2];
        for (int f = 0; f < r->nFaces; f++) EXPECT_EQ(r->Faces[f].Tag2, 0);
        o.Free();
    }
}

TEST(EraseBuggyFaces, DuplicatedMeshLosesItsCopies) {
    CObject3D c, twice;
    meshfix::SharedCube(c);
    meshfix::Join(twice, c, c);
    // Join appends the second cube's own vertices: share the first's.
    for (int f = c.nFaces; f < twice.nFaces; f++) {
        twice.Faces[f].i0 -= c.nVertices;
        twice.Faces[f].i1 -= c.nVertices;
        twice.Faces[f].i2 -= c.nVertices;
    }
    twice.SetFaces();
    Owned r(EraseBuggyFacesObject(&twice));
    EXPECT_EQ(r->nFaces, c.nFaces);
    EXPECT_TRUE(meshcheck::Closed(*r.p));
    c.Free();
    twice.Free();
}

TEST(Connected, FirstCornerSharedWithAnotherFace) {
    CObject3D g;
    meshfix::Grid(g, 2, 1);
    EXPECT_TRUE(connected(&g, 0, 1));
    CObject3D t;
    meshfix::Triangle(t, MakeVector(0, 0, 0), MakeVector(1, 0, 0), MakeVector(0, 0, 1));
    EXPECT_FALSE(connected(&t, 0, 0));
    g.Free();
    t.Free();
}

TEST(Unkeying, KeepsTheFirstKeyShape) {
    CObject3D g;
    meshfix::Grid(g, 1, 1);
    g.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        g.VerticesKeys[k] = new CShortVertex[(size_t)g.nVertices];
        for (int i = 0; i < g.nVertices; i++) {
            g.VerticesKeys[k][i].Stok = g.Vertices[i].Stok + MakeVector(0, (float)(k + 1), 0);
            g.VerticesKeys[k][i].Norm = g.Vertices[i].Norm;
        }
    }
    Unkeying(&g);
    EXPECT_EQ(g.nKeys, 0);
    EXPECT_EQ(g.VerticesKeys[0], nullptr);
    EXPECT_EQ(g.VerticesKeys[1], nullptr);
    for (int i = 0; i < g.nVertices; i++) EXPECT_FLOAT_EQ(g.Vertices[i].Stok.y, 1.0f);
    g.Free();
}

// Every tool that builds its result afresh hands on the source's scene
// layer (the visibility group 0 to 3 that the layer mask of the scene
// selects), with the other settings it carries.
TEST(SceneLayer, RebuiltMeshesKeepTheSourcesLayer) {
    struct Tool {
        const char *name;
        CObject3D *(*make)(CObject3D *);
    } tools[] = {
        {"Extrude", [](CObject3D *o) { return Extrude(o); }},
        {"DoubleSelectedFaces", [](CObject3D *o) { return DoubleSelectedFaces(o); }},
        {"CObject3D::Optimize", [](CObject3D *o) { return o->Optimize(); }},
        {"Optimize", [](CObject3D *o) { return Optimize(o); }},
        {"OEF_Function", [](CObject3D *o) { return OEF_Function(o, 1.0f); }},
        {"ConvertLinear", [](CObject3D *o) { return ConvertLinear(o); }},
        {"ReMakeVertices", [](CObject3D *o) { return ReMakeVertices(o); }},
        {"levelnurbs", [](CObject3D *o) { return levelnurbs(o); }},
        {"levelnurbslow", [](CObject3D *o) { return levelnurbslow(o); }},
        {"mappingcoo_tesselate", [](CObject3D *o) { return mappingcoo_tesselate(o); }},
        {"AlphaTess", [](CObject3D *o) { return AlphaTess(o); }},
    };
    for (const Tool &t : tools) {
        SCOPED_TRACE(t.name);
        CObject3D g;
        meshfix::Grid(g, 2, 2);
        g.Group = 2;
        g.Layer = 5;
        g.Faces[0].Tag2 = 1;
        g.Vertices[0].Index = 1;
        Owned r(t.make(&g));
        ASSERT_NE(r.p, nullptr);
        EXPECT_EQ(r->Group, 2);
        EXPECT_EQ(r->Layer, 5);
        g.Free();
    }
}

}  // namespace
