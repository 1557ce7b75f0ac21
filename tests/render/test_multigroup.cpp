// Grouped vertex buffers: group keys and their fields, atlas coordinates,
// the winding sign, vertex ranges of groups, the shared and per-tag forms
// and morph streams.
#include "mesh/object3d.h"
#include "mesh_fixtures.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Multigroup : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r{new C3DAPIBASE};
    CVertexBuffer *vb = nullptr;
    void TearDown() override { FreeVB(vb); }
    // Lightmap records 0 to n-1 of the list in use, record i on page i.
    void Records(int n) {
        for (int i = 0; i < n; i++) r->lightmapList->InsertLast()->page = i;
    }
    std::vector<CIndicesSE> Groups() {
        std::vector<CIndicesSE> g;
        for (CIndicesSE *s = vb->ranges.GetFirst(); s; s = vb->ranges.GetNext()) g.push_back(*s);
        return g;
    }
};

const unsigned SHARED = 0x800000;

TEST_F(Multigroup, KeyFieldsOfAGroup) {
    Mesh o;
    SharedCube(o);
    Records(12);
    for (int f = 0; f < 12; f++) {
        o.Faces[f].nT = 3;
        o.Faces[f].nL = 9;
        o.Faces[f].Ref = 1;
    }
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_TEXCOO0 | VB_LIGHTMAP1 | SHARED);
    ASSERT_NE(vb, nullptr);
    EXPECT_EQ(vb->flags, (unsigned)(VB_POSITIONS | VB_TEXCOO0 | VB_LIGHTMAP1));
    EXPECT_EQ(vb->drawByRanges, 1);
    EXPECT_EQ(vb->plainRanges, 1);
    std::vector<CIndicesSE> g = Groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].texture, 3);
    EXPECT_EQ(g[0].lightmap, 9);
    EXPECT_EQ(g[0].subPass, 1);
    EXPECT_EQ(g[0].lightmap2, -1);  // no 0x400
    EXPECT_EQ(g[0].first, 0);
    EXPECT_EQ(g[0].end, 36);
    EXPECT_EQ(g[0].tag, 0);
    // 12,619,777 = ((3 x 1024 + 9) x 1024) x 4 + 1 decodes back the same way.
    const unsigned key = 12619777u;
    EXPECT_EQ(key >> 22, 3u);
    EXPECT_EQ((key >> 12) & 0x3FF, 9u);
    EXPECT_EQ(key & 3, 1u);
}

TEST_F(Multigroup, SecondTextureCountsOncePerBit) {
    Mesh o;
    SharedCube(o);
    for (int f = 0; f < 12; f++) o.Faces[f].nT2 = 5;
    o.Faces[0].nT2 = 6;
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_COLORS | VB_ENVMAP | 0x10000 | SHARED);
    // Face 0 (key of 12) comes first, face 1 follows it; face 2 walks back
    // from the cursor and puts a second node of face 1's key in front, which
    // takes faces 2 to 11.
    std::vector<CIndicesSE> g = Groups();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].texture2, 10);
    EXPECT_EQ(g[0].end - g[0].first, 30);
    EXPECT_EQ(g[1].texture2, 12);
    EXPECT_EQ(g[1].first, 30);
    EXPECT_EQ(g[2].texture2, 10);
    EXPECT_EQ(g[2].end, 36);
    EXPECT_EQ(vb->indicesData[30], (uint32_t)o.Faces[0].i0);
}

