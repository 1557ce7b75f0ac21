// Imported models: the chunked model file (writer to reader, hand-built
// streams, damaged input), the two older forms, posing and the exports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/model_export.h"
#include "anim/model_file.h"
#include "mesh/basic3d.h"
#include "mesh/model_import.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"
#include "tests/mesh/model_fixtures.h"
#include "tests/anim/anim_window.h"
#include "core/png.h"

namespace {

void ExpectVec(const CVector &v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

void ExpectMatrix(const CMatrix &a, const CMatrix &b, float eps = 1e-5f) {
    // Elements are compared one by one, with the index printed, so a failure tells a wrong
    // translation (12 to 14) from a wrong rotation.
    for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// Vertex keys on a mesh: key k moves vertex i to (i + k, 5, -i); y is flat.
void AddVertexKeys(CObject3D *o, int n) {
    // Every key gets an array of its own with one record per vertex. The arrays and the text block
    // are handed to the geometry; nothing here frees them.
    for (int k = 0; k < n; k++) {
        o->VerticesKeys[k] = new CShortVertex[o->nVertices];
        for (int i = 0; i < o->nVertices; i++) {
            // Vertex 3 in key 1 goes to (4, 5, -3). The constant y makes a box with no extent on
            // that axis, the edge case for packing.
            o->VerticesKeys[k][i].InitStok((float)(i + k), 5.0f, (float)-i);
            o->VerticesKeys[k][i].InitNorm(0, 0, 1);
        }
    }
    o->nKeys = n;
    // Two key names back to back, each with its terminator: 10 bytes in all. TextSize becomes 9,
    // leaving out the last terminator.
    const char names[] = "open\0shut";
    o->Text = (char *)malloc(sizeof(names));
    memcpy(o->Text, names, sizeof(names));
    o->TextSize = (int)sizeof(names) - 1;
}

// An ANI3 chunk of mesh 1: one vertex key named "k" of v records, record i
// at (i, y, 0).
void FloatVertexKey(ChunkStream &s, int v, float y) {
    // After the tag come the mesh number, the key count, a field left 0, the kind (0x40 for vertex
    // keys), the byte size of the name block and the vertex records per key. The names and then
    // the records follow.
    s.Tag("ANI3");
    s.Int(1);
    s.Int(1);
    s.Int(0);
    s.Int(0x40);
    s.Int(2);
    s.Int(v);
    // Two bytes, the letter and its terminator, matching the size of 2 given above.
    s.d.storeData("k", 2);
    for (int i = 0; i < v; i++) s.Vec((float)i, y, 0);
}

}  // namespace

TEST(ModelFile, WriterToReaderKeepsMeshesKeysTexturesAndMaterials) {
    ModelTempDir dir;
    BASIC3D a;
    // The mesh number 7 is the key in the model's map, and the reader must restore it. The fixture
    // places vertex i at (i, 2i, -i).
    BASIC3D_Mesh *m = AddModelMesh(a, 7, "body", 4, 2);
    m->Parent = -1;
    m->Translation.Init(1, 2, 3);
    m->Flags = BASIC3D_SKINNED;  // read with an influence table: written without
    m->Geometry->Faces[1].nT = 1;
    AddVertexKeys(m->Geometry, 2);
    // Get adds an entry when the number is not there yet, which is how a mesh without geometry
    // comes about. FindMesh, used for the lookups below, returns null instead.
    BASIC3D_Mesh *empty = a.Meshes.Get(9);
    empty->SetName("helper");
    empty->Parent = 7;
    ADD2BASIC3DMATERIAL(&a, 3, "skin.png");
    ASSERT_EQ(a.Save(dir.File("m.3d").c_str()), 1);

    BASIC3D b;
    ASSERT_EQ(b.Load(dir.File("m.3d").c_str()), 1);
    ASSERT_EQ(b.Meshes.Length, 2);
    BASIC3D_Mesh *r = b.FindMesh(7);
    ASSERT_TRUE(r && r->Geometry);
    EXPECT_STREQ(r->Name, "body");
    // The geometry has no influence table, so the bit must not reach the file: a reader seeing it
    // would expect influence records between the vertices and the faces.
    EXPECT_EQ(r->Flags & BASIC3D_SKINNED, 0);
    ExpectVec(r->Translation, 1, 2, 3);
    // The node's translation is also copied to the geometry's own position.
    ExpectVec(r->Geometry->Coo, 1, 2, 3);
    ASSERT_EQ(r->Geometry->nVertices, 4);
    ASSERT_EQ(r->Geometry->nFaces, 2);
    for (int i = 0; i < 4; i++) {
        ExpectVec(r->Geometry->Vertices[i].Stok, (float)i, 2.0f * i, (float)-i);
        EXPECT_FLOAT_EQ(r->Geometry->Vertices[i].Diffuse.r, 1.0f);
    }
    EXPECT_EQ(r->Geometry->Faces[1].i0, 1);
    EXPECT_EQ(r->Geometry->Faces[1].nT, 1);
    // Packed keys come back within a 1/1023 step of the box; the flat axis
    // packs as fraction 0 of a zero extent: exactly its value.
    ASSERT_EQ(r->Geometry->nKeys, 2);
    EXPECT_EQ(r->VertexKeyCount, 2);
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 4; i++) {
            const CVector &p = r->Geometry->VerticesKeys[k][i].Stok;
            // Packing truncates: a value comes back at most one step (the
            // x box 0 to 4 widened by 1 %, over 1023) below itself.
            const float step = 4.04f / 1023.0f;
            // One step is about 0.004, so 3.0 may come back as anything from about 2.996 to 3.0.
            // The extra 1e-4 covers float rounding.
            EXPECT_LE(p.x, (float)(i + k) + 1e-4f);
            EXPECT_GE(p.x, (float)(i + k) - step - 1e-4f);
            EXPECT_FLOAT_EQ(p.y, 5.0f);
            // The z values span 3 units, a step of about 0.003, so 0.01 is wide enough.
            EXPECT_NEAR(p.z, (float)-i, 0.01f);
        }
    ASSERT_TRUE(r->Geometry->Text);
    EXPECT_STREQ(r->Geometry->Text, "open");
    // Offset 5 skips "open" and its terminator, so the name block was kept whole and not cut at
    // the first zero byte.
    EXPECT_STREQ(r->Geometry->Text + 5, "shut");
    // The geometry-less mesh: its node header alone, flag 0x8.
    BASIC3D_Mesh *h = b.FindMesh(9);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Geometry, nullptr);
    EXPECT_NE(h->Flags & BASIC3D_NOGEOM, 0);
    EXPECT_EQ(h->Parent, 7);
    EXPECT_STREQ(h->Name, "helper");
    ASSERT_EQ(b.Textures.Count, 1);
    EXPECT_STREQ(b.Textures.Head->Name, "skin.png");
    EXPECT_EQ(b.Textures.Head->Param1, 8);
    ASSERT_EQ(b.Materials.Count, 1);
    EXPECT_EQ(b.Materials.Head->Id, 3);
    EXPECT_EQ(b.Materials.Head->Texture2, -1);
    EXPECT_FLOAT_EQ(b.Materials.Head->Diffuse[1], 1.0f);

    // Flags 0x4 | 0x2: no meshes, textures, materials or keys.
    ASSERT_EQ(a.Save(dir.File("n.3d").c_str(), 0x7), 1);
    BASIC3D c;
    // A file without any content is still a valid file: Load returns 1 and gives an empty model.
    EXPECT_EQ(c.Load(dir.File("n.3d").c_str()), 1);
    EXPECT_EQ(c.Meshes.Length, 0);
    EXPECT_EQ(c.Textures.Count, 0);
    EXPECT_EQ(a.Save("/nonexistent/dir/x.3d"), 0);
}

