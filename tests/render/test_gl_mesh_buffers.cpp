// Buffers built from meshes in OpenGL buffer objects: what the builders
// upload is read back from the array and index buffers.
#include "gl_test_window.h"
#include "mesh/object3d.h"
#include "mesh_fixtures.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"

#include <memory>
#include <vector>

namespace {

// Builds vertex buffers from a shared cube and reads them back from OpenGL, to compare them with
// the mesh and with the buffer's own client-side arrays. The fixture opens a window and starts the
// renderer before each test, since the buffer objects live in that context. The array buffer is
// checked as consecutive blocks, one per attribute for all n vertices, so the block after the
// positions starts at float 3 * n. Array and Indices do the read-back and leave no buffer bound.
struct GLMeshBuffers : ::testing::Test {
    std::unique_ptr<C3DAPIBASE> r;
    CObject3D o;
    void SetUp() override {
        ASSERT_TRUE(OpenTestWindow());
        r.reset(new C3DAPIBASE);
        ASSERT_EQ(r->InitVideoWindowed(WX, WY, 32), 1);
        SharedCube(o);
    }
    void TearDown() override {
        o.Free();
        // SetUp can stop before r is made, and TearDown still runs then. The window closes last
        // because the renderer needs its context while it is released.
        if (r) r->FreeVideo();
        r.reset();
        CloseTestWindow();
    }
    // The size is given in floats, not in vertices or bytes; the caller multiplies by the floats
    // per vertex.
    static std::vector<float> Array(CVertexBuffer *vb, int floats) {
        std::vector<float> d(floats);
        glBindBuffer(GL_ARRAY_BUFFER, vb->arrayBuffer);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, floats * 4, d.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return d;
    }
    static std::vector<uint32_t> Indices(CVertexBuffer *vb) {
        std::vector<uint32_t> d(vb->nIndices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, vb->indexBuffer);
        glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, vb->nIndices * 4, d.data());
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return d;
    }
};

TEST_F(GLMeshBuffers, GroupedBufferIsUploaded) {
    for (int i = 0; i < 8; i++) {
        o.Vertices[i].SetDiffuse(0.5f, 0.25f, (float)i / 8, 1);
        o.Vertices[i].Map.Init((float)i, 2);
    }
    // Integer division gives faces 0 to 5 the value 0 and faces 6 to 11 the value 1, hence the two
    // ranges expected below.
    for (int f = 0; f < 12; f++) o.Faces[f].nT = (int16_t)(f / 6);
    CVertexBuffer *vb = r->CreateMultiGroupFrom(&o, 0xA00087);
    ASSERT_NE(vb, nullptr);
    ASSERT_EQ(vb->useBufferObjects, 1);
    ASSERT_EQ(vb->format, 3);
    const int n = 8;
    // Nine floats a vertex: 3 of position, 4 of colour, 2 of texture coordinates. With n = 8 the
    // colours start at float 24 and the coordinates at float 56.
    std::vector<float> a = Array(vb, n * 9);
    for (int i = 0; i < n; i++) {
        EXPECT_FLOAT_EQ(a[3 * i], o.Vertices[i].Stok.x);
        EXPECT_FLOAT_EQ(a[3 * n + 4 * i + 2], (float)i / 8);
        EXPECT_FLOAT_EQ(a[7 * n + 2 * i], (float)i);
    }
    std::vector<uint32_t> idx = Indices(vb);
    const uint32_t *client = vb->indicesData;
    EXPECT_EQ(idx, std::vector<uint32_t>(client, client + vb->nIndices));
    EXPECT_EQ(vb->ranges.Length, 2);
    FreeVB(vb);
}

TEST_F(GLMeshBuffers, WholeMeshAndEdgeBufferAreUploaded) {
    CVertexBuffer vb;
    vb.CreateFrom2(&o, VB_POSITIONS | VB_NORMALS | VB_TEXCOO0 | VB_BUFFER_OBJECTS);
    ASSERT_EQ(vb.format, 5);
    std::vector<float> a = Array(&vb, 8 * 8);
    EXPECT_FLOAT_EQ(a[3 * 7 + 1], 1.0f);
    // The normals follow 24 position floats, so vertex 6's z is float 24 + 18 + 2 = 44.
    EXPECT_FLOAT_EQ(a[3 * 8 + 3 * 6 + 2], o.Vertices[6].Norm.z);
    // Twelve faces give 36 indices; number 35 is the last corner of face 11.
    EXPECT_EQ(Indices(&vb)[35], (uint32_t)o.Faces[11].i2);
    vb.Release();

    CVertexBuffer e;
    e.CreateDegeneratedEdgesDynamicMerged(&o, 0x300d | VB_BUFFER_OBJECTS);
    ASSERT_EQ(e.useBufferObjects, 1);
    // The builder decides how many vertices the edge buffer has, so the block offsets come from
    // its own count and not from the cube's 8.
    const int n = e.nVertices;
    std::vector<float> b = Array(&e, n * 8);
    for (int k = 0; k < n; k++) {
        ASSERT_FLOAT_EQ(b[3 * k], e.positionsData[3 * k]);
        ASSERT_FLOAT_EQ(b[3 * n + 3 * k + 2], e.normalsData[3 * k + 2]);
        ASSERT_FLOAT_EQ(b[6 * n + 2 * k], e.texCoo0Data[2 * k]);
    }
    std::vector<uint32_t> idx = Indices(&e);
    EXPECT_EQ(idx, std::vector<uint32_t>(e.indicesData, e.indicesData + e.nIndices));
    // A refill from moved rest positions reaches the array buffer.
    for (int i = 0; i < 8; i++) o.Vertices[i].Stok = o.Vertices[i].Stok * 2.0f;
    e.FillMorphStreamEDGESDG(0, &o);
    b = Array(&e, n * 3);
    // edgeVertexSource names the mesh vertex behind each buffer vertex, as the two numberings
    // differ.
    for (int k = 0; k < n; k++) ASSERT_FLOAT_EQ(b[3 * k], o.Vertices[e.edgeVertexSource[k]].Stok.x);
    e.Release();
}

} // namespace