TEST_F(Multigroup, AtlasCoordinatesAndWindingSign) {
    SIZE_LIGHTMAPS = 16;
    Mesh o;
    Hinge(o);
    CLightmap *l = r->lightmapList->InsertLast();
    l->page = 0;
    l = r->lightmapList->InsertLast();
    l->page = 7;
    l->tileX = 3;
    l->tileY = 2;
    l->cellX = 2;
    l->cellY = 0;
    l->cellsW = l->cellsH = 2;
    for (int i = 0; i < 4; i++) o.Vertices[i].Map2.Init(0.5f, 1.0f);
    o.Faces[0].nL = 1;
    o.Faces[0].Aux = 1;
    o.Faces[1].nL = 50;  // past the end: the first record
    o.Faces[1].Aux = -4;
    o.Faces[0].MapCorner[0].Init(0, 0);
    o.Faces[0].MapCorner[1].Init(1, 0);
    o.Faces[0].MapCorner[2].Init(0, 1);
    o.Faces[1].MapCorner[0].Init(0, 0);
    o.Faces[1].MapCorner[1].Init(0, 1);
    o.Faces[1].MapCorner[2].Init(1, 0);
    const unsigned fl = VB_POSITIONS | VB_TEXCOO0 | VB_LIGHTMAP1 | VB_LIGHTMAP2 | VB_NORMALS | VB_TEXCOO3;
    vb = r->CreateMultiGroupFrom(&o, fl);  // per-tag form: 4 vertices of tag 0
    ASSERT_EQ(vb->nVertices, 4);
    // Vertex 1 is only in face 0: lightmap 1, texel (60, 40) of its page.
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 1], 0.46875f);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 1 + 1], 0.3125f);
    EXPECT_FLOAT_EQ(vb->texCoo2Data[2 * 1], 0.46875f);
    // Vertex 3 is only in face 1: the first record, tile (0, 0) span 4.
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 3], 0.0625f);
    EXPECT_FLOAT_EQ(vb->texCoo1Data[2 * 3 + 1], 0.125f);
    EXPECT_FLOAT_EQ(vb->texCoo3Data[2 * 1], 1.0f);
    EXPECT_FLOAT_EQ(vb->texCoo3Data[2 * 1 + 1], 1.0f);
    EXPECT_FLOAT_EQ(vb->texCoo3Data[2 * 3], -1.0f);
    std::vector<CIndicesSE> g = Groups();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].lightmap, 7);
    EXPECT_EQ(g[0].lightmap2, 7);
    EXPECT_EQ(g[1].lightmap, 0);
    // Zero texture area gives -1.
    FreeVB(vb);
    for (auto &m : o.Faces[0].MapCorner) m.Init(0.5f, 0.5f);
    vb = r->CreateMultiGroupFrom(&o, fl);
    EXPECT_FLOAT_EQ(vb->texCoo3Data[2 * 1], -1.0f);
}

TEST_F(Multigroup, GroupVertexRanges) {
    // Ten vertices; faces on 5-9, on 0-2 and on 7-9 in three textures.
    Mesh o;
    o.Init(10, 3);
    for (int i = 0; i < 10; i++) SetCorner(o.Vertices[i], i & 7);
    const int idx[3][3] = {{5, 6, 9}, {0, 1, 2}, {7, 8, 9}};
    for (int f = 0; f < 3; f++) {
        o.Faces[f].Init(idx[f][0], idx[f][1], idx[f][2]);
        o.Faces[f].Tag = 0;
        o.Faces[f].nT = (int16_t)f;
        o.Faces[f].nT2 = 0;
        o.Faces[f].Ref = 0;
    }
    FinishMesh(o);
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | SHARED | VB_EDGE_SOURCES);
    ASSERT_EQ(vb->nVertices, 10);
    for (int i = 0; i < 10; i++) EXPECT_EQ(vb->vertexMap[i], i);
    std::vector<CIndicesSE> g = Groups();
    ASSERT_EQ(g.size(), 3u);
    EXPECT_EQ(g[0].minVertex, 4);
    EXPECT_EQ(g[0].maxVertex, 10);
    EXPECT_EQ(g[1].minVertex, 0);
    EXPECT_EQ(g[1].maxVertex, 3);
    EXPECT_EQ(g[1].texture, 1);
    EXPECT_EQ(g[2].first, 6);
    EXPECT_EQ(g[2].end, 9);
    EXPECT_EQ(vb->indicesData[3], 0u);
}