TEST(ModelFile, HandBuiltStreams) {
    ModelTempDir dir;
    const std::string path = dir.File("s.3d");
    {
        // Unknown tag: the next 4 bytes are a tag. Flag 0x8: header only.
        // Vertex count -1: no geometry. No ENDF: read to the end.
        ChunkStream s;
        s.Tag("JUNK");
        s.Triangle(1, "tri");
        // A mesh chunk is flags, mesh number, node header, vertex count and face count. With flag
        // 0x8 it ends after the node header, so the next tag follows directly.
        s.Tag("MESH");
        s.Int(0x8);
        s.Int(2);
        s.Node("cam", -1);
        s.Tag("MESH");
        s.Int(0);
        s.Int(3);
        s.Node("none", -1);
        // The chunk ends at this count; no face count follows a -1.
        s.Int(-1);
        s.Tag("INFO");
        s.Int(4);
        s.Int(5);
        s.Int(6);
        s.Write(path);
        BASIC3D m;
        ASSERT_EQ(m.Load(path.c_str()), 1);
        ASSERT_EQ(m.Meshes.Length, 3);
        ASSERT_TRUE(m.FindMesh(1)->Geometry);
        EXPECT_EQ(m.FindMesh(1)->Geometry->nFaces, 1);
        EXPECT_EQ(m.FindMesh(2)->Geometry, nullptr);
        EXPECT_STREQ(m.FindMesh(2)->Name, "cam");
        EXPECT_EQ(m.FindMesh(3)->Geometry, nullptr);
        EXPECT_EQ(m.Info[2], 6);
    }
    {
        // ENDF stops the reading; a camera and a light become meshes.
        ChunkStream s;
        // The camera's mesh number is its fourth value, after 12 bytes of other fields, while a
        // light has flags first and its number second. Each must be read to its exact end or the
        // next tag is lost.
        s.Tag("CAM_");
        s.Int(0);
        s.Int(0);
        s.Float(0);
        s.Int(4);
        s.Node("camera", -1);
        s.Int(0);
        s.Float(0);
        s.Float(0);
        s.Tag("LIGH");
        s.Int(0x40);
        s.Int(5);
        s.Node("lamp", -1);
        s.Int(0);
        s.Int(0);
        s.Int(0);
        s.Vec(1, 1, 1);
        s.Tag("ENDF");
        // A complete mesh that would load if it were reached, so its absence can only come from
        // stopping at ENDF.
        s.Triangle(6, "after");
        s.Write(path);
        BASIC3D m;
        ASSERT_EQ(m.Load(path.c_str()), 1);
        ASSERT_EQ(m.Meshes.Length, 2);
        EXPECT_STREQ(m.FindMesh(4)->Name, "camera");
        EXPECT_STREQ(m.FindMesh(5)->Name, "lamp");
        EXPECT_EQ(m.FindMesh(5)->Flags, 0x40);
        EXPECT_EQ(m.FindMesh(6), nullptr);
    }
}

// Damaged streams are refused: Load returns 0, never reads past the bytes
// and keeps only what was read before the damage.
TEST(ModelFile, DamagedStreamsAreRefused) {
    ModelTempDir dir;
    const std::string path = dir.File("bad.3d");
    // Each case builds one stream with a single defect. The lambdas capture nothing, which lets
    // them convert to plain function pointers.
    struct Case {
        const char *what;
        void (*build)(ChunkStream &);
    };
    const Case cases[] = {
        {"face index past the vertices",
         [](ChunkStream &s) {
             s.Tag("MESH");
             s.Int(0);
             s.Int(1);
             s.Node("m", -1);
             s.Int(1);
             s.Int(1);
             // A vertex is five floats: the position and the two texture coordinates.
             for (int i = 0; i < 5; i++) s.Float(0);
             s.Int(0);
             s.Int(0);
             // The third index is 1, but with a single vertex only 0 is valid. Two more values
             // complete the face, so the stream is not short.
             s.Int(1);
             s.Int(0);
             s.Int(0);
         }},
        {"vertex count past the stream",
         [](ChunkStream &s) {
             s.Tag("MESH");
             s.Int(0);
             s.Int(1);
             s.Node("m", -1);
             // A million vertices are claimed and none stored, so the count has to be checked
             // against the bytes that remain.
             s.Int(1000000);
             s.Int(0);
         }},
        {"vertex keys before their mesh",
         [](ChunkStream &s) {
             // No mesh 1 has been read yet, so there is no geometry the keys could attach to.
             s.Tag("ANI3");
             s.Int(1);
             s.Int(1);
             s.Int(0);
             s.Int(0x40);
             s.Int(0);
             s.Int(3);
         }},
        {"key vertex count below the mesh's",
         [](ChunkStream &s) {
             s.Triangle(1, "m");
             s.Tag("ANI3");
             s.Int(1);
             s.Int(1);
             s.Int(0);
             s.Int(0x40);
             s.Int(0);
             // Two records per key for a mesh of three vertices. The six floats match the claimed
             // count, so the data is complete and only the mismatch with the mesh is wrong.
             s.Int(2);
             for (int i = 0; i < 6; i++) s.Float(0);
         }},
        {"more than 256 vertex keys",
         [](ChunkStream &s) {
             s.Triangle(1, "m");
             s.Tag("ANIM");
             s.Int(1);
             // One more than the 256 vertex keys a geometry may have; the loop below checks that
             // nKeys stays within that.
             s.Int(257);
             s.Int(0);
             s.Int(0x40);
             s.Int(0);
             s.Int(3);
         }},
        {"33 influences",
         [](ChunkStream &s) {
             s.Tag("MESH");
             s.Int(BASIC3D_SKINNED);
             s.Int(1);
             s.Node("m", -1);
             s.Int(1);
             s.Int(0);
             for (int i = 0; i < 5; i++) s.Float(0);
             s.Int(0);
             // The count is the defect: six words for each of the 33 influences follow, so the
             // stream does not simply run out.
             s.Int(33);
             for (int i = 0; i < 33 * 6; i++) s.Int(0);
         }},
        {"name without terminator",
         [](ChunkStream &s) {
             s.Tag("TEX_");
             s.Int(1);
             // Three letters and no zero byte up to the end of the stream: the search for the
             // terminator must stop there.
             s.d.storeData("abc", 3);
         }},
        {"name block past the stream",
         [](ChunkStream &s) {
             s.Triangle(1, "m");
             s.Tag("ANI2");
             s.Int(1);
             s.Int(1);
             s.Int(0);
             s.Int(0x40);
             // A name block of 1 GB is claimed in a stream of a few dozen bytes.
             s.Int(1 << 30);
             s.Int(3);
         }},
        {"frame number out of range",
         [](ChunkStream &s) {
             s.Tag("ANIM");
             s.Int(1);
             s.Int(1);
             s.Int(0);
             s.Int(0x2);
             // The frame number is negative, though the position after it is complete.
             s.Int(-5);
             s.Vec(0, 0, 0);
         }},
        {"material cut short",
         [](ChunkStream &s) {
             s.Tag("MAT_");
             // One material is announced and no byte of it follows.
             s.Int(1);
         }},
    };
    for (const Case &c : cases) {
        ChunkStream s;
        c.build(s);
        s.Write(path);
        BASIC3D m;
        EXPECT_EQ(m.Load(path.c_str()), 0) << c.what;
        // A refused file may leave earlier meshes in the model. Those must still be consistent, so
        // their key counts are checked as well.
        for (auto *n = m.Meshes.First; n; n = n->next)
            if (n->data.Geometry) {
                EXPECT_LE(n->data.Geometry->nKeys, 256) << c.what;
            }
    }
    // Magic checks and short files.
    BASIC3D m;
    // The right leading letters with a version the reader does not know.
    WriteText(path, "XXX3Dv9.9HDR_");
    EXPECT_EQ(m.Load(path.c_str()), 0);
    // A known version this time, but the file stops right after the two little-endian values 64
    // and 16. The explicit length of 8 is needed because the literal contains zero bytes.
    WriteText(path, "XXX3Dv1.1HDR_" + std::string(24, '\0') + std::string("\x40\0\0\0\x10\0\0\0", 8));
    EXPECT_EQ(m.Load(path.c_str()), 0);
    EXPECT_EQ(m.Load(dir.File("missing").c_str()), 0);
    // The same model went through three refused loads and must still be empty.
    EXPECT_EQ(m.Meshes.Length, 0);
}

