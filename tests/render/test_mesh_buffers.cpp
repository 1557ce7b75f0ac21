// Vertex buffers from meshes, in client memory: whole meshes and tagged
// faces, morph-stream refills, the phong look and position blends.
#include "mesh/object3d.h"
#include "mesh_fixtures.h"
#include "render/vertex_buffer.h"

#include <gtest/gtest.h>

namespace {

// Mesh buffer with readers for the base stream: vertex i sits at floats 3i to 3i+2. Neither reader
// checks bounds, so i must be below nVertices and the stream must have been requested when the
// buffer was created.
struct VB : CVertexBuffer {
    ~VB() { Release(); }
    CVector P(int i) const { return MakeVector(positionsData[3 * i], positionsData[3 * i + 1], positionsData[3 * i + 2]); }
    CVector N(int i) const { return MakeVector(normalsData[3 * i], normalsData[3 * i + 1], normalsData[3 * i + 2]); }
};

// Frees the mesh arrays at scope end. The tests declare the mesh before its buffer, so reverse
// destruction releases the buffer first, while the mesh that its source pointer may name still
// exists.
struct Mesh : CObject3D {
    ~Mesh() { Free(); }
};

TEST(MeshBuffers, WholeMeshFollowsTheVertexRule) {
    Mesh o;
    SharedCube(o);
    for (int i = 0; i < 8; i++) {
        CVertex &v = o.Vertices[i];
        // The index goes into u of the first set and v of the second, so a swapped set or
        // component shows up in the checks below.
        v.Map.Init((float)i, 0.5f);
        v.Map2.Init(0.25f, (float)i);
        v.SetDiffuse(0.1f * i, 0.2f, 0.3f, 0.4f);
        // World position and world normal are made to differ from the rest values, which reveals
        // the source a stream was filled from.
        v.Calc = v.Stok + MakeVector(10, 0, 0);
        v.NormCalc.Init(9, 9, 9);
        for (int k = 0; k < 4; k++) {
            v.Weights[k] = 0.25f * k;
            v.Bones[k] = (uint8_t)(k + i);
        }
    }
    VB vb;
    vb.CreateFrom2(&o, VB_POSITIONS | VB_COLORS | VB_TEXCOO0 | VB_NORMALS | VB_TEXCOO1 |
                           VB_TEXCOO_FROM_VERTICES | VB_SKINNING);
    ASSERT_EQ(vb.nVertices, 8);
    ASSERT_EQ(vb.nIndices, 36);
    EXPECT_EQ(vb.drawByRanges, 0);
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(vb.P(i).x, o.Vertices[i].Stok.x);
        EXPECT_FLOAT_EQ(vb.N(i).z, o.Vertices[i].Norm.z);  // rest normal
        EXPECT_FLOAT_EQ(vb.normalsCopy[3 * i + 2], o.Vertices[i].Norm.z);
        EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * i], (float)i);
        EXPECT_FLOAT_EQ(vb.texCoo1Data[2 * i + 1], (float)i);
        EXPECT_FLOAT_EQ(vb.colorsData[4 * i], 0.1f * i);
        EXPECT_FLOAT_EQ(vb.colorsData[4 * i + 3], 0.4f);
        // Bone indices are stored doubled: slot 2 of vertex 3 holds bone 5, so the stream has 10.
        EXPECT_EQ(vb.boneIndicesData[4 * i + 2], 2 * (2 + i));
        // Doubled bone index and weight share one float. For vertex 5, bone 8 with weight 0.75
        // gives 16.75; the step of two between bones keeps even a weight of 1 distinct from the
        // next bone.
        EXPECT_FLOAT_EQ(vb.skinData[4 * i + 3], 2.0f * (3 + i) + 0.75f);
    }
    for (int f = 0; f < 12; f++) {
        EXPECT_EQ(vb.indicesData[3 * f], (uint32_t)o.Faces[f].i0);
        EXPECT_EQ(vb.indicesData[3 * f + 2], (uint32_t)o.Faces[f].i2);
    }
    // World positions with 0x100, but still the rest normals.
    VB w;
    // Vertex 1 rests at x = 1 and its world position is 10 further on, hence 11.
    w.CreateFrom2(&o, VB_POSITIONS | VB_NORMALS | VB_WORLD_POSITIONS);
    EXPECT_FLOAT_EQ(w.P(1).x, 11.0f);
    EXPECT_FLOAT_EQ(w.N(1).x, o.Vertices[1].Norm.x);
}

