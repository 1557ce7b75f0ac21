// Mesh repair: the tolerance weld (table of small meshes, and the hashed
// cells against the plain scan on random meshes), degenerate-face removal,
// the weld at a scale, the mesh reset and the vertex queries.
#include "mesh/repair.h"

#include "mesh/object3d.h"
#include "mesh_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include "tests/mesh_test_helpers.h"

namespace {

// n triangles side by side along x, each with three vertices of its own;
// triangle t's first corner sits where triangle t - 1's second one does,
// so neighbouring triangles share one position.
void Strip(CObject3D &o, int n) {
    meshfix::Begin(o, 3 * n, n);
    for (int t = 0; t < n; t++) {
        meshfix::Vertex(o, 3 * t, (float)t, 0, 0);
        meshfix::Vertex(o, 3 * t + 1, (float)t + 1, 0, 0);
        meshfix::Vertex(o, 3 * t + 2, (float)t + 0.5f, 0, 1);
        // Map of the first corner equal to the previous triangle's second.
        o.Faces[t].Init(3 * t, 3 * t + 2, 3 * t + 1);
    }
    meshfix::End(o);
}

// The square of two triangles with six vertices of their own.
void SplitSquare(CObject3D &o) {
    meshfix::Begin(o, 6, 2);
    const float p[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; i++) meshfix::Vertex(o, i, p[i][0], 0, p[i][1]);
    o.Faces[0].Init(0, 2, 1);
    o.Faces[1].Init(3, 5, 4);
    meshfix::End(o);
}

void SetText(CObject3D &o, const char *s) {
    o.Text = (char *)malloc(strlen(s) + 1);
    strcpy(o.Text, s);
    o.TextSize = (int)strlen(s) + 1;
}

float RepairArea(const CObject3D &o) {
    float a = 0;
    for (int f = 0; f < o.nFaces; f++) {
        const CFace &F = o.Faces[f];
        const CVector e1 = o.Vertices[F.i1].Stok - o.Vertices[F.i0].Stok;
        const CVector e2 = o.Vertices[F.i2].Stok - o.Vertices[F.i0].Stok;
        CVector c;
        c.Init(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        a += 0.5f * std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    }
    return a;
}

}  // namespace

TEST(MeshRepair, WeldTable) {
    struct Case {
        const char *what;
        void (*build)(CObject3D &);
        float tolMap;
        int vertices, faces;
    };
    const Case cases[] = {
        {"split square welds to four corners", [](CObject3D &o) { SplitSquare(o); }, 0.001f, 4, 2},
        {"texture seam kept apart",
         [](CObject3D &o) {
             SplitSquare(o);
             o.Vertices[3].Map.Init(0.5f, 0.5f);  // corner (0, 0) of the second face
         },
         0.001f, 5, 2},
        {"texture seam welded at tolMap 100",
         [](CObject3D &o) {
             SplitSquare(o);
             o.Vertices[3].Map.Init(0.5f, 0.5f);
         },
         100.0f, 4, 2},
        {"selection: only the two selected triangles weld",
         [](CObject3D &o) {
             Strip(o, 3);
             o.Faces[0].Tag2 = o.Faces[1].Tag2 = 1;
         },
         0.001f, 8, 3},
        {"selection: a selected triangle does not pull an unselected one",
         [](CObject3D &o) {
             Strip(o, 3);
             o.Faces[1].Tag2 = 1;
         },
         0.001f, 9, 3},
        {"collapsed face dropped",
         [](CObject3D &o) {
             SplitSquare(o);
             o.Vertices[4].Stok = o.Vertices[3].Stok;  // second face: two corners at (0, 0)
             o.Vertices[4].Map = o.Vertices[3].Map;
         },
         0.001f, 4, 1},
        {"every vertex at the origin",
         [](CObject3D &o) {
             meshfix::Begin(o, 4, 2);
             o.Faces[0].Init(0, 1, 2);
             o.Faces[1].Init(1, 2, 3);
             meshfix::End(o);
         },
         0.001f, 1, 0},
        {"corrupt corner drops its face",
         [](CObject3D &o) {
             SplitSquare(o);
             o.Faces[1].i2 = 99;
         },
         0.001f, 4, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CObject3D o;
        c.build(o);
        for (int i = 0; i < o.nVertices; i++) o.Vertices[i].Map2.Init(0.3f, 0.7f);
        CObject3D *r = ConvertLinear(&o, SMALLF, c.tolMap);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->nVertices, c.vertices);
        EXPECT_EQ(r->nFaces, c.faces);
        for (int i = 0; i < o.nVertices; i++) EXPECT_EQ(o.Vertices[i].Map2.x, 0.0f) << "input lightmap zeroed";
        for (int f = 0; f < r->nFaces; f++) {
            const CFace &F = r->Faces[f];
            EXPECT_TRUE(F.i0 != F.i1 && F.i1 != F.i2 && F.i0 != F.i2);
            EXPECT_TRUE(F.i0 < r->nVertices && F.i1 < r->nVertices && F.i2 < r->nVertices);
            EXPECT_EQ(F.p0, &r->Vertices[F.i0]);
            EXPECT_EQ(F.Tag2, 0);
            EXPECT_EQ(F.MapCorner[1].x, 0.0f);
        }
        Release(r);
        o.Free();
    }
}

TEST(MeshRepair, WeldCarriesAttributesAndMovesTextOnce) {
    CObject3D o;
    SplitSquare(o);
    strcpy(o.Name, "CRATE");
    o.Coo.Init(1, 2, 3);
    o.Rot.Init(0, 45, 0);
    o.Env = 2;
    o.Group = 3;
    o.Layer = 2;
    o.EnvMapping = 1;
    o.nRef = 7;
    o.Faces[0].Tag = 5;
    o.Faces[0].nT = 12;
    o.Faces[1].nT2 = 4;
    SetText(o, "IMPOSTOR 3");
    o.Attribut = 8;
    CObject3D *r = ConvertLinear(&o);
    EXPECT_STREQ(r->Name, "CRATE");
    EXPECT_EQ(r->Coo.z, 3.0f);
    EXPECT_EQ(r->Rot.y, 45.0f);
    EXPECT_EQ(r->Env, 2);
    EXPECT_EQ(r->Group, 3);
    EXPECT_EQ(r->Layer, 2);
    EXPECT_EQ(r->EnvMapping, 1);
    EXPECT_EQ(r->nRef, 7);
    EXPECT_EQ(r->Attribut, CObject3D().Attribut) << "the flags word is not carried";
    EXPECT_EQ(r->Faces[0].Tag, 5);
    EXPECT_EQ(r->Faces[0].nT, 12);
    EXPECT_EQ(r->Faces[1].nT2, 4);
    EXPECT_EQ(o.Text, nullptr);
    ASSERT_NE(r->Text, nullptr);
    EXPECT_STREQ(r->Text, "IMPOSTOR 3");
    // The input's key words hold the new vertex numbers.
    EXPECT_EQ(o.Vertices[0].Index, 0);
    EXPECT_EQ(o.Vertices[1].Index, 1);
    Release(r);
    o.Free();  // freeing both releases the text once (ASan)
}

TEST(MeshRepair, MorphKeysTakeTheSimpleWeld) {
    CObject3D o;
    SplitSquare(o);
    strcpy(o.Name, "MORPH");
    o.Group = 2;
    o.nKeys = 2;
    const char names[] = "up\0down";
    o.Text = (char *)malloc(sizeof names);
    memcpy(o.Text, names, sizeof names);
    o.TextSize = sizeof names;
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[6];
        for (int i = 0; i < 6; i++) {
            o.VerticesKeys[k][i].Stok = o.Vertices[i].Stok;
            o.VerticesKeys[k][i].Stok.y = (float)k;
            o.VerticesKeys[k][i].Norm.Init(0, 1, 0);
        }
    }
    CObject3D *r = ConvertLinear(&o, SMALLF, SMALLF2);
    EXPECT_EQ(r->nVertices, 4);
    EXPECT_EQ(r->nFaces, 2);
    EXPECT_EQ(r->nKeys, 2);
    EXPECT_STREQ(r->Name, "MORPH");
    EXPECT_EQ(r->Group, 2);
    EXPECT_EQ(o.Text, nullptr);
    ASSERT_NE(r->Text, nullptr);
    EXPECT_STREQ(r->Text + 3, "down");
    Release(r);
    o.Free();
}