TEST(ModelFile, FrameKeysAndFloatVertexKeys) {
    ModelTempDir dir;
    const std::string path = dir.File("k.3d");
    ChunkStream s;
    s.Triangle(1, "m");
    s.Tag("ANIM");  // positions at frames 0 and 2, then rotations at 0
    s.Int(1);
    s.Int(2);
    s.Int(0);
    // The kind selects what each key holds: 0x2 a position, 0x1 a rotation, 0x40 vertices. Frame
    // keys carry their frame number before the value.
    s.Int(0x2);
    s.Int(0);
    s.Vec(1, 0, 0);
    s.Int(2);
    s.Vec(3, 0, 0);
    s.Tag("ANIM");
    s.Int(1);
    s.Int(1);
    s.Int(0);
    s.Int(0x1);
    s.Int(0);
    s.Vec(0, 0, 0);
    s.Float(2);  // x, y, z, s = (0, 0, 0, 2): normalised to identity
    FloatVertexKey(s, 3, 7);
    s.Write(path);
    BASIC3D m;
    ASSERT_EQ(m.Load(path.c_str()), 1);
    BASIC3D_Mesh *me = m.FindMesh(1);
    // Two keys, not three: the rotation for frame 0 joins the key that the position already made
    // for that frame.
    ASSERT_EQ(me->Keys.Count, 2);
    BASIC3D_Key *k0 = me->GetKey(0);
    ASSERT_TRUE(k0 && k0->Position && k0->Rotation);
    ExpectVec(*k0->Position, 1, 0, 0);
    EXPECT_FLOAT_EQ(k0->Rotation->s, 1.0f);
    ASSERT_TRUE(me->GetKey(2)->Rotation);  // identity given with the position
    ASSERT_EQ(me->Geometry->nKeys, 1);
    // Record 2 of the float form is (2, 7, 0) and is taken unpacked, without any rounding to
    // steps.
    ExpectVec(me->Geometry->VerticesKeys[0][2].Stok, 2, 7, 0);
    EXPECT_STREQ(me->Geometry->Text, "k");

    // SetKeys fills the gap at frame 1, halfway between x = 1 and x = 3, which makes x = 2 and
    // raises the count to 3.
    me->SetKeys();
    ASSERT_EQ(me->Keys.Count, 3);
    ExpectVec(*me->GetKey(1)->Position, 2, 0, 0);
}