TEST(MeshBuffers, CornerCoordinatesOfTheLastFaceWin) {
    Mesh o;
    SharedCube(o);
    // Each corner stores its own face and corner number, so the pair read back from a vertex names
    // the corner that wrote it.
    for (int f = 0; f < 12; f++)
        for (int c = 0; c < 3; c++) o.Faces[f].MapCorner[c].Init((float)f, (float)c);
    VB vb;
    vb.CreateFrom2(&o, VB_TEXCOO0 | VB_POSITIONS);  // no 0x80: from the corners
    // The last face using each corner vertex decides its coordinates.
    for (int v = 0; v < 8; v++) {
        int lastF = -1, lastC = -1;
        for (int f = 0; f < 12; f++) {
            const int idx[3] = {o.Faces[f].i0, o.Faces[f].i1, o.Faces[f].i2};
            for (int c = 0; c < 3; c++)
                if (idx[c] == v) lastF = f, lastC = c;
        }
        EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * v], (float)lastF) << v;
        EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * v + 1], (float)lastC) << v;
    }
}

TEST(MeshBuffers, TaggedFacesCompactTheirVertices) {
    Mesh o;
    SharedCube(o);
    VB none;
    // No face carries tag 7 yet, and an empty selection must leave the buffer uninitialised with
    // no flags.
    none.CreateFrom(&o, 7, VB_POSITIONS);
    EXPECT_EQ(none.initialised, 0);
    EXPECT_EQ(none.flags, 0u);
    // Faces 2 and 3 (the +z side, corners 4 to 7) share the edge 4-7.
    o.Faces[2].Tag = o.Faces[3].Tag = 7;
    VB vb;
    vb.CreateFrom(&o, 7, VB_POSITIONS | VB_TEXCOO0);
    ASSERT_EQ(vb.nVertices, 4);
    ASSERT_EQ(vb.nIndices, 6);
    for (int k = 0; k < 4; k++) EXPECT_FLOAT_EQ(vb.P(k).z, 1.0f);
    EXPECT_FLOAT_EQ(vb.P(1).x, 1.0f);  // corner 5, second in mesh order
    // Face (4, 5, 7) and (4, 7, 6) through the table 4->0, 5->1, 6->2, 7->3.
    const uint32_t want[6] = {0, 1, 3, 0, 3, 2};
    for (int i = 0; i < 6; i++) EXPECT_EQ(vb.indicesData[i], want[i]);
    // The remap table stays in the mesh's vertex tags after the call. Vertex 0 is not in the
    // buffer yet reads 0, the same as vertex 4 in slot 0, so a tag alone does not prove that a
    // vertex was copied.
    EXPECT_EQ(o.Vertices[5].Tag, 1);
    EXPECT_EQ(o.Vertices[0].Tag, 0);
}

TEST(MeshBuffers, MorphStreamRefills) {
    Mesh o;
    SharedCube(o);
    o.nKeys = 2;
    for (int k = 0; k < 2; k++) {
        o.VerticesKeys[k] = new CShortVertex[8];
        for (int i = 0; i < 8; i++) {
            // Key k puts x at 100(k + 1), so 100 or 200 tells which key filled a stream.
            o.VerticesKeys[k][i].InitStok(100.0f * (k + 1), (float)i, 0);
            o.VerticesKeys[k][i].InitNorm(0, 0, (float)(k + 1));
        }
    }
    VB vb;
    vb.CreateFrom2(&o, VB_POSITIONS | VB_NORMALS | VB_MORPH);
    // Two keys need only one extra stream, because stream 0 is the base. Stream n above 0 is
    // therefore found at index n - 1 of the morph arrays.
    ASSERT_EQ(vb.nMorphStreams, 1);
    vb.FillMorphStream(1, &o, 1);
    EXPECT_FLOAT_EQ(vb.morphPositionsData[0][3 * 5], 200.0f);
    EXPECT_FLOAT_EQ(vb.morphNormalsData[0][3 * 5 + 2], 2.0f);
    EXPECT_FLOAT_EQ(vb.P(5).x, 1.0f);  // base untouched
    EXPECT_EQ(vb.lockedStream, -1);
    vb.FillMorphStream(0, &o, 0);
    EXPECT_FLOAT_EQ(vb.P(5).x, 100.0f);
    // Refilling the base stream also refreshes the copy of the normals.
    EXPECT_FLOAT_EQ(vb.normalsCopy[3 * 5 + 2], 1.0f);
    // A key or stream that does not exist changes nothing.
    vb.FillMorphStream(0, &o, 2);
    // With one morph stream the valid numbers are 0 and 1, and key 2 above is already past nKeys.
    vb.FillMorphStream(2, &o, 0);
    vb.FillMorphStream(-1, &o, 0);
    EXPECT_FLOAT_EQ(vb.P(5).x, 100.0f);
}