// The hashed cells find, for every vertex, the representative the scan of
// every earlier vertex finds: same meshes on random clustered inputs, with
// and without a selection, at both weld tolerances.
TEST(MeshRepair, HashedWeldMatchesScan) {
    std::mt19937 rng(37);
    for (int round = 0; round < 24; round++) {
        const int nv = 30 + (int)(rng() % 300), nf = nv / 2;
        CObject3D a;
        meshfix::Begin(a, nv, nf);
        std::uniform_int_distribution<int> cluster(0, nv / 4);
        std::uniform_real_distribution<float> jitter(-2e-5f, 2e-5f);
        const float scale = round % 3 == 0 ? 1000.0f : (round % 3 == 1 ? 1.0f : 0.01f);
        for (int i = 0; i < nv; i++) {
            const int c = cluster(rng);
            meshfix::Vertex(a, i, scale * (float)(c % 7) / 7.0f + jitter(rng), scale * (float)(c % 5) / 5.0f,
                            scale * (float)(c % 3) / 3.0f + jitter(rng));
            a.Vertices[i].Map.Init((float)(c % 4) * 0.25f + (rng() % 8 == 0 ? 0.01f : 0.0f), 0.0f);
        }
        for (int f = 0; f < nf; f++) {
            a.Faces[f].Init((int)(rng() % nv), (int)(rng() % nv), (int)(rng() % nv));
            if (round % 2 && rng() % 3 == 0) a.Faces[f].Tag2 = 1;
        }
        meshfix::End(a);
        CObject3D *b = a.Duplicate2();
        const float tolMap = round % 4 == 0 ? 100.0f : 0.001f;
        CObject3D *h = ConvertLinear(&a, SMALLF * 2.0f, tolMap);
        CObject3D *s = ConvertLinearScan(b, SMALLF * 2.0f, tolMap);
        ASSERT_EQ(h->nVertices, s->nVertices) << round;
        ASSERT_EQ(h->nFaces, s->nFaces) << round;
        for (int i = 0; i < h->nVertices; i++) {
            ASSERT_EQ(h->Vertices[i].Stok.x, s->Vertices[i].Stok.x) << round;
            ASSERT_EQ(h->Vertices[i].Map.x, s->Vertices[i].Map.x) << round;
        }
        for (int f = 0; f < h->nFaces; f++) {
            ASSERT_EQ(h->Faces[f].i0, s->Faces[f].i0);
            ASSERT_EQ(h->Faces[f].i1, s->Faces[f].i1);
            ASSERT_EQ(h->Faces[f].i2, s->Faces[f].i2);
        }
        EXPECT_LT(h->nVertices, nv) << "the round welds something";
        Release(h);
        Release(s);
        Release(b);
        a.Free();
    }
}