// Numbers are read as the file stores them: a position that is no number
// stays one, a rotation is only normalised (a zero one, whose inverse length
// is 1/0, is the identity), and a key chunk with more records per key than
// the mesh has vertices gives keys whose first records are the vertices'.
TEST(ModelFile, StoredNumbersAreReadAsTheyAre) {
    ModelTempDir dir;
    const std::string path = dir.File("n.3d");
    const float nan = std::nanf(""), inf = INFINITY;
    ChunkStream s;
    s.Tag("MESH");
    s.Int(0);
    s.Int(1);
    // The node header is written field by field here because the test needs its own translation
    // and rotations.
    s.Str("m");
    s.Int(-1);
    s.Vec(inf, 0, 0);  // translation
    s.Vec(0, 0, 0);    // rotation x, y, z, s = 0: identity
    s.Float(0);
    s.Vec(1, 1, 1);
    s.Vec(0, 0, 0);
    s.Vec(0, 0, 3);    // pivot rotation (0, 0, 3, 4): normalised
    s.Float(4);
    s.Vec(1, 1, 1);
    s.Int(3);
    s.Int(1);
    // Only the x of vertex 0 is not a number; its neighbours are ordinary, so a shifted read would
    // show.
    const float p[3][5] = {{nan, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    for (auto &v : p)
        for (float f : v) s.Float(f);
    for (int i : {0, 1, 2, 0, 0}) s.Int(i);
    // Five records for a mesh of three vertices. More records than vertices is accepted, fewer is
    // refused (see the damaged streams).
    FloatVertexKey(s, 5, 9);
    s.Write(path);
    BASIC3D m;
    ASSERT_EQ(m.Load(path.c_str()), 1);
    BASIC3D_Mesh *me = m.FindMesh(1);
    ASSERT_TRUE(me && me->Geometry);
    // NaN is unequal even to itself, so it has to be tested with isnan.
    EXPECT_TRUE(std::isnan(me->Geometry->Vertices[0].Stok.x));
    // Compared exactly, because the difference of two infinities is NaN and gives no usable
    // distance.
    EXPECT_EQ(me->Translation.x, inf);
    EXPECT_FLOAT_EQ(me->Rotation.s, 1.0f);
    // The length of (0, 0, 3, 4) is 5, so z = 3 / 5 and s = 4 / 5.
    EXPECT_FLOAT_EQ(me->PivotR.z, 0.6f);
    EXPECT_FLOAT_EQ(me->PivotR.s, 0.8f);
    ASSERT_EQ(me->Geometry->nKeys, 1);
    for (int i = 0; i < 3; i++) ExpectVec(me->Geometry->VerticesKeys[0][i].Stok, (float)i, 9, 0);

    // The older single-mesh form too.
    std::string f = "3Dv1.0";
    f.append(4, '\0');
    // Written byte by byte, lowest first, so the file does not depend on the byte order of the
    // machine.
    auto le32 = [&f](uint32_t v) {
        for (int i = 0; i < 4; i++) f.push_back((char)(v >> (8 * i)));
    };
    le32(3);
    le32(1);
    const float q[3][5] = {{0, inf, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
    for (auto &r : q)
        for (float x : r) {
            // The bits of the float are copied, not its value converted, so infinity survives.
            uint32_t u;
            memcpy(&u, &x, 4);
            le32(u);
        }
    for (uint32_t i : {0u, 1u, 2u}) le32(i);
    WriteText(path, f);
    BASIC3D old;
    ASSERT_EQ(old.Load(path.c_str()), 1);
    // This form stores no mesh number; its single mesh gets number 0.
    ASSERT_TRUE(old.FindMesh(0) && old.FindMesh(0)->Geometry);
    EXPECT_EQ(old.FindMesh(0)->Geometry->Vertices[0].Stok.y, inf);
}

TEST(ModelFile, PackedValueEdges) {
    // All 30 fraction bits set decode to the maximum, 0 to the minimum.
    ModelTempDir dir;
    const std::string path = dir.File("p.3d");
    ChunkStream s;
    s.Triangle(1, "m");
    s.Tag("ANI2");
    s.Int(1);
    s.Int(1);
    s.Int(0);
    s.Int(0x40);
    s.Int(0);
    s.Int(3);
    // The box minimum, then the maximum. Each record packs three 10-bit fractions into one 32-bit
    // value, with x in the lowest bits, then y, then z.
    s.Vec(-1, -2, -3);
    s.Vec(4, 5, 6);
    s.d.storeUInt(0x3FFFFFFFu);
    s.d.storeUInt(0);
    // Only the middle ten bits are set: y goes to its maximum 5 while x and z stay at their
    // minimum.
    s.d.storeUInt(1023u << 10);
    s.Write(path);
    BASIC3D m;
    ASSERT_EQ(m.Load(path.c_str()), 1);
    CShortVertex *k = m.FindMesh(1)->Geometry->VerticesKeys[0];
    ExpectVec(k[0].Stok, 4, 5, 6);
    ExpectVec(k[1].Stok, -1, -2, -3);
    ExpectVec(k[2].Stok, -1, 5, -3);
}

TEST(ModelFile, OlderForms) {
    ModelTempDir dir;
    const std::string path = dir.File("old");
    auto le32 = [](std::string &s, uint32_t v) {
        for (int i = 0; i < 4; i++) s.push_back((char)(v >> (8 * i)));
    };
    auto le16 = [](std::string &s, uint16_t v) {
        s.push_back((char)v);
        s.push_back((char)(v >> 8));
    };
    {
        std::string f = "3Dv1.0";
        f.append(4, '\0');
        le32(f, 3);
        le32(f, 1);
        const float v[3][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
        for (auto &r : v)
            for (float x : r) {
                uint32_t u;
                memcpy(&u, &x, 4);
                le32(f, u);
            }
        // The indices are 0, 2, 1 and not in rising order, so a reader that changed the winding
        // would be noticed.
        le32(f, 0);
        le32(f, 2);
        le32(f, 1);
        WriteText(path, f);
        BASIC3D m;
        ASSERT_EQ(m.Load(path.c_str()), 1);
        BASIC3D_Mesh *me = m.FindMesh(0);
        ASSERT_TRUE(me && me->Geometry);
        EXPECT_STREQ(me->Name, "OBJECT");
        EXPECT_EQ(me->Flags, 1);
        EXPECT_EQ(me->Geometry->Faces[0].i1, 2);
        ExpectVec(me->Geometry->Vertices[1].Stok, 1, 0, 0);
        // A face index past the vertices, or counts past the file, refuse.
        f[f.size() - 4] = 3;
        WriteText(path, f);
        BASIC3D bad;
        EXPECT_EQ(bad.Load(path.c_str()), 0);
        // Byte 10 is the low byte of the vertex count. A hundred vertices need 2000 bytes, and the
        // whole file has 90.
        f[10] = 100;
        WriteText(path, f);
        EXPECT_EQ(bad.Load(path.c_str()), 0);
        EXPECT_EQ(bad.Meshes.Length, 0);
    }
    // Builds the 16-bit form: a rest frame and then the given number of morph frames, with the
    // face list placed between them.
    auto bfile = [&](int keys) {
        std::string f("B!\0\0", 4);
        le16(f, 3);
        le16(f, 1);
        // The inclusive bound gives keys + 1 frames; frame 0 is the rest shape.
        for (int k = 0; k <= keys; k++)
            for (int i = 0; i < 3; i++) {
                // Coordinates are fixed point with 256 to the unit, so 256 * (i + k) reads as i +
                // k.
                le16(f, (uint16_t)(256 * (i + k)));  // x
                le16(f, (uint16_t)(int16_t)(-512));  // y stored negated
                le16(f, 0);
                f.append(6, '\0');
                // One byte per texture coordinate: u in the low byte, where 255 means 1.0, and v
                // in the high byte.
                le16(f, (uint16_t)(255 | (0 << 8)));  // u 1, v 0
                le16(f, 0);
                // Reached once, after the last rest vertex. With no morph frames the faces simply
                // end the file.
                if (k == 0 && i == 2) {
                    // faces after the rest vertices
                    f.append(2, '\0');
                    le16(f, 0);
                    le16(f, 1);
                    le16(f, 2);
                    f.append(8, '\0');
                }
            }
        return f;
    };
    {
        WriteText(path, bfile(0));
        BASIC3D m;
        ASSERT_EQ(m.Load(path.c_str()), 1);
        BASIC3D_Mesh *me = m.FindMesh(0);
        EXPECT_STREQ(me->Name, "OBJECT");
        EXPECT_EQ(me->Geometry->nKeys, 0);
        // Vertex 1: x = 256 / 256 = 1, and the stored -512 becomes y = 2.
        ExpectVec(me->Geometry->Vertices[1].Stok, 1, 2, 0);
        EXPECT_FLOAT_EQ(me->Geometry->Vertices[1].Map.x, 1.0f);
    }
    {
        WriteText(path, bfile(2));
        BASIC3D m;
        ASSERT_EQ(m.Load(path.c_str()), 1);
        BASIC3D_Mesh *me = m.FindMesh(0);
        // The name depends on whether there are morph frames: OBJECT without them, MORPH with
        // them.
        EXPECT_STREQ(me->Name, "MORPH");
        ASSERT_EQ(me->Geometry->nKeys, 2);
        // Key index 1 is the third frame of the file (k = 2), since the rest frame is no key. For
        // vertex 2, x = 256 * 4 / 256 = 4.
        ExpectVec(me->Geometry->VerticesKeys[1][2].Stok, 4, 2, 0);
    }
}

// --- Posing -----------------------------------------------------------------

TEST(ModelFrame, RestPoseAndParents) {
    BASIC3D m;
    BASIC3D_Mesh *root = AddModelMesh(m, 1, "root", 3, 1);
    root->Translation.Init(1, 2, 3);
    root->Rotation.SetEuler(0, 90, 0);
    BASIC3D_Mesh *child = AddModelMesh(m, 2, "child", 3, 1);
    child->Parent = 1;
    child->Translation.Init(0, 0, 5);
    BASIC3D_Mesh *zero = AddModelMesh(m, 3, "zero", 3, 1);
    zero->Parent = 0;  // key 0 names no parent: a root
    zero->Translation.Init(4, 0, 0);
    BASIC3D_Mesh *orphan = AddModelMesh(m, 4, "orphan", 3, 1);
    orphan->Parent = 77;
    orphan->Translation.Init(9, 9, 9);
    // Frame -1 asks for the rest pose: the node translations and rotations are used and no keys.
    m.ComputeFrame(-1, 0);

    // Points are multiplied from the left, so R * T turns first and moves second. CFrame then
    // gives the form in which Draw is stored.
    CMatrix R, T, expect;
    R.Id();
    R.OrientationQuaternion(root->Rotation);
    T.Id();
    T.Translation(1, 2, 3);
    expect.CFrame(R * T);
    ExpectMatrix(root->Draw, expect);
    CMatrix Tc;
    Tc.Id();
    Tc.Translation(0, 0, 5);
    // The child's own matrix comes first and its parent's last, so the root's 90 degree turn also
    // carries the child's offset of 5 along z.
    expect.CFrame(Tc * (R * T));
    ExpectMatrix(child->Draw, expect);
    // The level counts from 1 at a root; the orphan below keeps 0 because it is never reached from
    // one.
    EXPECT_EQ(child->Level, 2);
    EXPECT_EQ(zero->Level, 1);
    ExpectVec(MakeVector(0, 0, 0) * zero->Draw, 4, 0, 0);
    // An unknown parent does not grow the map and leaves the identity pose.
    EXPECT_EQ(m.Meshes.Length, 4);
    EXPECT_EQ(orphan->Level, 0);
    // Even the identity pose goes through CFrame, so the orphan's Draw is not itself an identity
    // matrix.
    CMatrix id;
    id.Id();
    expect.CFrame(id);
    ExpectMatrix(orphan->Draw, expect);
}

TEST(ModelFrame, PositionKeysInterpolateAboutThePivot) {
    BASIC3D m;
    BASIC3D_Mesh *a = AddModelMesh(m, 1, "a", 3, 1);
    BASIC3D_Mesh *b = AddModelMesh(m, 2, "b", 3, 1);
    b->Parent = 1;
    // The child turns about (0, 1, 0); that same point is sent through its matrix below, so its y
    // must stay 1.
    b->PivotT.Init(0, 1, 0);
    // Three keys at x = 0, 10 and 20, against two keys for the child, so each mesh has to wrap
    // round at its own count.
    for (int f = 0; f < 3; f++) {
        BASIC3D_Key *k = a->AddKey(f);
        k->Position = new CVector;
        k->Position->Init((float)(10 * f), 0, 0);
    }
    BASIC3D_Key *k = b->AddKey(0);
    k->Position = new CVector;
    k->Position->Init(0, 0, 1);
    k = b->AddKey(1);
    k->Position = new CVector;
    k->Position->Init(0, 0, 3);
    // Frame 1: key 1 mod 3 at t = 0, key 2 at t = 1, halfway between.
    struct Row {
        int n;
        float t, ax, bz;
    };
    // Row 2 at t = 1: the parent goes from key 2 to key 3 mod 3 = 0, x = 0, while the child goes
    // from key 2 mod 2 = 0 to key 3 mod 2 = 1, z = 3.
    const Row rows[] = {{1, 0.0f, 10, 3}, {1, 1.0f, 20, 1}, {1, 0.5f, 15, 2}, {2, 1.0f, 0, 3}};
    for (const Row &r : rows) {
        m.ComputeFrame(r.n, r.t);
        CVector p = MakeVector(0, 0, 0) * a->World;
        EXPECT_NEAR(p.x, r.ax, 1e-4f) << r.n << " " << r.t;
        // The child: its key about its pivot, then the parent's world.
        CVector q = MakeVector(0, 1, 0) * b->World;
        ExpectVec(q, r.ax, 1, r.bz, 1e-4f);
        // The draw matrix negates y and z after the world matrix.
        ExpectVec(MakeVector(0, 1, 0) * b->Draw, r.ax, -1, -r.bz, 1e-4f);
    }
    // A single key gives no move.
    BASIC3D one;
    BASIC3D_Mesh *c = AddModelMesh(one, 1, "c", 3, 1);
    c->AddKey(0)->Position = new CVector(MakeVector(5, 5, 5));
    one.ComputeFrame(3, 0.5f);
    ExpectVec(MakeVector(0, 0, 0) * c->World, 0, 0, 0);
}

TEST(ModelFrame, SkinnedVertices) {
    BASIC3D m;
    // The bones have no vertices; they matter only through the matrices their keys give.
    BASIC3D_Mesh *bone1 = AddModelMesh(m, 1, "bone1", 0, 0);
    BASIC3D_Mesh *bone2 = AddModelMesh(m, 2, "bone2", 0, 0);
    // Two keys each, since a single key gives no move. Key 1 is changed afterwards so that one
    // bone moves by x and the other by y.
    for (BASIC3D_Mesh *b : {bone1, bone2})
        for (int f = 0; f < 2; f++) b->AddKey(f)->Position = new CVector(MakeVector(0, 0, 0));
    *bone1->GetKey(1)->Position = MakeVector(2, 0, 0);
    *bone2->GetKey(1)->Position = MakeVector(0, 4, 0);
    BASIC3D_Mesh *skin = AddModelMesh(m, 3, "skin", 3, 1);
    skin->Flags = BASIC3D_SKINNED;
    CObject3D *o = skin->Geometry;
    o->Influences = new CInfluence[3];
    // Clearing the table sets every Count to 0, which is what makes vertex 2 a vertex without
    // influences.
    memset((void *)o->Influences, 0, sizeof(CInfluence) * 3);
    // Vertex 0: half on each bone; vertex 1: an unknown bone; vertex 2: none.
    o->Influences[0].Count = 2;
    o->Influences[0].Position[0] = MakeVector(1, 1, 1);
    o->Influences[0].Position[1] = MakeVector(1, 1, 1);
    o->Influences[0].Weight[0] = o->Influences[0].Weight[1] = 0.5f;
    o->Influences[0].Bone[0] = 1;
    o->Influences[0].Bone[1] = 2;
    o->Influences[1].Count = 1;
    // The weight is 2 so that using it would show: it would give x = 14 instead of 7.
    o->Influences[1].Position[0] = MakeVector(7, 0, 0);
    o->Influences[1].Weight[0] = 2.0f;
    o->Influences[1].Bone[0] = 99;
    m.ComputeFrame(1, 0.0f);  // key 1 of each bone
    // Bone 1 takes (1, 1, 1) to (3, 1, 1) and bone 2 to (1, 5, 1). Half of each adds up to (2, 3,
    // 1).
    ExpectVec(o->Vertices[0].Calc, 2, 3, 1);
    // With an unknown bone the stored position is taken as it is, neither moved nor weighted.
    ExpectVec(o->Vertices[1].Calc, 7, 0, 0);
    ExpectVec(o->Vertices[2].Calc, o->Vertices[2].Stok.x, o->Vertices[2].Stok.y, o->Vertices[2].Stok.z);
    EXPECT_EQ(m.Meshes.Length, 3);  // the unknown bone did not grow the map
    CMatrix id, f;
    id.Id();
    f.CFrame(id);
    // The bones have already put the vertices in place, so a skinned mesh is drawn with the
    // identity pose.
    ExpectMatrix(skin->Draw, f);
}

TEST(ModelFrame, SetKeysInterpolatesRotations) {
    BASIC3D_Mesh m;
    CQuaternion q0, q4;
    q0.Id();
    q4.SetEuler(0, 0, 90);
    // Keys only at frames 0 and 4; SetKeys has to create 1, 2 and 3.
    m.AddKey(0)->Rotation = new CQuaternion(q0);
    m.AddKey(4)->Rotation = new CQuaternion(q4);
    m.SetKeys();
    ASSERT_EQ(m.Keys.Count, 5);
    for (int j = 1; j < 4; j++) {
        BASIC3D_Key *k = m.GetKey(j);
        ASSERT_TRUE(k && k->Rotation) << j;
        // The components are blended linearly and the result is normalised afterwards. Without
        // that step the quaternion would be shorter than 1 between the two ends.
        CQuaternion e = q0 + (q4 - q0) * (j / 4.0f);
        e.Normalise();
        EXPECT_NEAR(k->Rotation->s, e.s, 1e-6f);
        EXPECT_NEAR(k->Rotation->z, e.z, 1e-6f);
        EXPECT_NEAR(k->Rotation->Norme(), 1.0f, 1e-5f);
        // Only what both ends hold is filled in; no position is made up.
        EXPECT_EQ(k->Position, nullptr);
    }
    EXPECT_FLOAT_EQ(m.GetKey(0)->Rotation->s, 1.0f);
    EXPECT_FLOAT_EQ(m.GetKey(4)->Rotation->z, q4.z);
    // This mesh belongs to no model, so its keys are cleared by hand.
    m.Keys.Clear();
}

// --- Model object -----------------------------------------------------------

TEST(ModelObject, LookupsFreeAndMaterialFaces) {
    BASIC3D m;
    // Free must work on a model that never held anything, and it resets the lookup cache to -1.
    m.Free();
    EXPECT_EQ(m.Meshes.Length, 0);
    EXPECT_EQ(m.Materials.CachedIndex, -1);
    // Two records share the number 1. The lookup by number gives the later one, while the texture
    // lookup goes by position in the list.
    ADD2BASIC3DMATERIAL(&m, 1, "a.png");
    ADD2BASIC3DMATERIAL(&m, 1, "b.png");
    EXPECT_STREQ(m.Textures.At(m.GetMaterial(1)->Texture)->Name, "b.png");
    EXPECT_EQ(m.GetMaterial(1), m.Materials.Tail);
    EXPECT_EQ(m.GetTexture(1), m.Textures.Tail);
    EXPECT_EQ(m.GetMaterial(5), nullptr);
    BASIC3D_Mesh *me = AddModelMesh(m, 0, "mesh", 3, 3);
    EXPECT_EQ(m.GetMesh("mesh"), me);
    EXPECT_EQ(m.GetMesh("other"), nullptr);
    // Texture matrix on the second record: u doubled.
    m.Textures.Tail->Matrix.m[0] = 2.0f;
    m.Textures.Tail->Alpha = 1;
    m.Materials.Tail->Texture = 1;
    m.Materials.Head->Texture = 40;  // past the list: no texture
    // The faces name materials by position in the list: 0 and 1 exist, 9 does not.
    me->Geometry->Faces[0].nT = 0;
    me->Geometry->Faces[1].nT = 1;
    me->Geometry->Faces[2].nT = 9;  // no material: unchanged
    me->Geometry->Vertices[0].Map.Init(0.25f, 0.25f);
    // Option 0 is off, so the faces keep their texture numbers through the preparation below.
    m.SetFlag(0, 0);
    m.SetFlag(2, 0);
    // The number 3 is only used to name the group, and no folder is given.
    m.DoStuffs(3, nullptr);
    EXPECT_STREQ(m.GroupName, "BASIC3D_GROUP_3");
    EXPECT_EQ(m.WhiteTexture, 0);
    EXPECT_EQ(me->Geometry->Faces[0].Ref, 0);
    EXPECT_EQ(me->Geometry->Faces[1].Ref, 1);
    EXPECT_EQ(me->Geometry->Faces[1].nT, 1);  // texture numbers kept: option 0 off
    EXPECT_EQ(me->Geometry->Faces[2].nT, 9);
    // Face 1 comes last and names texture 1 for all three vertices, whose
    // coordinates then go through its matrix.
    for (int i = 0; i < 3; i++) EXPECT_EQ(me->Geometry->Vertices[i].Sel, 1);
    // u goes through the doubling, 0.25 * 2 = 0.5, and v is flipped, 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(me->Geometry->Vertices[0].Map.x, 0.5f);
    EXPECT_FLOAT_EQ(me->Geometry->Vertices[0].Map.y, 0.75f);
    m.Free();
    EXPECT_EQ(m.Meshes.Length, 0);
    EXPECT_EQ(m.Textures.Count, 0);
    // The cached index has to go with the records, or a later lookup could start from an entry
    // that no longer exists.
    EXPECT_EQ(m.Textures.CachedIndex, -1);
}

// The buffers of the meshes: made from the geometry with the mesh's own
// bits added, the skinned ones refreshed from the posed vertices, all
// handed back to the release hook.
static std::vector<CVertexBuffer *> releasedBuffers;

TEST(ModelObject, VertexBuffersMadeRefreshedAndReleased) {
    // The hook is global, so the previous one is kept and put back at the end for the tests that
    // follow.
    void (*const savedHook)(CVertexBuffer *) = ReleaseVertexBufferHook;
    // A plain function pointer cannot carry captures, which is why the list of released buffers is
    // a static and not a local.
    ReleaseVertexBufferHook = [](CVertexBuffer *vb) {
        // The hook may be called with null for a buffer that was never made; only real ones are
        // counted, and all are passed on to be freed.
        if (vb) releasedBuffers.push_back(vb);
        FreeVB(vb);
    };
    releasedBuffers.clear();
    BASIC3D m;
    m.Renderer = &Render;
    BASIC3D_Mesh *plain = AddModelMesh(m, 0, "plain", 3, 1);
    BASIC3D_Mesh *skin = AddModelMesh(m, 1, "skin", 4, 2);
    skin->Flags = BASIC3D_SKINNED;
    // The second texture adds the environment map bit to this mesh's buffer; the plain mesh is
    // expected without it.
    skin->SecondTexture = 1;
    BASIC3D_Mesh *bare = m.Meshes.Get(2);  // no geometry: no buffer
    bare->SetName("bare");
    const unsigned bits = VB_POSITIONS | VB_NORMALS | VB_TEXCOO0;
    m.CalculateVertexBuffers(bits);
    ASSERT_NE(plain->VB, nullptr);
    ASSERT_NE(skin->VB, nullptr);
    EXPECT_EQ(bare->VB, nullptr);
    EXPECT_EQ(plain->VB->flags, bits | VB_EDGE_SOURCES);
    EXPECT_EQ(skin->VB->flags, bits | VB_EDGE_SOURCES | VB_ENVMAP);
    // A first build replaces nothing, so nothing may have been released.
    EXPECT_TRUE(releasedBuffers.empty());

    // A new pose: only the skinned mesh's buffer follows it.
    auto position = [](const CVertexBuffer *vb, int geometryVertex) {
        // A buffer may order its vertices differently from the geometry. vertexMap names the
        // geometry vertex of each entry, and without a map the numbers are the same.
        for (int i = 0; i < vb->nVertices; i++)
            if ((vb->vertexMap ? vb->vertexMap[i] : i) == geometryVertex)
                return MakeVector(vb->positionsData[3 * i], vb->positionsData[3 * i + 1], vb->positionsData[3 * i + 2]);
        // NaN equals nothing, so a vertex that is not found makes the comparison fail.
        return MakeVector(NAN, NAN, NAN);
    };
    const CVector plainBefore = position(plain->VB, 2);
    // The plain mesh's posed vertices are changed as well; its buffer must ignore them because the
    // mesh is not skinned.
    for (int i = 0; i < 3; i++) plain->Geometry->Vertices[i].Calc.Init(50, 50, 50);
    for (int i = 0; i < 4; i++) skin->Geometry->Vertices[i].Calc.Init((float)i, 10.0f, -(float)i);
    m.UpdateVertexBuffers();
    for (int i = 0; i < 4; i++) {
        const CVector p = position(skin->VB, i);
        EXPECT_FLOAT_EQ(p.x, (float)i) << i;
        EXPECT_FLOAT_EQ(p.y, 10.0f) << i;
        EXPECT_FLOAT_EQ(p.z, -(float)i) << i;
    }
    const CVector plainAfter = position(plain->VB, 2);
    EXPECT_EQ(plainAfter.x, plainBefore.x);
    EXPECT_EQ(plainAfter.y, plainBefore.y);

    // The pointers are copied first, since releasing sets VB to null in the meshes. The order
    // expected is that of the meshes.
    CVertexBuffer *const made[2] = {plain->VB, skin->VB};
    m.FreeVertexBuffers();
    ASSERT_EQ(releasedBuffers.size(), 2u);
    EXPECT_EQ(releasedBuffers[0], made[0]);
    EXPECT_EQ(releasedBuffers[1], made[1]);
    for (BASIC3D_Mesh *me : {plain, skin, bare}) {
        EXPECT_EQ(me->VB, nullptr);
        EXPECT_EQ(me->VB2, nullptr);
    }
    // The model is freed while the recording hook is still in place; the old hook comes back only
    // afterwards.
    m.Free();
    ReleaseVertexBufferHook = savedHook;
}

// Texture files of a model read on a window: the file name after the last
// '/' or backslash of each record, in the folder given.
class ModelTexturesGL : public ::testing::Test {
protected:
    // One window serves the whole suite. Each test asserts this flag first, because without a
    // window there is nothing to upload textures to.
    static bool video;
    static void SetUpTestSuite() { video = OpenAnimWindow(); }
    static void TearDownTestSuite() { CloseAnimWindow(); }
};
bool ModelTexturesGL::video = false;

TEST_F(ModelTexturesGL, RecordsTakeTheirBaseNameInTheFolder) {
    ASSERT_TRUE(video);
    ModelTempDir dir;
    // Every byte is 200, alpha included, so the picture is not opaque. A file that was read
    // therefore shows as Alpha 1, and the blank replacement as 0.
    std::vector<uint8_t> px(4 * 2 * 4, 200);
    IMAGE_DATAS img{px.data(), 4, 2, 1, 0};
    std::vector<uint8_t> png(PNG_BOUND(&img));
    int size = 0;
    ASSERT_TRUE(COMPRESS_PNG_ALPHA(&img, 0, (char *)png.data(), png.size(), &size));
    // Only the bytes the compressor reported are written; the buffer itself is as large as the
    // upper bound.
    WriteBytes(dir.File("tex.png"), png.data(), (size_t)size);
    std::filesystem::create_directory(dir.File("sub"));
    WriteBytes(dir.File("sub/deep.png"), png.data(), (size_t)size);  // only under its full name

    struct Case {
        const char *name;
        uint8_t alpha;  // 1: the file was read
    } cases[] = {
        {"tex.png", 1},
        {"far/away/tex.png", 1},
        {"C:\\maps\\tex.png", 1},
        {"mixed\\dir/tex.png", 1},
        {"sub/deep.png", 0},  // deep.png is not in the folder itself
        {"missing.png", 0},
    };
    BASIC3D m;
    m.Renderer = &Render;
    // Materials are added in table order, so the list of textures can be walked in step with the
    // table below.
    for (int i = 0; i < (int)(sizeof(cases) / sizeof(cases[0])); i++) ADD2BASIC3DMATERIAL(&m, i, cases[i].name);
    m.SetFlag(2, 0);
    // The folder needs its closing slash, since the base name is appended to it: folder plus
    // "tex.png" for the second to fourth names too.
    const std::string folder = dir.path + "/";
    m.DoStuffs(1, (char *)folder.c_str());
    int i = 0;
    for (BASIC3D_Texture *tx = m.Textures.Head; tx; tx = tx->next, i++) {
        // Stops the test before the table would be read past its end if the model had more records
        // than cases.
        ASSERT_LT(i, (int)(sizeof(cases) / sizeof(cases[0])));
        EXPECT_EQ(tx->Alpha, cases[i].alpha) << cases[i].name;
        EXPECT_GE(tx->RenderTexture, 0) << cases[i].name;  // a blank one when there is no file
        EXPECT_NE(tx->RenderTexture, m.WhiteTexture) << cases[i].name;
    }
    // And not fewer records either: every case was looked at.
    EXPECT_EQ(i, (int)(sizeof(cases) / sizeof(cases[0])));
    // The preparation is undone while the texture records still exist, and only then are the
    // records freed.
    m.UndoStuffs();
    m.Free();
}

// A grey PNG becomes the texture of its own size, each grey byte in red,
// green and blue, opaque (not the blank texture of a missing file).
TEST_F(ModelTexturesGL, GreyPngIsWidenedToColour) {
    ASSERT_TRUE(video);
    ModelTempDir dir;
    // Eight different values for a picture of 4 by 2, so a swapped pixel or a flipped row would
    // show.
    std::vector<uint8_t> grey = {0, 40, 80, 120, 160, 200, 240, 255};
    IMAGE_DATAS img{grey.data(), 4, 2, 0, 1};
    std::vector<uint8_t> png(PNG_BOUND(&img) + 1024);
    int size = 0;
    ASSERT_TRUE(COMPRESS_PNG_GRAYSCALE(&img, 0, (char *)png.data(), png.size(), &size));
    WriteBytes(dir.File("grey.png"), png.data(), (size_t)size);
    BASIC3D m;
    m.Renderer = &Render;
    ADD2BASIC3DMATERIAL(&m, 0, "grey.png");
    m.SetFlag(2, 0);
    const std::string folder = dir.path + "/";
    m.DoStuffs(1, (char *)folder.c_str());
    BASIC3D_Texture *tx = m.Textures.Head;
    ASSERT_NE(tx, nullptr);
    // A grey picture has no alpha, so unlike the colour test above, 0 is right here. That the file
    // was really read is shown by the size and the pixels.
    EXPECT_EQ(tx->Alpha, 0);
    const int n = tx->RenderTexture;
    ASSERT_TRUE(Render.IsActiveTexture(n));
    ASSERT_EQ(Render.GetWidthTexture(n), 4);
    ASSERT_EQ(Render.GetHeightTexture(n), 2);
    CTextureAPI *t = Render.textureContainer[0]->get(n);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> px(4 * 2 * 4);
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    // No padding between rows, so pixel i starts at byte 4 * i.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    for (int i = 0; i < 8; i++) {
        // The one grey byte must appear in all three colour channels, in the order of the source
        // rows.
        for (int c = 0; c < 3; c++) EXPECT_EQ(px[4 * i + c], grey[i]) << i;
        EXPECT_EQ(px[4 * i + 3], 255) << i;
    }
    m.UndoStuffs();
    m.Free();
}

// --- Exports ----------------------------------------------------------------

TEST(ModelExport, Empty3DSAndObjectNames) {
    ModelTempDir dir;
    BASIC3D m;
    ASSERT_EQ(m.Save3DS(dir.File("e.3ds").c_str()), 1);
    const std::string e = ReadBytes(dir.File("e.3ds"));
    // Three chunk heads of 6 bytes, low byte first. The outer length 12 covers itself and the
    // inner head of length 6; the closing head has length 0 and is not counted in it.
    const unsigned char expect[18] = {0x4D, 0x4D, 12, 0, 0, 0, 0x3D, 0x3D, 6, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    ASSERT_EQ(e.size(), 18u);
    EXPECT_EQ(memcmp(e.data(), expect, 18), 0);

    AddModelMesh(m, 5, "a", 3, 1);
    AddModelMesh(m, 6, "b", 4, 2);
    m.FindMesh(5)->Translation.Init(0, 10, 0);
    ASSERT_EQ(m.Save3DS(dir.File("t.3ds").c_str()), 1);
    const std::string t = ReadBytes(dir.File("t.3ds"));
    // Each mesh takes 97 fixed bytes, 20 per vertex and 8 per face: 165 for the first, 193 for the
    // second. With the two leading heads and the closing one the file has 376 bytes.
    const unsigned S = (97 + 60 + 8) + (97 + 80 + 16);
    ASSERT_EQ(t.size(), S + 12 + 6);
    // Byte 18 is past the two leading heads and the object's own head. The names are numbered by
    // position, so neither the mesh's name nor its number 5 appears.
    EXPECT_EQ(t.substr(18, 7), std::string("XXXXX0\0", 7));
    const size_t second = 12 + 97 + 60 + 8;
    EXPECT_EQ(t.substr(second + 6, 7), std::string("XXXXX1\0", 7));
    // Vertex 1 of the first mesh: (1, 2, -1) + (0, 10, 0) written x, -z, -y.
    float v[3];
    // Past the heads, the 7-byte name, two more heads, the 2-byte vertex count and vertex 0: byte
    // 51. The address is not aligned for floats, hence the memcpy.
    memcpy(v, t.data() + 12 + 6 + 7 + 6 + 6 + 2 + 12, 12);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1], 1.0f);
    EXPECT_FLOAT_EQ(v[2], -12.0f);

    BASIC3D big;
    // The vertex count has 16 bits in this format, so 65535 is the most it can hold. One more is
    // refused and leaves no content behind.
    AddModelMesh(big, 0, "big", 65536, 1);
    EXPECT_EQ(big.Save3DS(dir.File("big.3ds").c_str()), 0);
    EXPECT_TRUE(ReadBytes(dir.File("big.3ds")).empty());
}

TEST(ModelExport, AsciiText) {
    ModelTempDir dir;
    BASIC3D m;
    // Twelve vertices, so that the numbers pass from one digit to two and the padding can be
    // checked.
    BASIC3D_Mesh *me = AddModelMesh(m, 0, "box", 12, 1);
    // The result of closing the file: 0.
    ASSERT_EQ(m.SaveASC(dir.File("a.asc").c_str()), 0);
    const std::string t = ReadBytes(dir.File("a.asc"));
    const std::string head =
        "Named object: \"box\"\n"
        "Tri-mesh, Vertices: 12     Faces: 1\n"
        "Vertex list\n"
        "Vertex    0:\t X:0.000000\t Y:0.000000\t Z:0.000000\t U:0.000000\t V:0.000000\t\n"
        "Vertex    1:\t X:1.000000\t Y:2.000000\t Z:-1.000000\t U:0.100000\t V:0.050000\t\n";
    EXPECT_EQ(t.substr(0, head.size()), head);
    EXPECT_NE(t.find("Vertex    9:"), std::string::npos);
    EXPECT_NE(t.find("Vertex   10:"), std::string::npos);
    EXPECT_NE(t.find("Vertex   11:"), std::string::npos);
    // The three AB, BC and CA marks are 1, and two empty lines close the object.
    EXPECT_NE(t.find("Face list\nFace    0:\t A:0\t B:1\t C:2\t AB:1\t BC:1\t CA:1\n\n\n"), std::string::npos);
    (void)me;
    // Numbers are padded on the left to four places, and a longer one is written in full, not cut.
    EXPECT_STREQ(spaces_number(7), "   7");
    EXPECT_STREQ(spaces_number(512), " 512");
    EXPECT_STREQ(spaces_number(9999), "9999");
    EXPECT_STREQ(spaces_number(12345), "12345");
    EXPECT_EQ(m.SaveASC("/nonexistent/dir/a.asc"), 0);
}

TEST(ModelExport, DirectXText) {
    ModelTempDir dir;
    BASIC3D m;
    // The space in the name must be written as an underscore, giving "my_mesh" in the frame below.
    BASIC3D_Mesh *me = AddModelMesh(m, 0, "my mesh", 3, 1);
    CObject3D *o = me->Geometry;
    o->Coo.Init(1, 2, 3);
    // The export writes each face in reversed order, so a copy is kept to show that the model
    // itself was not turned round.
    const CFace before = o->Faces[0];
    ASSERT_EQ(m.SaveX(dir.File("a.x").c_str()), 1);
    const std::string t = ReadBytes(dir.File("a.x"));
    // The normals are written negated. They are formatted from the mesh's own values, so the text
    // does not depend on how the fixture computes them.
    char n[3][64];
    for (int i = 0; i < 3; i++)
        snprintf(n[i], sizeof(n[i]), "%3.3f;%3.3f;%3.3f", -o->Vertices[i].Norm.x, -o->Vertices[i].Norm.y,
                 -o->Vertices[i].Norm.z);
    // The placement (1, 2, 3) stands in the last row of the mesh frame's matrix, and the vertices
    // are written without it. The face 0, 1, 2 appears as 0, 2, 1, both in the mesh and in its
    // normals.
    const std::string expect = std::string("xof 0303txt 0032\n\nFrame SCENE_ROOT {\n\n\tFrameTransformMatrix {\n") +
        "\t1.000,0.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,1.000;;\n"
        "\t}\n\n"
        "\n\tFrame my_mesh {\n\n\t\tFrameTransformMatrix {\n"
        "\t\t1.000,0.000,0.000,0.000,0.000,1.000,0.000,0.000,0.000,0.000,1.000,0.000,1.000,2.000,3.000,1.000;;\n"
        "\t\t}\n\n"
        "\t\tMesh {\n\t\t\t3;\n"
        "\t\t\t0.000;0.000;0.000;,\n\t\t\t1.000;2.000;-1.000;,\n\t\t\t2.000;4.000;-2.000;;\n"
        "\t\t\t1;\n\t\t\t3;0,2,1;;\n\n"
        "\t\t\tMeshNormals {\n\t\t\t\t3;\n"
        "\t\t\t\t" + n[0] + ";,\n\t\t\t\t" + n[1] + ";,\n\t\t\t\t" + n[2] + ";;\n"
        "\t\t\t\t1;\n\t\t\t\t3;0,2,1;;\n\t\t\t}\n\n"
        "\t\t\tMeshTextureCoords {\n\t\t\t\t3;\n"
        "\t\t\t\t0.000;0.000;,\n\t\t\t\t0.100;0.050;,\n\t\t\t\t0.200;0.100;;\n\t\t\t}\n\n"
        "\t\t\tMeshMaterialList {\n\t\t\t\t1;\n\t\t\t\t1;\n\t\t\t\t0;\n"
        "\n\t\t\t\tMaterial {\n\t\t\t\t1.000;1.000;1.000;1.000;;\n\t\t\t\t0.000;\n"
        "\t\t\t\t1.000;1.000;1.000;;\n\t\t\t\t0.000;0.000;0.000;;\n\t\t\t\t}\n"
        "\n\t\t\t}\n\t\t}\n\t}\n"
        "}\n";
    EXPECT_EQ(t, expect);
    // The model is not changed by the export.
    EXPECT_EQ(o->Faces[0].i1, before.i1);
    EXPECT_EQ(o->Faces[0].i2, before.i2);

    // Read back: same positions, texture coordinates and winding, moved by
    // the frame's placement.
    BASIC3D r;
    ASSERT_EQ(X_Load(dir.File("a.x").c_str(), &r), 1);
    ASSERT_EQ(r.Meshes.Length, 1);
    BASIC3D_Mesh *rm = r.FindMesh(0);
    ASSERT_TRUE(rm && rm->Geometry);
    // The reader names meshes by number and does not take over the name of the frame.
    EXPECT_STREQ(rm->Name, "Mesh_0");
    ASSERT_EQ(rm->Geometry->nVertices, 3);
    ASSERT_EQ(rm->Geometry->nFaces, 1);
    for (int i = 0; i < 3; i++) {
        // The frame's placement has been added to each vertex. The text holds three decimals,
        // hence the tolerance of 1e-3.
        ExpectVec(rm->Geometry->Vertices[i].Stok, o->Vertices[i].Stok.x + 1, o->Vertices[i].Stok.y + 2,
                  o->Vertices[i].Stok.z + 3, 1e-3f);
        EXPECT_NEAR(rm->Geometry->Vertices[i].Map.y, o->Vertices[i].Map.y, 1e-3f);
    }
    // The reader reverses the order again, so 0, 2, 1 in the file is 0, 1, 2 once more.
    EXPECT_EQ(rm->Geometry->Faces[0].i0, before.i0);
    EXPECT_EQ(rm->Geometry->Faces[0].i1, before.i1);
    EXPECT_EQ(rm->Geometry->Faces[0].i2, before.i2);

    // A mesh whose name is empty, and one without a name, give a frame of
    // an empty name.
    BASIC3D e;
    AddModelMesh(e, 0, "", 3, 1);
    AddModelMesh(e, 1, "x", 3, 1);
    // The name is released before the pointer is cleared, or its memory would be lost.
    free(e.FindMesh(1)->Name);
    e.FindMesh(1)->Name = nullptr;
    ASSERT_EQ(e.SaveX(dir.File("e.x").c_str()), 1);
    const std::string et = ReadBytes(dir.File("e.x"));
    // Two spaces in a row mark the empty name. The second search starts one character later and so
    // has to find the other mesh's frame.
    size_t at = et.find("\n\tFrame  {\n");
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(et.find("\n\tFrame  {\n", at + 1), std::string::npos);
    EXPECT_EQ(et.find("OBJ"), std::string::npos);
}

// The fuzz seeds are whole, readable files of every form.
TEST(ModelFile, SeedCorpusFilesRead) {
    // The path is built from the source folder, so the test does not depend on where it is
    // started.
    const std::string dir = std::string(ENGINE_SOURCE_DIR) + "/tests/fuzz/corpus/model_file/";
    struct Seed {
        const char *name;
        int meshes;
    };
    const Seed seeds[] = {{"mesh_keys", 2}, {"skinned", 2}, {"nodes", 2}, {"old_3dv10", 1}, {"old_b", 1}};
    for (const Seed &s : seeds) {
        BASIC3D m;
        EXPECT_EQ(m.Load((dir + s.name).c_str()), 1) << s.name;
        EXPECT_EQ(m.Meshes.Length, s.meshes) << s.name;
    }
    BASIC3D skin;
    ASSERT_EQ(skin.Load((dir + "skinned").c_str()), 1);
    BASIC3D_Mesh *sm = skin.FindMesh(6);
    // The influence table is asserted as well, since without it the posing below would only show
    // the rest positions.
    ASSERT_TRUE(sm && sm->Geometry && sm->Geometry->Influences);
    skin.ComputeFrame(1, 0.0f);  // the bone's key 1 moves it by (0, 1, 0)
    // At rest the influence gives (1, 1, 1), and the bone adds 1 to y.
    ExpectVec(sm->Geometry->Vertices[0].Calc, 1, 2, 1);
    ExpectVec(sm->Geometry->Vertices[1].Calc, 1, 0, 0);  // no influence: rest
}

// The byte helpers of the model files: one little-endian value of 2, 1 or
// 4 bytes from a file, the 6-byte chunk head of the 3DS writer, and a mesh
// node header read from the shared chunk stream.
TEST(ModelBytes, ValuesChunkHeadsAndNodeHeaders) {
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    // Read in turn as 2, 1 and 4 bytes, this leaves a single byte for the last, failing read.
    const unsigned char in[] = {0x34, 0x12, 0xAB, 0x78, 0x56, 0x34, 0x12, 0x01};
    fwrite(in, 1, sizeof in, f);
    // A stream that was written to must be repositioned before it is read.
    rewind(f);
    unsigned short u16 = 0;
    unsigned char u8 = 0;
    unsigned int u32 = 0;
    EXPECT_EQ(fread__mac_pc(&u16, 2, 1, f), 1);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(fread__mac_pc(&u8, 1, 1, f), 1);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(fread__mac_pc(&u32, 4, 1, f), 1);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(fread__mac_pc(&u32, 4, 1, f), 0);  // one byte left: short
    fclose(f);

    f = tmpfile();
    ASSERT_NE(f, nullptr);
    // The length has four different bytes, so any wrong byte order shows up.
    chunk3ds c{0x4D4D, 0x01020304u};
    writechunk(f, &c);
    // Two bytes of number and four of length, with no padding between them.
    EXPECT_EQ(ftell(f), 6);
    rewind(f);
    unsigned char head[6] = {0};
    ASSERT_EQ(fread(head, 1, 6, f), 6u);
    const unsigned char want[6] = {0x4D, 0x4D, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(memcmp(head, want, 6), 0);
    fclose(f);

    // Name, parent, translation, rotation (x, y, z, s, normalised), scale,
    // pivot translation, rotation and scale.
    std::string bytes("HIP\0", 4);
    auto putI = [&](int32_t v) { bytes.append((const char *)&v, 4); };
    auto putF = [&](std::initializer_list<float> vs) {
        for (float v : vs) bytes.append((const char *)&v, 4);
    };
    putI(3);
    putF({1, 2, 3});
    putF({0, 0, 0, 2});
    putF({1, 1, 2});
    putF({0.5f, 0, 0});
    // Length 5 again, so z = 0.6 and s = 0.8 are expected, just as (0, 0, 0, 2) above becomes s =
    // 1.
    putF({0, 0, 3, 4});
    putF({2, 2, 2});
    // Affect takes no argument and reads from this shared stream, so the bytes must be set before
    // each call.
    BASIC3DREAD.get(bytes.data(), (int)bytes.size());
    BASIC3D_Mesh m;
    ASSERT_TRUE(m.Affect());
    EXPECT_STREQ(m.Name, "HIP");
    EXPECT_EQ(m.Parent, 3);
    EXPECT_FLOAT_EQ(m.Translation.z, 3.0f);
    EXPECT_FLOAT_EQ(m.Rotation.s, 1.0f);
    EXPECT_FLOAT_EQ(m.Scale.z, 2.0f);
    EXPECT_FLOAT_EQ(m.PivotT.x, 0.5f);
    EXPECT_FLOAT_EQ(m.PivotR.z, 0.6f);
    EXPECT_FLOAT_EQ(m.PivotR.s, 0.8f);
    EXPECT_FLOAT_EQ(m.PivotS.y, 2.0f);
    // Cut short inside the pivot scale: refused.
    BASIC3DREAD.get(bytes.data(), (int)bytes.size() - 2);
    BASIC3D_Mesh shortened;
    EXPECT_FALSE(shortened.Affect());
    BASIC3DREAD.clean();
    // The names are freed by hand here. The refused mesh is included because its name was read
    // before the stream ended, and free accepts null in any case.
    for (BASIC3D_Mesh *read : {&m, &shortened}) {
        free(read->Name);
        read->Name = nullptr;
    }
}