TEST(MeshBuffers, PhongLook) {
    Mesh o;
    SharedCube(o);
    o.Vertices[0].Norm.Init(0, 0, -1);
    o.Vertices[1].Norm.Init(0, 0, 1);
    o.Vertices[2].Norm.Init(0.6f, 0.8f, 0);
    // The y part keeps the normal at unit length: 0.91 + 0.09 = 1.
    o.Vertices[3].Norm.Init(0, 0.9539392f, -0.3f);
    o.Vertices[4].Map.Init(0.125f, 0.75f);
    VB vb;
    vb.PhongVertexBuffer(&o);
    EXPECT_EQ(vb.source, &o);
    EXPECT_EQ(vb.flags, 199u);
    EXPECT_FLOAT_EQ(o.Vertices[4].Map2.x, 0.125f);  // the old mapping moved to set 1
    EXPECT_FLOAT_EQ(vb.texCoo1Data[2 * 4 + 1], 0.75f);
    EXPECT_FLOAT_EQ(vb.colorsData[4 * 3], 0.0f);    // z = -0.3: black
    EXPECT_FLOAT_EQ(vb.colorsData[4 * 3 + 3], 1.0f);
    EXPECT_FLOAT_EQ(vb.colorsData[4 * 1], 1.0f);
    // Texture coordinates map a normal component from -1..1 to 0..1: 0.5 + 0.5 x 0.6 = 0.8 for u,
    // and 0.8 gives 0.9 for v.
    EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * 2], 0.8f);
    EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * 2 + 1], 0.9f);

    CMatrix id;
    id.Id();
    struct Case {
        int mode;      // 0 ApplyPhong, 1 scaled, 2 white, 3 simple
        float arg;
        int vertex;
        // The white rows fit grey + a(1 - grey): vertex 1 has plain grey 0.5, so a = 0.5 gives
        // 0.75. The last row repeats the plain mode on vertex 2, which the white mode had raised
        // to 1, to show that each call recomputes its colours.
        float u, v, grey;
    } cases[] = {
        {0, 0, 0, 0.5f, 0.5f, 1.0f}, {0, 0, 1, 0.5f, 0.5f, 0.5f}, {3, 0, 0, 0.5f, 0.5f, 1.0f},
        {1, 0.5f, 0, 0.5f, 0.5f, 0.5f}, {2, 1.0f, 2, 0.5f, 0.5f, 1.0f}, {2, 0.5f, 1, 0.5f, 0.5f, 0.75f},
        {0, 0, 2, 0.8f, 0.9f, 0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode * 100 + c.vertex);
        if (c.mode == 0) vb.ApplyPhong(id, &o);
        else if (c.mode == 1) vb.ApplyPhong(id, &o, c.arg);
        else if (c.mode == 2) vb.ApplyWhitePhong(id, &o, c.arg);
        else vb.ApplySimplePhong(id, &o);
        EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * c.vertex], c.u);
        EXPECT_FLOAT_EQ(vb.texCoo0Data[2 * c.vertex + 1], c.v);
        EXPECT_FLOAT_EQ(vb.colorsData[4 * c.vertex], c.grey);
    }
    // The matrix acts as on a point and the world normal is written back.
    CMatrix t;
    t.Id();
    // Moving (0, 0, 1) by -2 gives z = -1 and full brightness. A pure direction transform would
    // ignore the translation and leave z at 1.
    t.Translation(0, 0, -2);
    vb.ApplyPhong(t, &o);
    EXPECT_FLOAT_EQ(o.Vertices[1].NormCalc.z, -1.0f);
    EXPECT_FLOAT_EQ(vb.colorsData[4 * 1], 1.0f);
}

TEST(MeshBuffers, MorphBlendOfTwoMeshes) {
    Mesh a, b;
    SharedCube(a);
    SharedCube(b);
    for (int i = 0; i < 8; i++) b.Vertices[i].Stok = b.Vertices[i].Stok + MakeVector(4, 0, 0);
    VB vb;
    vb.CreateFrom2(&a, VB_POSITIONS);
    // The factor is the share of the second mesh: 0.75 x 1 + 0.25 x 5 = 2 for vertex 1. Swapped
    // shares would give 4.
    vb.ApplyMorph(&a, &b, 0.25f);
    EXPECT_FLOAT_EQ(vb.P(1).x, 2.0f);
    EXPECT_FLOAT_EQ(vb.P(2).y, 1.0f);
}

} // namespace