TEST(MeshRepair, DegenRemovesEachDegenerateKind) {
    // One good triangle and, far from it and from one another, one
    // triangle of each degenerate kind.
    CObject3D o;
    meshfix::Begin(o, 12, 4);
    const float p[12][3] = {
        {0, 0, 0},   {0, 0, 1},   {1, 0, 0},      // good
        {10, 0, 0},  {10.5f, 0, 0}, {11, 0, 0},  // corner on the opposite edge
        {20, 0, 0},  {20, 0, 0},  {20, 0, 1},     // two corners at one place
        {30, 0, 0},  {30, 0, 0},  {30, 0, 0},     // all three at one place
    };
    for (int i = 0; i < 12; i++) meshfix::Vertex(o, i, p[i][0], p[i][1], p[i][2]);
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(3, 4, 5);
    o.Faces[2].Init(6, 7, 8);
    o.Faces[3].Init(9, 10, 11);
    meshfix::End(o);
    o.Faces[0].Tag2 = 0;
    CObject3D *r = Degen(&o);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nFaces, 1);
    EXPECT_NEAR(RepairArea(*r), 0.5f, 1e-5f);
    for (int i = 0; i < r->nVertices; i++) EXPECT_EQ(r->Vertices[i].Sel, 0);
    EXPECT_EQ(r->Faces[0].Tag, 0);
    Release(r);
    o.Free();

}