TEST_F(Multigroup, PerTagFormCopiesVerticesPerTag) {
    Mesh o;
    o.Init(5, 2);
    for (int i = 0; i < 5; i++) {
        SetCorner(o.Vertices[i], i);
        o.Vertices[i].SetDiffuse(0.1f * i, 0, 0, 0.5f);
    }
    o.Faces[0].Init(0, 1, 2);
    o.Faces[1].Init(2, 1, 3);  // vertex 4 is used by no face
    for (int f = 0; f < 2; f++) {
        o.Faces[f].nT = o.Faces[f].nT2 = 0;
        o.Faces[f].Ref = 0;
    }
    o.Faces[0].Tag = 0;
    o.Faces[1].Tag = 2;
    FinishMesh(o);
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_COLORS | VB_EDGE_SOURCES, nullptr);
    ASSERT_EQ(vb->nVertices, 6);  // 0, 1, 2 for tag 0; 1, 2, 3 for tag 2
    const int want[6] = {0, 1, 2, 1, 2, 3};
    for (int u = 0; u < 6; u++) EXPECT_EQ(vb->vertexMap[u], want[u]);
    EXPECT_FLOAT_EQ(vb->colorsData[4 * 5], 0.3f);
    EXPECT_FLOAT_EQ(vb->colorsData[4 * 5 + 3], 0.5f);
    std::vector<CIndicesSE> g = Groups();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].tag, 0);
    EXPECT_EQ(g[1].tag, 2);
    EXPECT_EQ(vb->indicesData[3], 4u);  // face 1 (2, 1, 3) as 4, 3, 5
    EXPECT_EQ(vb->indicesData[4], 3u);
    EXPECT_EQ(vb->indicesData[5], 5u);
    EXPECT_EQ(o.Vertices[3].Sel, 1);  // the marks of tag G stay
    EXPECT_EQ(o.Vertices[0].Sel, 0);
    // Tags outside 0 to 7 join the nearest one.
    FreeVB(vb);
    o.Faces[0].Tag = -3;
    o.Faces[1].Tag = 12;
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS);
    g = Groups();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].tag, 0);
    EXPECT_EQ(g[1].tag, 7);
    EXPECT_EQ(vb->nVertices, 6);
}

TEST_F(Multigroup, CompactSetAndColourSources) {
    Mesh o;
    SharedCube(o);
    for (int i = 0; i < 8; i++) o.Vertices[i].SetDiffuse(0.25f, 0.5f, 0.75f, 0.1f);
    CLightmap rec;
    CLightmap *array[1] = {&rec};
    Records(1);
    // Shared form with a lightmap array: white.
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_COLORS | SHARED, array);
    EXPECT_FLOAT_EQ(vb->colorsData[0], 1.0f);
    EXPECT_FLOAT_EQ(vb->colorsData[3], 1.0f);
    FreeVB(vb);
    // Compact set (second lightmap, no winding sign), per-tag: r, g, b, 1.
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_LIGHTMAP2 | VB_NORMALS);
    EXPECT_FLOAT_EQ(vb->colorsData[2], 0.75f);
    EXPECT_FLOAT_EQ(vb->colorsData[3], 1.0f);
    EXPECT_FLOAT_EQ(vb->normalsData[0], 0.0f);  // compact: no normals written
    FreeVB(vb);
    // Full set, shared without array: the vertex colour.
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_COLORS | SHARED);
    EXPECT_FLOAT_EQ(vb->colorsData[3], 0.1f);
}

TEST_F(Multigroup, MorphStreamsFromKeysAndEmptyMesh) {
    Mesh o;
    SharedCube(o);
    AddKeys(o, 2, [](int k, int i, CShortVertex &e) {
        e.InitStok((float)k, (float)i, 0);
        e.InitNorm(0, 1, (float)k);
    });
    vb = r->CreateMultiGroupFrom(&o, VB_POSITIONS | VB_NORMALS | VB_TEXCOO0 | VB_MORPH | VB_MORPH_POSITIONS);
    EXPECT_EQ(vb->flags & VB_MORPH_POSITIONS, (unsigned)VB_MORPH_POSITIONS);
    ASSERT_EQ(vb->nMorphStreams, 2);
    ASSERT_EQ(vb->nVertices, 8);
    EXPECT_FLOAT_EQ(vb->morphPositionsData[1][3 * 6 + 1], 6.0f);
    EXPECT_FLOAT_EQ(vb->morphNormalsData[1][3 * 6 + 2], 1.0f);
    EXPECT_FLOAT_EQ(vb->positionsData[3 * 7], 1.0f);

    Mesh empty;
    EXPECT_EQ(r->CreateMultiGroupFrom(&empty, VB_POSITIONS), nullptr);
}

} // namespace