TEST(MeshRepair, OptimizeAndScaledWeld) {
    CObject3D cube;
    meshfix::SplitCube(cube);
    CObject3D *w = ConvertLinear(&cube);
    EXPECT_EQ(w->nVertices, 8);
    EXPECT_EQ(w->nFaces, 12);
    Release(w);
    // The re-merge gives every flat side its own outline: the sides stay
    // two triangles each, with the area of the cube.
    CObject3D *r = Optimize(&cube);
    EXPECT_EQ(r->nFaces, 12);
    EXPECT_NEAR(RepairArea(*r), 6.0f, 1e-4f);
    Release(r);
    cube.Free();

    // Two triangles sharing an edge whose copies lie 5e-5 apart: beyond
    // SMALLF, inside 10 x SMALLF.
    // 0 welds at the object's own scale. A negative scale mirrors the copy
    // that is welded: at -10 the pair at x = 1 welds, while the pair at
    // x = 0 (-5e-6 and 0 once mirrored) falls into two cells of the weld's
    // key and stays apart.
    for (float s : {1.0f, 10.0f, 0.0f, -10.0f}) {
        CObject3D o;
        SplitSquare(o);
        o.Vertices[3].Stok.x += 5e-5f;
        o.Vertices[4].Stok.x += 5e-5f;
        o.Layer = 3;
        strcpy(o.Name, "SCALED");
        o.Faces[0].Tag2 = 0;
        CObject3D *c = OEF_Function(&o, s);
        EXPECT_EQ(c->nVertices, s == 10.0f ? 4 : s == -10.0f ? 5 : 6) << s;
        EXPECT_EQ(c->Layer, 3);
        EXPECT_STREQ(c->Name, "SCALED");
        EXPECT_EQ(c->Modified, 1);
        Release(c);
        o.Free();
    }
}

TEST(MeshRepair, ResetWOAndQueries) {
    CObject3D empty;
    empty.Init(0, 0);
    empty.Modified = 0;
    ResetWO(&empty);
    EXPECT_EQ(empty.Modified, 1);
    EXPECT_EQ(empty.Bounds[0], 10000.0f);
    EXPECT_EQ(empty.Bounds[3], -10000.0f);
    empty.Free();

    CObject3D g;
    meshfix::Grid(g, 2, 1, 0.5f);
    g.Faces[1].Tag = 4;
    g.Faces[2].Tag2 = 1;
    ResetWO(&g);
    EXPECT_EQ(g.Faces[1].Tag, 0);
    EXPECT_EQ(g.Faces[2].Tag2, 0);
    const float want[6] = {0, 0.5f, 0, 2, 0.5f, 1};
    for (int i = 0; i < 6; i++) EXPECT_EQ(g.Bounds[i], want[i]) << i;

    // Grid vertex 1 = (1, 0) of faces (0, 1, 4), (0, 4, 3), (1, 2, 5),
    // (1, 5, 4): its neighbours are 0, 2, 4 and 5.
    const CVector m = medium(&g, 1);
    EXPECT_FLOAT_EQ(m.x, 1.25f);
    EXPECT_FLOAT_EQ(m.y, 0.5f);
    EXPECT_FLOAT_EQ(m.z, 0.5f);
    int flagged = 0;
    for (int i = 0; i < g.nVertices; i++) flagged += g.Vertices[i].Sel != 0;
    EXPECT_EQ(flagged, 4);
    EXPECT_EQ(medium(&g, 99).x, 0.0f);
    for (int i = 0; i < g.nVertices; i++) g.Vertices[i].Placed = g.Vertices[i].Stok;
    g.Vertices[5].Placed = g.Vertices[1].Placed;
    // Vertex 5 now stands for 1 too: its faces add 1 and 5 themselves.
    EXPECT_FLOAT_EQ(medium2(&g, 1).x, 1.2f);
    EXPECT_EQ(medium2(&g, 99).x, 0.0f);  // as medium: no such vertex
    EXPECT_EQ(medium2(&g, -1).z, 0.0f);
    EXPECT_TRUE(closie(&g, 1, 5));
    EXPECT_FALSE(closie(&g, 1, 2));
    EXPECT_FALSE(closie(&g, 1, 1000));
    g.Vertices[5].Stok = g.Vertices[1].Stok;
    g.Vertices[5].Map = g.Vertices[1].Map;
    EXPECT_TRUE(closy(&g, 1, 5));
    g.Vertices[5].Map.x += 0.01f;  // 1e-4 squared apart: above SMALLF
    EXPECT_FALSE(closy(&g, 1, 5));
    g.Free();
}
