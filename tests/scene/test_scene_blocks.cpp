// The object blocks of the scene file: vegetation records, the world
// pre-calculation block, world and added objects in every form and layout,
// the miscellaneous group (lights, skeleton trees, attached nodes, morph
// keys, skin data), the refusals of damaged blocks, and the property texts.
#include "scene_fixtures.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/property_text.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks how the scene loader reads, refuses and writes back object blocks, using scene files
// built byte by byte in memory. A typical test fills a header whose form and version fields decide
// the layout, appends the leading bytes and one or more hand-made records, and passes the image
// here. The image reaches Load through a global pointer that is set just before the call and
// cleared after it, so that later loads by path read their own file. Tests then look at the
// scene's fields, or at WOXFileRefused and WOXFileMessage for damaged input. The remaining tests
// run property texts, number readers and copy helpers directly, or load stored fixture files.
int LoadImage(WOX *w, const Bytes &b, unsigned flags = 0) {
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    const int r = w->Load(nullptr, flags | WOX_LOAD_NO_EFFECTS);
    SetWOXTemporaryFile(nullptr);
    return r;
}

// The ambient block (colour form 2) that the frame reads before the object
// blocks; record form 0 has no view settings block.
Bytes &Leading(Bytes &b) { return b.zeros(16 + 16 + 16 + 16 + 12); }

// Colour form 2 and the 76 zero bytes written by Leading belong together. An image that starts
// with this header needs those bytes before its first object block, otherwise each later block is
// read from the wrong offset.
WOXHeader Header() {
    WOXHeader h = ZeroHeader();
    h.colourForm = 2;
    return h;
}

// A small box world object with mapped vertices and tagged faces.
[[maybe_unused]] CObject3D *Box(const char *name, float x) {
    CObject3D *o = new CObject3D();
    o->Cube(2, 1, 3);
    naming(o->Name, name);
    o->Coo.Init(x, 1, 2);
    o->Rot.Init(0, 90, 0);
    for (int i = 0; i < o->nVertices; i++) {
        o->Vertices[i].Map.Init(0.25f * i, 1.0f - 0.125f * i);
        o->Vertices[i].Map2.Init(0.5f, 0.01f * i);
    }
    for (int f = 0; f < o->nFaces; f++) {
        CFace &F = o->Faces[f];
        F.nT = (int16_t)(f % 7);
        F.nT2 = (int16_t)(f % 3);
        F.Ref = (uint8_t)(f % 2);
        F.Flags8 = (uint8_t)(f % 4);
        F.Tag = f % 8;
        F.nL = 8 + f;
        F.Aux = 9 + f;
    }
    return o;
}

}  // namespace

// ---------------------------------------------------------------------------
// Quantised forms.

TEST(SceneBlocks, QuantisationDecodesAndEncodesInFloat32) {
    // q = 0 gives the minimum exactly; the top gives the maximum within a
    // quantum; a flat axis stores 0 and reads back its value.
    EXPECT_EQ(QuantDecode(0, -3.5f, 7.25f), -3.5f);
    // One quantum here is 10.75 / 65535, about 0.000164. The top code may miss the maximum by
    // float rounding, so it gets this tolerance, while code 0 must match exactly.
    EXPECT_NEAR(QuantDecode(65535, -3.5f, 7.25f), 7.25f, (7.25f + 3.5f) / 65535.0f);
    // Minimum and maximum are equal here, so the range to divide by is zero. The encoder must
    // answer 0 rather than divide, and the decoder must still give back 2.
    EXPECT_EQ(QuantEncode(2.0f, 2.0f, 2.0f), 0u);
    EXPECT_EQ(QuantDecode(QuantEncode(2.0f, 2.0f, 2.0f), 2.0f, 2.0f), 2.0f);
    EXPECT_EQ(QuantEncode(7.25f, -3.5f, 7.25f), 65535u);
    // The values include both ends of the range and points between them. A round trip may lose at
    // most one quantum.
    for (float c : {-3.5f, 0.0f, 1.1f, 5.0f}) {
        const unsigned q = QuantEncode(c, -3.5f, 7.25f);
        EXPECT_LE(std::fabs(QuantDecode(q, -3.5f, 7.25f) - c), (7.25f + 3.5f) / 65535.0f) << c;
    }
}

// Each row becomes a file with one pre-calculated triangle followed by an empty world-object
// block. The row selects the layout through the header, and the same set of checks then runs on
// the loaded face whatever the layout was.
TEST(SceneBlocks, PrecalcPackedFaceWordAndPlusFiveRule) {
    struct Row {
        int packing, version;
        int nL, aux;  // stored
        int wantL, wantAux, wantT;
    } rows[] = {
        {0, 1, 0, 3, 0, 8, 4464},  // the +5 rule: lightmap 0 stays, 3 becomes 8
        {0, 2, 0, 3, 0, 3, 4464},  // texture 70000 keeps 4464 in 16 bits
        {3, 1, 4, 3, 4, 3, 5},     // packed layouts are never adjusted
        {2, 1, 4, 0, 9, 0, 5},
    };
    for (const Row &r : rows) {
        // The trace number joins both selectors: 31 means packing 3 with pre-calculation version
        // 1.
        SCOPED_TRACE(r.packing * 10 + r.version);
        WOXHeader h = Header();
        h.precalcVersion = r.version;
        h.texturePacking = (uint8_t)r.packing;
        // World version 1 goes with the single-block form, in which the object count is the first
        // number inside the compressed block. This holds for the pre-calculation block as well as
        // for the world-object block. With version 3, as in the underwater test, the count stands
        // in front of the blocks instead.
        h.worldVersion = 1;
        h.compression = 2;
        Bytes rec;
        if (r.packing == 0) {
            rec.i32(1);  // count
            // Without packing the counts are 32-bit, whereas the packed branch below stores them
            // in 16 bits. Changing one width shifts everything after it.
            rec.i32(3).i32(1).zeros(24);
            // The vertices are (0,0,0), (1,0,0) and (2,0,1), each followed by 16 zero bytes, which
            // makes 28 bytes a vertex.
            for (int v = 0; v < 3; v++) rec.f32((float)v).f32(0).f32((float)(v == 2)).zeros(16);
            // After the three indices come the texture number, the lightmap number and the
            // auxiliary number as 32-bit values. Then follow a ref byte of 2, a flags byte of 3,
            // two bytes of padding and the tag 5. The texture 70000 ends as 70000 - 65536 = 4464
            // because the face keeps 16 bits.
            rec.i32(0).i32(1).i32(2).i32(70000).i32(r.nL).i32(r.aux).u8(2).u8(3).i16(0).i32(5);
        } else {
            rec.i16(1).i16(3).i16(1).zeros(24);
            // The minimum corner (0,0,0) comes first, then the maximum (2,0,1). The 16-bit
            // positions below are fractions of this box, and y is flat.
            rec.f32(0).f32(0).f32(0).f32(2).f32(0).f32(1);  // box
            // Code 32768 on the x axis decodes to 32768 / 65535 * 2, just above 1. Code 65535
            // gives the maximum, so the last vertex lands at (2,0,1).
            const uint16_t q[3][3] = {{0, 0, 0}, {32768, 0, 0}, {65535, 0, 65535}};
            for (auto &p : q) {
                rec.i16((int16_t)p[0]).i16((int16_t)p[1]).i16((int16_t)p[2]).zeros(8);
                // Packing 1 spends 4 bytes here and the other packed layouts 8, so a vertex takes
                // 18 bytes in packing 1 and 22 in packings 2 and 3.
                if (r.packing == 1) rec.i32(0);
                else rec.zeros(8);
            }
            if (r.packing == 3) {
                rec.i16(0).i16(1).i16(2);
                // Four fields share 24 bits: a 5 at bit 0, a 5 at bit 11, a 2 at bit 14 and a 3 at
                // bit 16. The sum is 239621, or 0x3A805, and is stored low byte first as 05 A8 03.
                // The checks below expect 5 for both nT and Tag, 2 for Ref and 3 for Flags8.
                const unsigned word = 5 + 5 * 2048 + 2 * 16384 + 3 * 65536;
                rec.u8(word & 255).u8((word >> 8) & 255).u8(word >> 16);
                // In packing 3 the lightmap and auxiliary numbers take three bytes each, lowest
                // byte first, so a small value fills the first byte and leaves two zeros.
                rec.u8((uint8_t)r.nL).u8(0).u8(0).u8((uint8_t)r.aux).u8(0).u8(0);
            } else {
                // Packings 1 and 2 keep the texture in 16 bits but the lightmap and auxiliary
                // numbers in 32. They differ from each other in the width of the closing tag, one
                // byte against two.
                rec.i16(0).i16(1).i16(2).i16(5).i32(r.nL).i32(r.aux).u8(2).u8(3);
                if (r.packing == 1) rec.u8(5);
                else rec.i16(5);
            }
        }
        Bytes b;
        b.raw(&h, sizeof(h));
        Leading(b).block(rec);
        // The world-object block of the same file: one empty single block.
        Bytes wo;
        // The width of the object count follows the packing, here as in the pre-calculation block,
        // even when the count is zero.
        if (r.packing) wo.i16(0);
        else wo.i32(0);
        b.block(wo);
        auto w = OwnedScene();
        // The load returns 1 when the file carried this pre-calculation block. Files without one
        // are expected to return 0 elsewhere in these tests.
        ASSERT_EQ(LoadImage(w.get(), b), 1) << WOXFileMessage;
        const CObject3D *m = w->WorldMeshes2[0];
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->nFaces, 1);
        const CFace &F = m->Faces[0];
        // Version 1 adds 5 to a non-zero number in packings 0 and 2, so 3 becomes 8 and 4 becomes
        // 9, while 0 stays 0. Packing 3 keeps the stored 4 even in version 1, and version 2 keeps
        // the stored 3.
        EXPECT_EQ(F.nL, r.wantL);
        EXPECT_EQ(F.Aux, r.wantAux);
        EXPECT_EQ(F.nT, r.wantT);
        EXPECT_EQ(F.Tag, 5);
        EXPECT_EQ(F.Ref, 2);
        EXPECT_EQ(F.Flags8, 3);
        EXPECT_EQ(F.Tag2, 0);
        if (r.packing) {
            EXPECT_EQ(m->Vertices[0].Stok.x, 0.0f);  // q = 0 is the minimum
            EXPECT_EQ(m->Vertices[2].Stok.z, 1.0f);
        }
    }
}

// ---------------------------------------------------------------------------
// World and added objects read from hand-made blocks.

namespace {

// A plain world record: name, counts, placement, reflection planes, status,
// depth, one triangle whose texture word and ref byte are given.
void PlainWorld(Bytes &r, const char *name, int tex, int ref, int i2 = 2) {
    // The buffer is cleared first because all 128 bytes go into the record, so the bytes after the
    // name are zeros and the image is the same on each run.
    char n[128] = {};
    snprintf(n, sizeof(n), "%s", name);
    r.raw(n, 128).i32(3).i32(1);
    // The single 2 in this run of zeros is the value that the tests later find in Env.
    r.zeros(24).i32(0).zeros(96).i32(0).i32(2).i32(0);
    // A vertex takes 20 bytes here: three position floats, then two more floats. The points are
    // (0,0,0), (1,0,0) and (2,1,0), a real triangle and not a line.
    for (int v = 0; v < 3; v++) r.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
    // The last index is a parameter so that a caller can break the face: with three vertices the
    // valid indices are 0 to 2, and the damaged-block test passes 3. The tag is fixed at 9.
    r.i32(0).i32(1).i32(i2).i32(tex).u8((uint8_t)ref).u8(0).i16(0).i32(9);
}

// The pre-calculation version is left as Header() gives it. A test that also writes a
// pre-calculation block must set precalcVersion itself, or the loader would take those bytes for
// world objects.
WOXHeader WorldHeader(int version, int packing, int compression) {
    WOXHeader h = Header();
    h.worldVersion = version;
    h.texturePacking = (uint8_t)packing;
    h.compression = compression;
    return h;
}

}  // namespace

// The three parts take one triangle through the compressed unpacked layout, the raw layout and
// packing 3. Each part checks what its own layout changes on the way in.
TEST(SceneBlocks, WorldObjectRecordCases) {
    {
        // Plain single block: texture 70000 keeps 4464; tags kept.
        WOXHeader h = WorldHeader(2, 0, 2);
        Bytes rec;
        rec.i32(1);
        PlainWorld(rec, "floor UNDERWATER", 70000, 3);
        Bytes b;
        b.raw(&h, sizeof(h));
        Leading(b).block(rec);
        auto w = OwnedScene();
        // A result of 0 alone does not tell a good load from a refused one, so the refusal state
        // is asked for right after it.
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        ASSERT_EQ(w->nbObjects, 1);
        const CObject3D *o = w->objects[0];
        EXPECT_STREQ(o->Name, "floor UNDERWATER");
        EXPECT_EQ(o->Faces[0].nT, 4464);
        EXPECT_EQ(o->Faces[0].Ref, 3);
        EXPECT_EQ(o->Faces[0].Tag, 9);
        EXPECT_EQ(o->Env, 2);
        // The file stores vertex numbers, and the loader must turn them into pointers into the
        // object's own vertex array.
        EXPECT_EQ(o->Faces[0].p2, &o->Vertices[2]);
        EXPECT_GT(o->Radius, 0.0f);
    }
    {
        // Raw: ref 3 becomes 0, ref 1 stays, every face tag 0.
        WOXHeader h = WorldHeader(2, 0, 0);
        Bytes b;
        b.raw(&h, sizeof(h));
        // With compression 0 nothing is wrapped in a block: the count and the records follow each
        // other directly in the file.
        Leading(b).i32(3);
        // The order fixes the object numbers used in the checks: object 0 is stored with ref 3,
        // object 1 with ref 1 and object 2 with ref 2.
        for (int ref : {3, 1, 2}) {
            char n[128] = "raw";
            // A raw record has 32 bytes more between the 96 zeros and the closing numbers than the
            // compressed one written by PlainWorld. The 4 is found in Env, and the 7 is the depth
            // that the last check of this part expects to be cleared.
            b.raw(n, 128).i32(3).i32(1).zeros(24).i32(0).zeros(96).zeros(32).i32(0).i32(4).i32(7);
            for (int v = 0; v < 3; v++) b.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
            // The raw face holds two 16-bit texture numbers, 6 and 8, where the compressed record
            // has one 32-bit number. The tag 77 is stored only to show that it does not survive
            // the load.
            b.i32(0).i32(1).i32(2).i16(6).i16(8).u8((uint8_t)ref).u8(1).i16(0).i32(77);
        }
        auto w = OwnedScene();
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        ASSERT_EQ(w->nbObjects, 3);
        EXPECT_EQ(w->objects[0]->Faces[0].Ref, 0);
        // Ref 2 is dropped like ref 3, so of the three stored values only 1 is kept.
        EXPECT_EQ(w->objects[2]->Faces[0].Ref, 0);
        EXPECT_EQ(w->objects[1]->Faces[0].Ref, 1);
        EXPECT_EQ(w->objects[1]->Faces[0].Tag, 0);
        EXPECT_EQ(w->objects[1]->Faces[0].nT2, 8);
        EXPECT_EQ(w->objects[1]->Env, 4);
        // The record's visibility depth is read, then cleared by the load's
        // settings stage.
        EXPECT_EQ(w->objects[1]->Layer, 0);
    }
    {
        // Packed: a 64-character name, a flat object, and the under-water
        // mark on the drawing copy of the same index.
        WOXHeader h = WorldHeader(3, 3, 2);
        h.precalcVersion = 2;
        Bytes pre;
        pre.i16(1).i16(3).i16(1).zeros(24).zeros(24);
        for (int v = 0; v < 3; v++) pre.i16(0).i16(0).i16(0).zeros(16);
        pre.i16(0).i16(1).i16(2).zeros(3).zeros(3).zeros(3);  // lightmap 0
        Bytes b;
        b.raw(&h, sizeof(h));
        Leading(b).i32(1).block(pre);
        b.i32(1);
        Bytes rec;
        // The length is 1 + 54 + 10 = 65, one more than the name field holds. The stored part
        // therefore ends in UNDERWATE, without the final R, and has no terminating zero. The
        // loader has to supply the terminator itself.
        std::string name = "x" + std::string(54, 'a') + "UNDERWATER";  // 65 characters
        rec.raw(name.data(), 64).i16(3).i16(1).zeros(24).u8(0).zeros(96).i16(0).i16(1).i16(0);
        // The box runs from (0,2,0) to (4,2,1), so y has no extent.
        rec.f32(0).f32(2).f32(0).f32(4).f32(2).f32(1);
        // The y codes 65535, 0 and 0 differ on purpose. On a flat axis the range is zero, so
        // whichever code is stored, the decoded y is 2.
        const uint16_t q[3][3] = {{0, 65535, 0}, {65535, 0, 0}, {0, 0, 65535}};
        for (auto &p : q) rec.i16((int16_t)p[0]).i16((int16_t)p[1]).i16((int16_t)p[2]).zeros(8);
        rec.i16(0).i16(1).i16(2).i16(3).u8(1).u8(0).i16(0);
        b.block(rec);
        auto w = OwnedScene();
        ASSERT_EQ(LoadImage(w.get(), b), 1) << WOXFileMessage;
        const CObject3D *o = w->objects[0];
        EXPECT_EQ(std::string(o->Name), name.substr(0, 64));
        EXPECT_EQ(strlen(o->Name), 64u);
        for (int v = 0; v < 3; v++) EXPECT_EQ(o->Vertices[v].Stok.y, 2.0f);
        // The name held UNDERWATER only past byte 64: no mark.
        EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].nL, 0);
    }
}

// The same name and the same stored lightmap number 0 go through both layouts. Only the packed one
// may turn the marker in the name into a changed lightmap number.
TEST(SceneBlocks, UnderwaterMarksOnlyPackedRecords) {
    for (int packing : {3, 0}) {
        SCOPED_TRACE(packing);
        WOXHeader h = WorldHeader(3, packing, 2);
        h.precalcVersion = 2;
        Bytes pre;
        if (packing) {
            pre.i16(3).i16(1).zeros(24).zeros(24);
            for (int v = 0; v < 3; v++) pre.i16(0).i16(0).i16(0).zeros(16);
            pre.i16(0).i16(1).i16(2).zeros(9);
        } else {
            pre.i32(3).i32(1).zeros(24);
            for (int v = 0; v < 3; v++) pre.f32((float)v).f32((float)(v == 2)).f32(0).zeros(16);
            pre.i32(0).i32(1).i32(2).i32(0).i32(0).i32(0).zeros(4).i32(0);
        }
        Bytes b;
        b.raw(&h, sizeof(h));
        // World version 3 puts the counts outside the compressed data: a bare 32-bit 1 comes
        // before the pre-calculation block and another before the object block.
        Leading(b).i32(1).block(pre).i32(1);
        Bytes rec;
        if (packing) {
            // The marker stands in the middle of the name, so a test for a prefix or a suffix
            // would not find it.
            char n[64] = "the UNDERWATER floor";
            rec.raw(n, 64).i16(3).i16(1).zeros(24).u8(0).zeros(96).i16(0).i16(1).i16(0);
            rec.f32(0).f32(0).f32(0).f32(1).f32(1).f32(1);
            const uint16_t q[3][3] = {{0, 0, 0}, {65535, 0, 0}, {0, 65535, 0}};
            for (auto &p : q) rec.i16((int16_t)p[0]).i16((int16_t)p[1]).i16((int16_t)p[2]).zeros(8);
            rec.i16(0).i16(1).i16(2).i16(0).u8(0).u8(0).i16(0);
        } else {
            PlainWorld(rec, "the UNDERWATER floor", 0, 0);
        }
        b.block(rec);
        auto w = OwnedScene();
        ASSERT_EQ(LoadImage(w.get(), b), 1) << WOXFileMessage;
        // The mark is visible on the drawing mesh with the same index as the world object: its
        // lightmap number goes from the stored 0 to 1. This ties the two blocks together by index.
        EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].nL, packing ? 1 : 0);
    }
}

// Each row builds one image with a single damaged value, and a shared loop loads it. A refusal
// must name its cause in the message and leave both object counts at zero.
TEST(SceneBlocks, DamagedObjectBlocksAreRefused) {
    struct Row {
        const char *what;
        Bytes (*make)(WOXHeader &h);
        const char *message;
    } rows[] = {
        {"face index past the vertices",
         [](WOXHeader &h) {
             h = WorldHeader(2, 0, 2);
             Bytes rec, b;
             rec.i32(1);
             // Index 3 is the first one outside a triangle of three vertices, so this catches a
             // comparison that is off by one.
             PlainWorld(rec, "bad", 0, 0, 3);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "world-object block"},
        {"count above the table",
         [](WOXHeader &h) {
             h = WorldHeader(3, 0, 2);
             Bytes b;
             b.raw(&h, sizeof(h));
             // The file ends right after the count. The message has to come from the count itself,
             // since there is no object to read.
             Leading(b).i32(8193);
             return b;
         },
         "8193 objects"},
        {"vertex count beyond the block",
         [](WOXHeader &h) {
             h = WorldHeader(2, 0, 2);
             Bytes rec, b;
             char n[128] = "big";
             // A million vertices are declared with only 200 bytes behind them. The count has to
             // be compared with what the block still holds before anything is read or sized by it.
             rec.i32(1).raw(n, 128).i32(1000000).i32(1).zeros(200);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "beyond its bytes"},
        {"placement slot 5",
         [](WOXHeader &h) {
             h = Header();
             h.addedVersion = 1;
             h.compression = 2;
             h.propertyTexts = 1;
             Bytes rec, b;
             char n[128] = "added";
             // The zero byte is an empty property text, present because propertyTexts is set.
             // After it come one placement, slot number 5 plus 36 bytes, and the end mark -1.
             // Dropping the text switch would make the slot number be read from the wrong byte.
             rec.i32(1).raw(n, 128).i32(0).i32(0).zeros(24).i32(0).i32(0).u8(0).i32(5).zeros(36).i32(-1);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "placement slot 5"},
        {"keys above 256",
         [](WOXHeader &h) {
             h = Header();
             h.addedVersion = 1;
             h.compression = 2;
             Bytes rec, b;
             char n[128] = "added";
             // The 300 stands where a record keeps its number of keys. Nothing follows it, so the
             // limit of 256 must be applied before any key is read.
             rec.i32(1).raw(n, 128).i32(0).i32(0).zeros(24).i32(0).i32(300);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "300 keys"},
        {"vegetation beyond 8192 plants",
         [](WOXHeader &h) {
             h = Header();
             h.vegetalForm = 3;
             Bytes rec, b;
             rec.i32(9000);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "at most 8192"},
        {"vegetation entries beyond the block",
         [](WOXHeader &h) {
             h = Header();
             h.vegetalForm = 2;
             Bytes rec, b;
             // Two entries are announced, but 96 bytes do not hold them. The loader has to measure
             // the entries against the block, as it does for vertices.
             rec.i32(2).zeros(96);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "beyond its bytes"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The header starts without values, and each builder assigns it as a whole before changing
        // single fields. A new row must do the same.
        WOXHeader h;
        const Bytes b = r.make(h);
        auto w = OwnedScene();
        EXPECT_TRUE(Refused(LoadImage(w.get(), b)));
        EXPECT_NE(strstr(WOXFileMessage, r.message), nullptr) << WOXFileMessage;
        // The refused load must not leave a half-read object counted, because other code loops up
        // to these counts.
        EXPECT_EQ(w->nbObjects, 0);
        EXPECT_EQ(w->nbAddedObjects, 0);
    }
}

// Two added objects in one block show how the header switches change a record. The second half
// then varies the version and the tag-table code with no objects at all.
TEST(SceneBlocks, AddedObjectRecordCases) {
    // Plain single block, secondary-status switch set, environment switch
    // 2, property texts: object 0 has two keys, env mapping 0 and 1,100
    // slot-2 placements (a list runs to its end mark, the last entry of a
    // slot stays); object 1 has env mapping 1 (its faces carry a second
    // texture) and an empty text.
    WOXHeader h = Header();
    // The next switches alter the byte layout. The secondary status adds a number after the name,
    // the environment switch a byte after the key count, and the text switch a zero-terminated
    // string. The tag code adds a table behind the block.
    h.addedVersion = 1;
    h.compression = 2;
    h.secondaryStatus = 1;
    h.envTexture = 2;
    h.propertyTexts = 1;
    h.tagTableSize = 2;
    Bytes rec;
    rec.i32(2);
    char n[128] = "morph";
    // In order, the values after the name end up as Attribut 5, three vertices, one face, Env 4,
    // two keys and environment mapping 0.
    rec.raw(n, 128).i32(5).i32(3).i32(1).zeros(24).i32(4).i32(2).u8(0);
    // The text has 16 characters, and the 17th byte is its terminator, which the reader needs to
    // find the end.
    rec.raw("INIT:LIGHT 1 1 1", 17);
    // These 1,099 zero placements and the one after them all name slot 2. An entry is a slot
    // number and nine floats, 40 bytes.
    for (int k = 0; k < 1099; k++) rec.i32(2).zeros(36);
    rec.i32(2);
    // The last placement holds 0 to 8, so finding 8 at index 8 later proves that it replaced the
    // zero entries before it.
    for (int k = 0; k < 9; k++) rec.f32((float)k);
    rec.i32(-1);
    // An object with keys stores these two floats per vertex once, ahead of the positions. The
    // second object has no keys and keeps them beside each position instead.
    for (int v = 0; v < 3; v++) rec.f32(0.5f).f32(0.25f);
    // The x value is 10 * key + vertex, so vertex 1 reads 1 in key 0 and 11 in key 1. A mix-up of
    // keys or vertices would show at once.
    for (int k = 0; k < 2; k++)
        for (int v = 0; v < 3; v++) rec.f32((float)(10 * k + v)).f32((float)(v == 2)).f32(0);
    rec.i32(0).i32(1).i32(2).i32(6).u8(3);
    char n2[128] = "env";
    // The environment byte is stored as 9, yet EnvMapping is expected to be 1. The next zero is an
    // empty text, and -1 closes a placement list with no entries.
    rec.raw(n2, 128).i32(2).i32(3).i32(1).zeros(24).i32(1).i32(0).u8(9).u8(0).i32(-1);
    for (int v = 0; v < 3; v++) rec.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
    // Because environment mapping is on, the face carries a second texture number. 65536 + 11 is
    // cut to 16 bits and leaves 11.
    rec.i32(0).i32(1).i32(2).i32(7).i32(65536 + 11).u8(1);
    Bytes b;
    b.raw(&h, sizeof(h));
    Leading(b).block(rec);
    // Tag code 2 stands for a table of 2048 bytes. The later rows use 1024 bytes for code 1 and
    // 8192 for code 3.
    std::vector<uint8_t> tags(2048, 0);
    tags[1] = 42;
    b.raw(tags.data(), tags.size());
    auto w = OwnedScene();
    ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_EQ(w->nbAddedObjects, 2);
    const CObject3D *a = w->addedObjects[0], *e = w->addedObjects[1];
    EXPECT_EQ(a->Attribut, 5);
    EXPECT_EQ(a->Env, 4);
    EXPECT_EQ(a->nKeys, 2);
    EXPECT_EQ(a->Vertices[1].Stok.x, 1.0f);          // key 0's positions
    EXPECT_EQ(a->VerticesKeys[1][1].Stok.x, 11.0f);  // key 1 keeps its own
    EXPECT_EQ(a->Faces[0].nT2, 0);                   // env mapping 0: none stored
    EXPECT_EQ(a->Faces[0].Ref, 3);                   // the ref byte still is
    EXPECT_STREQ(a->Text, "INIT:LIGHT 1 1 1");
    ASSERT_NE(w->AddedPlacements[0][2], nullptr);
    EXPECT_EQ(((float *)w->AddedPlacements[0][2])[8], 8.0f);  // the last entry
    EXPECT_EQ(w->AddedPlacements[0][0], nullptr);
    EXPECT_EQ(e->Attribut, 2);
    EXPECT_EQ(e->EnvMapping, 1);
    EXPECT_EQ(e->Faces[0].nT2, 11);
    ASSERT_NE(e->Text, nullptr);  // compressed forms keep an empty text
    EXPECT_EQ(e->Text[0], 0);
    EXPECT_EQ(w->AddedTag[1], 42);
    // The stored text asks for a light, and running it would set the attenuation to 0.5. The value
    // -1 shows that this load kept the text without carrying it out.
    EXPECT_EQ(a->Light[0].attenuation, -1.0f);

    // An added-object version of 0 or less reads no block; a tag-table
    // size code other than 1, 2 and 3 reads no table (a raw block of no
    // objects here, then the table of its code).
    struct {
        int version, code;
        int tagBytes;  // of the table after the block
    } rows[] = {{0, 0, 0}, {-1, 3, 0}, {1, 4, 0}, {1, 0, 0}, {1, 1, 1024}, {1, 3, 8192}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.version * 10 + r.code);
        WOXHeader h2 = Header();
        h2.addedVersion = r.version;
        h2.tagTableSize = (uint8_t)r.code;
        Bytes b2;
        b2.raw(&h2, sizeof(h2));
        Leading(b2);
        if (r.version > 0) b2.i32(0);
        for (int k = 0; k < r.tagBytes; k++) b2.u8(7);
        auto w2 = OwnedScene();
        // The slot starts at 9 while a stored table consists of sevens. A 7 afterwards therefore
        // proves that the table was read, and any other value that it was not.
        w2->AddedTag[3] = 9;
        ASSERT_EQ(LoadImage(w2.get(), b2), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(w2->nbAddedObjects, 0);
        if (r.tagBytes) EXPECT_EQ(w2->AddedTag[3], 7);
        else EXPECT_NE(w2->AddedTag[3], 7);
    }
}

// ---------------------------------------------------------------------------
// Miscellaneous group and vegetation.

namespace {

// A scene file holding one plain world object (a triangle of three vertices)
// followed by the given miscellaneous bytes.
Bytes WithTriangle(WOXHeader h, const Bytes &misc) {
    // The header is a copy, so the caller's stays as it was. A caller that leaves the world
    // version at 0 gets version 3, and compression is always set to 2.
    h.worldVersion = h.worldVersion ? h.worldVersion : 3;
    h.compression = 2;
    Bytes b, rec;
    b.raw(&h, sizeof(h));
    Leading(b);
    // Up to version 2 the object count is the first number inside the block; from version 3 it
    // stands before the block. The miscellaneous bytes follow unwrapped, so the caller must block
    // them itself where the version needs it.
    if (h.worldVersion <= 2) {
        rec.i32(1);
        PlainWorld(rec, "tri", 0, 0);
        b.block(rec);
    } else {
        PlainWorld(rec, "tri", 0, 0);
        b.i32(1).block(rec);
    }
    return b.raw(misc.b.data(), misc.b.size());
}

}  // namespace

// One file per light version is loaded twice, first as a main scene that fills the light slots of
// Render and then as a secondary scene that must leave them empty. A count of 65 then separates
// the two kinds: the main scene refuses it, the secondary one reads past it.
TEST(SceneBlocks, SceneLightVersions) {
    C3DAPIBASE *api = &Render;  // its light slots only: no context needed
    // A secondary scene reads past the light entries and keeps none.
    auto secondaryKeepsNone = [api](Bytes &image) {
        // Render is shared, and the main load just before left two lights counted in it. Without
        // this reset the final check could not tell old lights from new ones.
        api->nLights = 0;
        auto s = OwnedScene();
        s->API = api;
        ASSERT_EQ(LoadImage(s.get(), image, WOX_LOAD_SECONDARY), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(s->nLights, 0);
        EXPECT_EQ(api->nLights, 0);
        s->API = nullptr;
    };
    for (int version = 1; version <= 4; version++) {
        SCOPED_TRACE(version);
        WOXHeader h = Header();
        h.miscVersion = version;
        Bytes b;
        b.raw(&h, sizeof(h));
        Leading(b).i32(2);
        for (int i = 0; i < 2; i++) {
            // These are the position, the colour, the attenuation 0.75 and the range 30. Versions
            // 1 and 2 stop here at 32 bytes a light, version 3 adds a shadow number for 36, and
            // version 4 adds the falloff for 40.
            b.f32(1.0f + i).f32(2).f32(3).f32(0.5f).f32(0.25f).f32(1).f32(0.75f).f32(30);
            if (version >= 3) b.i32(i);
            if (version >= 4) b.f32(0.3f);
        }
        auto w = OwnedScene();
        w->API = api;
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(w->nLights, 2);
        EXPECT_EQ(api->nLights, 2);
        const CLightSlot &l = api->lights[1];
        EXPECT_EQ(l.position.x, 2.0f);
        EXPECT_EQ(l.colour.y, 0.25f);
        EXPECT_EQ(l.attenuation, 0.75f);
        // Version 1 files hold a range as well, 30 in this image, but the loader puts 12 in its
        // place. From version 2 on the stored range counts.
        EXPECT_EQ(l.range, version == 1 ? 12.0f : 30.0f);
        EXPECT_EQ(l.shadow, version >= 3 ? 1 : 1);
        // Light 0 is stored with shadow number 0. Before version 3 no such number exists and the
        // shadow is on by default.
        EXPECT_EQ(api->lights[0].shadow, version >= 3 ? 0 : 1);
        EXPECT_EQ(l.enabled, 0);
        EXPECT_FLOAT_EQ(w->SoftShadowFalloff[1], version == 4 ? 0.3f : 0.042f);

        // The scene is cut off from the shared Render object before it is destroyed.
        w->API = nullptr;
        secondaryKeepsNone(b);
    }
    WOXHeader h = Header();
    h.miscVersion = 4;
    Bytes b;
    b.raw(&h, sizeof(h));
    Leading(b).i32(65);
    auto w = OwnedScene();
    EXPECT_TRUE(Refused(LoadImage(w.get(), b)));
    EXPECT_NE(strstr(WOXFileMessage, "at most 64"), nullptr) << WOXFileMessage;
    // A secondary scene keeps no light, so it reads past any number of them.
    Bytes many;
    many.raw(&h, sizeof(h));
    Leading(many).i32(65);
    // A version 4 light is ten 4-byte values, so 65 lights need 650. If the secondary scene
    // skipped a different size per light, it would no longer end where the file does.
    for (int i = 0; i < 65 * 10; i++) many.f32(1.0f);
    secondaryKeepsNone(many);
}

// One triangle gets three morph keys and skin weights, in the layout of both world versions. The
// later parts cover wrong counts, the other skeleton forms and a stream for an object that does
// not exist.
TEST(SceneBlocks, MorphKeysAndSkinData) {
    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        WOXHeader h = Header();
        h.worldVersion = version;
        h.morphKeys = 1;
        h.skeletonForm = 1;
        // Three keys of the triangle: each a different shape.
        Bytes keys, skin;
        keys.i32(3).i32(3);
        for (int k = 0; k < 3; k++)
            for (int v = 0; v < 3; v++) keys.f32((float)(v == 1) * (k + 1)).f32((float)(v == 2)).f32(k == 2 ? (float)v : 0.0f);
        skin.i32(3);
        // Each vertex has four node numbers and four weights, 32 bytes in all. For vertex v, form
        // 1 turns 8, 4v, 1 and 255 into 2, v, 0 and 63, since the division drops the remainder.
        for (int v = 0; v < 3; v++) skin.i32(8).i32(4 * v).i32(1).i32(255).f32(0.5f).f32(0.25f).f32(0.25f).f32(0);
        Bytes misc;
        // Up to version 2 the object numbers and the end mark -1 lie inside one block for each
        // kind of data. From version 3 they are plain numbers in the file, and each object has a
        // block of its own.
        if (version <= 2) {
            Bytes all;
            all.i32(0).raw(keys.b.data(), keys.b.size()).i32(-1);
            misc.block(all);
            Bytes all2;
            all2.i32(0).raw(skin.b.data(), skin.b.size()).i32(-1);
            misc.block(all2);
        } else {
            misc.i32(0).block(keys).i32(-1);
            misc.i32(0).block(skin).i32(-1);
        }
        auto w = OwnedScene();
        ASSERT_EQ(LoadImage(w.get(), WithTriangle(h, misc)), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        const CObject3D *o = w->objects[0];
        ASSERT_EQ(o->nKeys, 3);
        EXPECT_EQ(o->Vertices[1].Stok.x, 1.0f);  // key 0's positions
        EXPECT_EQ(o->VerticesKeys[2][1].Stok.x, 3.0f);
        // Each key's normals come from its own positions: keys 0 and 1 lie
        // in z = 0, key 2 is tilted.
        EXPECT_NEAR(std::fabs(o->VerticesKeys[0][0].Norm.z), 1.0f, 1e-5f);
        // In key 2 the points are (0,0,0), (3,0,1) and (0,1,2). The cross product of the two edges
        // from the first point is (-1,-6,3) with length 6.78, so the normal has z of about 0.44.
        // Normals copied from key 0 would give 1.
        EXPECT_LT(std::fabs(o->VerticesKeys[2][0].Norm.z), 0.99f);
        EXPECT_NEAR(std::fabs(o->Vertices[0].Norm.z), 1.0f, 1e-5f);
        // Form 1 node numbers are divided by 4.
        EXPECT_EQ(o->Vertices[0].Bones[0], 2);
        EXPECT_EQ(o->Vertices[2].Bones[1], 2);
        EXPECT_EQ(o->Vertices[1].Bones[3], 63);
        EXPECT_EQ(o->Vertices[1].Weights[1], 0.25f);
    }
    // A stored vertex count that is not the object's, a key count above
    // 256, a stream naming no world object.
    struct Row {
        int keysV, keys, object;
        const char *message;
    } rows[] = {{4, 1, 0, "4 vertices"}, {3, 300, 0, "300 keys"}};
    for (const Row &r : rows) {
        WOXHeader h = Header();
        h.morphKeys = 1;
        Bytes keys, misc;
        // The 36 zero bytes are one key of three positions, enough for neither row. The refusal
        // has to come from the two counts, as the expected messages show.
        keys.i32(r.keysV).i32(r.keys).zeros(12 * 3);
        misc.i32(r.object).block(keys).i32(-1);
        auto w = OwnedScene();
        EXPECT_TRUE(Refused(LoadImage(w.get(), WithTriangle(h, misc))));
        EXPECT_NE(strstr(WOXFileMessage, r.message), nullptr) << WOXFileMessage;
    }
    // Any form but 0 has the same layout; only form 1 divides the node
    // numbers by 4.
    for (int form : {2, 3, 255}) {
        SCOPED_TRACE(form);
        WOXHeader hf = Header();
        hf.skeletonForm = form;
        Bytes stored, m;
        stored.i32(3);
        // The same stored numbers as in form 1 are used again, so the 8 that came out as 2 there
        // must stay 8 here.
        for (int v = 0; v < 3; v++) stored.i32(8).i32(4 * v).i32(1).i32(255).f32(0.5f).f32(0.25f).f32(0.25f).f32(0);
        m.i32(0).block(stored).i32(-1);
        auto wf = OwnedScene();
        ASSERT_EQ(LoadImage(wf.get(), WithTriangle(hf, m)), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(wf->objects[0]->Vertices[0].Bones[0], 8);
        EXPECT_EQ(wf->objects[0]->Vertices[2].Bones[1], 8);
        EXPECT_EQ(wf->objects[0]->Vertices[1].Weights[1], 0.25f);
    }
    WOXHeader h = Header();
    h.skeletonForm = 2;
    Bytes skin, misc;
    skin.i32(3).zeros(96);
    // The skin data itself has the right size for a triangle, 3 * 32 = 96 bytes. Only the object
    // number 5 is wrong, as the file holds object 0 alone.
    misc.i32(5).block(skin).i32(-1);
    auto w = OwnedScene();
    EXPECT_TRUE(Refused(LoadImage(w.get(), WithTriangle(h, misc))));
    EXPECT_NE(strstr(WOXFileMessage, "object 5"), nullptr) << WOXFileMessage;
}

// Node tables come first, with good and damaged links, then skeleton trees. Both are streams of
// object numbers that end with -1, and both are attached to the single triangle object.
TEST(SceneBlocks, AttachedNodesAndTrees) {
    WOXHeader h = Header();
    h.nodeTable = 1;
    Bytes misc;
    misc.i32(0).i16(3).i16(0);
    // A node is a pivot, a number of links and that many node numbers. Node 0 names nodes 1 and 2
    // before they have been read, so a link may point forward in the table.
    misc.f32(1).f32(2).f32(3).i32(2).i32(1).i32(2);
    misc.f32(4).f32(5).f32(6).i32(0);
    misc.f32(7).f32(8).f32(9).i32(1).i32(0);
    misc.i32(-1);
    auto w = OwnedScene();
    ASSERT_EQ(LoadImage(w.get(), WithTriangle(h, misc)), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_EQ(w->WorldObjectKeyCount[0], 3);
    CNode *n0 = w->NodeBuffers[0][0];
    ASSERT_NE(n0, nullptr);
    EXPECT_EQ(n0->Pivot.y, 2.0f);
    EXPECT_EQ(n0->nChildren, 2);
    EXPECT_EQ(n0->Children[1], w->NodeBuffers[0][2]);
    // Node 2 links back to node 0, which links to node 2. The table may hold loops, so code that
    // walks the children must not assume that it ends.
    EXPECT_EQ(w->NodeBuffers[0][2]->Children[0], n0);
    // A link count above the node count: every number is read, a node named
    // twice is added once.
    {
        Bytes m;
        m.i32(0).i16(3).i16(0);
        // Five links are stored as 1, 2, 1, 2, 1, of which two are different. The count of
        // children must end at 2.
        m.f32(1).f32(2).f32(3).i32(5).i32(1).i32(2).i32(1).i32(2).i32(1);
        m.f32(4).f32(5).f32(6).i32(0);
        m.f32(7).f32(8).f32(9).i32(0);
        m.i32(-1);
        auto w5 = OwnedScene();
        ASSERT_EQ(LoadImage(w5.get(), WithTriangle(h, m)), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(w5->NodeBuffers[0][0]->nChildren, 2);
        // This is the first value after the five links. It is right only if the reader consumed
        // the repeated numbers as well.
        EXPECT_EQ(w5->NodeBuffers[0][1]->Pivot.x, 4.0f);
    }

    struct Row {
        Bytes misc;
        const char *message;
    };
    std::vector<Row> rows;
    {
        Row r{{}, "129 nodes"};
        r.misc.i32(0).i16(129).i16(0);
        rows.push_back(r);
    }
    {
        Row r{{}, "link to node 3"};
        // With two nodes the valid numbers are 0 and 1. Only the first node is written, since its
        // link to 3 must already stop the load.
        r.misc.i32(0).i16(2).i16(0).zeros(12).i32(1).i32(3);
        rows.push_back(r);
    }
    {
        Row r{{}, "object 7"};
        r.misc.i32(7).i16(1).i16(0);
        rows.push_back(r);
    }
    for (Row &r : rows) {
        auto w2 = OwnedScene();
        EXPECT_TRUE(Refused(LoadImage(w2.get(), WithTriangle(h, r.misc))));
        EXPECT_NE(strstr(WOXFileMessage, r.message), nullptr) << WOXFileMessage;
    }

    // Skeleton trees of version 6 through the tree's own stored block.
    CTree t;
    // The tree bytes come from the tree's own Save through a temporary file. The test therefore
    // follows the writer's format without repeating it here.
    t.Biped();
    const std::string p = TempPath("tree.bin");
    FILE *f = fopen(p.c_str(), "wb");
    t.Save(f);
    fclose(f);
    const std::vector<uint8_t> tree = ReadFile(p);
    WOXHeader h6 = Header();
    h6.skeletonVersion = 6;
    Bytes m6;
    // Before the tree stand the object number 0 and two values, 128 and 12, which the checks find
    // in SkeletonFactor and SkinTexture.
    m6.i32(0).i32(128).i32(12).raw(tree.data(), tree.size()).i32(-1);
    auto w6 = OwnedScene();
    ASSERT_EQ(LoadImage(w6.get(), WithTriangle(h6, m6)), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(w6->skeletons[0], nullptr);
    int bones = 0;
    // The count is added up through the pointer while the tree is walked, so the variable must
    // start at 0.
    w6->skeletons[0]->GetNbEntries(w6->skeletons[0]->Root, &bones);
    EXPECT_EQ(bones, SKELETON_DEFAULT_BONES);
    EXPECT_EQ(w6->objects[0]->SkeletonFactor, 128);
    EXPECT_EQ(w6->objects[0]->SkinTexture, 12);
    // A tree without bones, as the writer stores it, is the object's tree.
    {
        CTree empty;
        const std::string q = TempPath("tree_empty.bin");
        FILE *g = fopen(q.c_str(), "wb");
        empty.Save(g);
        fclose(g);
        const std::vector<uint8_t> none = ReadFile(q);
        Bytes m0;
        m0.i32(0).i32(128).i32(12).raw(none.data(), none.size()).i32(-1);
        auto w0 = OwnedScene();
        ASSERT_EQ(LoadImage(w0.get(), WithTriangle(h6, m0)), 0) << WOXFileMessage;
        ASSERT_NE(w0->skeletons[0], nullptr);
        // A tree without bones differs from no tree: the slot and the object's pointer are set,
        // and only the root is null.
        EXPECT_EQ(w0->skeletons[0]->Root, nullptr);
        EXPECT_EQ(w0->objects[0]->Skeleton, w0->skeletons[0]);
    }
    // A tree the tree reader refuses refuses the scene.
    Bytes refused;
    std::vector<uint8_t> broken = tree;
    broken[0] = 200;  // bone count above 128
    refused.i32(0).i32(0).i32(0).raw(broken.data(), broken.size()).i32(-1);
    auto w8 = OwnedScene();
    EXPECT_TRUE(Refused(LoadImage(w8.get(), WithTriangle(h6, refused))));
    Bytes bad;
    // The tree itself is good, but it is meant for object 3 and the scene has only object 0.
    bad.i32(3).i32(0).i32(0).raw(tree.data(), tree.size()).i32(-1);
    auto w7 = OwnedScene();
    EXPECT_TRUE(Refused(LoadImage(w7.get(), WithTriangle(h6, bad))));
    EXPECT_NE(strstr(WOXFileMessage, "skeleton trees"), nullptr) << WOXFileMessage;
}

// Two plants stored in the oldest form are loaded, saved and loaded again. The second save must
// give the same bytes as the first, which shows that the conversion to form 3 loses nothing more
// once it is done.
TEST(SceneBlocks, VegetationRecordsKeptAndWrittenBack) {
    // Version 1: word 10 becomes word 0, words 11 to 17 zero, flags 0; the
    // save writes version 3 with those values.
    WOXHeader h = Header();
    h.vegetalForm = 1;
    Bytes rec;
    rec.i32(2);
    for (int i = 0; i < 2; i++) {
        rec.i32(4 + i);
        for (int k = 1; k <= 9; k++) rec.f32(0.5f * k + i);
        // The entry jumps from word 9 to word 18, because version 1 has no words 10 to 17. That
        // leaves 23 values, 92 bytes, for each plant.
        for (int k = 18; k <= 27; k++) rec.i32(k + 100 * i);
        rec.f32(10).f32(20).f32(30.0f + i);
    }
    Bytes b;
    b.raw(&h, sizeof(h));
    Leading(b).block(rec);
    auto w = OwnedScene();
    ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_EQ(w->nVegetals, 2);
    const VegetalRecord *r1 = (const VegetalRecord *)w->VegetalRecords[1];
    EXPECT_EQ(r1->words[0], 5);
    EXPECT_EQ(r1->words[10], 5);
    // For plant 1 the float in word 9 is 0.5 * 9 + 1 = 5.5, and its word 27 is 27 + 100 = 127.
    // Both would change if the gap were filled at the wrong place.
    EXPECT_EQ(((const float *)r1->words)[9], 5.5f);
    for (int k = 11; k <= 17; k++) EXPECT_EQ(r1->words[k], 0);
    EXPECT_EQ(r1->words[27], 127);
    EXPECT_EQ(r1->position[2], 31.0f);
    EXPECT_EQ(r1->leavesOnly, 0);
    // Every entry grows its pair, however many segments its branching asks
    // for (the generator stops at its own bound).
    EXPECT_NE(w->Vegetals[1][0], nullptr);
    EXPECT_NE(w->Vegetals[1][1], nullptr);

    const std::string p = TempPath("plants.wox");
    ASSERT_EQ(w->Save((char *)p.c_str(), false, 0, false, 0), 1) << WOXFileMessage;
    // Saving also updates the header of the scene in memory, so it then describes the new form and
    // not the one that was loaded.
    EXPECT_EQ(w->Header.vegetalForm, 3);
    auto w2 = OwnedScene();
    ASSERT_EQ(w2->Load((char *)p.c_str(), 0), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_EQ(w2->nVegetals, 2);
    EXPECT_EQ(memcmp(w2->VegetalRecords[1], w->VegetalRecords[1], sizeof(VegetalRecord)), 0);
    const std::string p2 = TempPath("plants2.wox");
    ASSERT_EQ(w2->Save((char *)p2.c_str(), false, 0, false, 0), 1);
    EXPECT_EQ(ReadFile(p), ReadFile(p2));
}

// ---------------------------------------------------------------------------
// Property texts.

TEST(SceneBlocks, PropertyTextExampleLines) {
    // Each row is a text and a check that runs on the same object after the text has been carried
    // out. Rows share that object, so whatever a check relies on must be reset in the loop or set
    // by the run itself.
    struct Row {
        const char *text;
        void (*check)(const CObject3D *o);
    } rows[] = {
        {"INIT:LIGHT 1 0.5 0.5 RANGE 20",
         [](const CObject3D *o) {
             EXPECT_EQ(o->Light[0].position.x, 0.0f);
             EXPECT_EQ(o->Light[0].color.r, 1.0f);
             EXPECT_EQ(o->Light[0].color.g, 0.5f);
             EXPECT_EQ(o->Light[0].attenuation, 0.5f);
             EXPECT_EQ(o->Light[0].range, 20.0f);
             EXPECT_FLOAT_EQ(o->Light[0].falloff, 0.042f);
             EXPECT_EQ(o->Light[0].detail, 1);
             // An attenuation of -1 marks a light slot that is not in use.
             EXPECT_EQ(o->Light[1].attenuation, -1.0f);
         }},
        {"INIT:LIGHT 1 1 1\nINIT:LIGHT 0 1 0 ATT 0.3\nINIT:LIGHT 0 0 1",
         [](const CObject3D *o) {
             EXPECT_EQ(o->Light[0].attenuation, 0.5f);
             EXPECT_EQ(o->Light[1].attenuation, 0.3f);
             EXPECT_EQ(o->Light[1].color.g, 1.0f);
             EXPECT_EQ(o->Light[1].color.b, 0.0f);  // the third line is ignored
         }},
        {"INIT:NO SHADOW",
         [](const CObject3D *o) {
             EXPECT_EQ(o->Light[0].shadows, 0);
             // The shadow flag alone creates no light, so the slot stays unused.
             EXPECT_EQ(o->Light[0].attenuation, -1.0f);
         }},
        // On the line of the second light too: the flag is the object's.
        {"INIT:LIGHT 1 1 1\nINIT:LIGHT 0 1 0 NO SHADOW",
         [](const CObject3D *o) {
             EXPECT_EQ(o->Light[0].shadows, 0);
             EXPECT_EQ(o->Light[0].attenuation, 0.5f);
             EXPECT_EQ(o->Light[1].attenuation, 0.5f);
         }},
        {"INIT:SPOTMAP CENTER 1 1 1 NT 5",
         [](const CObject3D *o) {
             EXPECT_EQ(o->SpotMap[0], 1);
             EXPECT_EQ(o->Light[0].color.b, 1.0f);
             EXPECT_EQ(o->Light[0].kind, 666);
             EXPECT_EQ(o->Light[0].position.y, 0.5f);  // the centre of the vertices
         }},
        {"INIT:LIGHT RANGE 30 COORD(1 2 3) 0.2 0.2 0.2",
         [](const CObject3D *o) {
             EXPECT_EQ(o->Light[0].position.y, 2.0f);
             EXPECT_EQ(o->Light[0].position.z, 3.0f);
             EXPECT_FLOAT_EQ(o->Light[0].color.r, 0.2f);
             // RANGE stands before the colour here and its 30 is not taken; the range stays at 12.
             // In the rows where RANGE follows the colour, its number is used.
             EXPECT_EQ(o->Light[0].range, 12.0f);
         }},
        {"INIT:SPOTLIGHT BOTTOM 1 1 1 ATT 0.8",
         [](const CObject3D *o) {
             // The largest vertex y is 1 and the light sits 0.4 beyond it. TOP in a later row
             // gives -0.4, which is 0.4 beyond the smallest y, so y grows downwards.
             EXPECT_FLOAT_EQ(o->Light[0].position.y, 1.4f);
             EXPECT_EQ(o->Light[0].position.x, 0.0f);
             EXPECT_EQ(o->Light[0].kind, -1);
             EXPECT_FLOAT_EQ(o->Light[0].attenuation, 0.8f);
         }},
        {"INIT:LIGHT 1 1 1 RANGE -5", [](const CObject3D *o) { EXPECT_EQ(o->Light[0].range, 5.0f); }},
        {"INIT:LIGHT 1 1 1 PENUMBRA1 PENUMBRA3", [](const CObject3D *o) { EXPECT_FLOAT_EQ(o->Light[0].falloff, 0.55f); }},
        {"INIT:LIGHT PENUMBRA3 1 1 1",
         [](const CObject3D *o) {
             // The colour is read from the first digit after the keyword, and that is the 3 at the
             // end of PENUMBRA3. The colour becomes 3, 1, 1 and the last number of the text is
             // left over.
             EXPECT_EQ(o->Light[0].color.r, 3.0f);
             EXPECT_EQ(o->Light[0].color.g, 1.0f);
         }},
        {"INIT:LIGHT TOP 1 1 1 SELFLIGHT LOWD",
         [](const CObject3D *o) {
             EXPECT_FLOAT_EQ(o->Light[0].position.y, -0.4f);
             EXPECT_EQ(o->Light[0].notSelf, 0);
             EXPECT_EQ(o->Light[0].detail, 2);
         }},
        {"IMPOSTORNAME:\"other\"", [](const CObject3D *o) { EXPECT_EQ(o->ImpostorIndex, 2); }},
        {"IMPOSTORNAME \"other\"", [](const CObject3D *o) { EXPECT_EQ(o->ImpostorIndex, 2); }},
        {"IMPOSTORNAME \"nobody\"", [](const CObject3D *o) { EXPECT_EQ(o->ImpostorIndex, -1); }},
        {"IMPOSTOR 3", [](const CObject3D *o) { EXPECT_EQ(o->ImpostorIndex, 3); }},
        {"IMPOSTOR:3", [](const CObject3D *o) { EXPECT_EQ(o->ImpostorIndex, 3); }},
        {"IMPOSTOR 5:x", [](const CObject3D *o) { EXPECT_EQ(o->ImpostorIndex, 5); }},
        {"",
         [](const CObject3D *o) {
             // An empty text is removed from the object, so afterwards the pointer is null and not
             // an empty string.
             EXPECT_EQ(o->Text, nullptr);
             EXPECT_EQ(o->ImpostorIndex, -1);
             EXPECT_EQ(o->Light[0].attenuation, -1.0f);
         }},
    };
    auto w = OwnedScene();
    for (int i = 0; i < 3; i++) {
        CObject3D *o = new CObject3D();
        o->Cube(1, 2, 1);  // y from -1 to 1
        // Objects 1 and 2 share a name. The impostor rows expect index 2, so among equal names the
        // last one is taken.
        naming(o->Name, i == 0 ? "lamp" : "other");
        w->addedObjects[i] = o;
    }
    // The vertices: y from 0 to 1 so that the centre is 0.5.
    for (int v = 0; v < w->addedObjects[0]->nVertices; v++) {
        CVertex &x = w->addedObjects[0]->Vertices[v];
        x.Stok.y = x.Stok.y > 0 ? 1.0f : 0.0f;
    }
    // The table was filled by hand, without a load, so the count has to be set before any text
    // runs.
    w->nbAddedObjects = 3;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        CObject3D *o = w->addedObjects[0];
        // The text is heap memory from strdup and is released with free. After a run that removed
        // the text the pointer is null, which free accepts.
        free(o->Text);
        o->Text = strdup(r.text);
        o->Light[0].shadows = 1;
        o->Light[0].attenuation = o->Light[1].attenuation = 7.0f;  // a run starts from -1
        FSM_Execute(w.get(), 0, 0);
        r.check(o);
    }
    FSM_Execute(w.get(), 9, 0);  // outside the table: nothing
    FSM_Execute(w.get(), -1, 0);
}

// The key-and-value readers: a key found anywhere, case-sensitive; a number
// read from the first decimal digit on, so a sign or a leading point is not
// part of it.
TEST(SceneBlocks, KeyAndValueReaders) {
    // The result is the offset just behind the key: in the second text the key starts at 2 and has
    // five letters, which gives 7. A miss or a null text gives -1, and an empty key matches at 0.
    struct KeyRow {
        const char *text, *key;
        int at;
    } keys[] = {{"RANGE 20", "RANGE", 5}, {"A RANGE 20", "RANGE", 7}, {"range 20", "RANGE", -1},
                {"RAN", "RANGE", -1},     {"", "", 0},               {"xx", "", 0}};
    for (const KeyRow &r : keys) EXPECT_EQ(str_icmp_match(r.text, r.key), r.at) << r.text << " / " << r.key;
    EXPECT_EQ(str_icmp_match(nullptr, "A"), -1);
    struct NumberRow {
        const char *text;
        int count;
        float f;
        int i;
    } numbers[] = {{"ATT 0.8", 1, 0.8f, 0}, {"RANGE -5", 1, 5.0f, 5}, {"x .25", 1, 25.0f, 25},
                   {"NT 12 3", 1, 12.0f, 12}, {"no digit", 0, -7.0f, -7}, {"", 0, -7.0f, -7}};
    for (const NumberRow &r : numbers) {
        SCOPED_TRACE(r.text);
        // Both results start at -7, so a text without a digit shows that the readers leave the
        // variable alone. The text x .25 gives 25 because reading starts at the 2.
        float f = -7.0f;
        int i = -7;
        EXPECT_EQ(str_get_float(r.text, &f), r.count);
        EXPECT_EQ(str_get_int(r.text, &i), r.count);
        EXPECT_FLOAT_EQ(f, r.f);
        EXPECT_EQ(i, r.i);
    }
}

TEST(SceneBlocks, TessellatedPrecalcCopies) {
    // One triangle with edges of 10 in a quantised block, tessellation on:
    // the untessellated copy is the planar regrouping of the triangle, the
    // drawing copy the regrouping of the triangle split three times, and
    // the saver writes the untessellated copy.
    WOXHeader h = Header();
    h.precalcVersion = 3;
    h.texturePacking = 3;
    h.worldVersion = 1;
    h.compression = 2;
    // This switch makes the loader keep two meshes for the object, the regrouped original in
    // WorldMeshes3 and the split one in WorldMeshes2.
    h.tessellation = 1;
    Bytes rec;
    rec.i16(1).i16(3).i16(1).zeros(24);
    // With this box the codes give the corners (0,0,0), (10,0,0) and (0,10,0). The longest edge is
    // about 14.14, well above the limit checked below.
    rec.f32(0).f32(0).f32(0).f32(10).f32(10).f32(0);
    const uint16_t q[3][3] = {{0, 0, 0}, {65535, 0, 0}, {0, 65535, 0}};
    for (auto &p : q) rec.i16((int16_t)p[0]).i16((int16_t)p[1]).i16((int16_t)p[2]).zeros(16);
    rec.i16(0).i16(1).i16(2).u8(3).u8(0).u8(0).u8(9).u8(0).u8(0).u8(10).u8(0).u8(0);
    Bytes b, wo;
    b.raw(&h, sizeof(h));
    Leading(b).block(rec);
    wo.i16(0);
    b.block(wo);
    auto w = OwnedScene();
    ASSERT_EQ(LoadImage(w.get(), b), 1) << WOXFileMessage;
    EXPECT_EQ(w->Tessellation, 1);
    ASSERT_NE(w->WorldMeshes3[0], nullptr);
    ASSERT_NE(w->WorldMeshes2[0], nullptr);
    EXPECT_EQ(w->WorldMeshes3[0]->nFaces, 1);
    EXPECT_EQ(w->WorldMeshes3[0]->Faces[0].nL, 9);
    const CObject3D *d = w->WorldMeshes2[0];
    EXPECT_GT(d->nFaces, 8);
    for (int f = 0; f < d->nFaces; f++) {
        const CFace &F = d->Faces[f];
        const CVector *p[3] = {&d->Vertices[F.i0].Stok, &d->Vertices[F.i1].Stok, &d->Vertices[F.i2].Stok};
        for (int e = 0; e < 3; e++) {
            const CVector a = *p[e], c = *p[(e + 1) % 3];
            const float len = std::sqrt((a.x - c.x) * (a.x - c.x) + (a.y - c.y) * (a.y - c.y) + (a.z - c.z) * (a.z - c.z));
            // No edge of the drawing mesh may be longer than 4; the extra one per cent allows for
            // float rounding.
            EXPECT_LE(len, 4.0f * 1.01f) << f;
        }
        // The pieces must inherit the lightmap number 9 from the triangle they were cut from.
        EXPECT_EQ(F.nL, 9);
        EXPECT_EQ(d->Vertices[F.i0].Diffuse.r, 1.0f);
    }
    const std::string p = TempPath("tess.wox");
    // The world-object block was empty, so the count is raised by hand to make the save cover
    // index 0, where the mesh lies.
    w->nbObjects = 1;
    ASSERT_EQ(w->Save((char *)p.c_str(), true, 0, false, WOX_SAVE_PACK), 1) << WOXFileMessage;
    auto w2 = OwnedScene();
    ASSERT_EQ(w2->Load((char *)p.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_NE(w2->WorldMeshes3[0], nullptr);
    // One face after reloading proves that the saver wrote the unsplit mesh. Had it written the
    // drawing copy, there would be more than eight here, and the split would be applied to pieces
    // already split.
    EXPECT_EQ(w2->WorldMeshes3[0]->nFaces, 1);
    EXPECT_EQ(w2->WorldMeshes2[0]->nFaces, d->nFaces);
}

// ---------------------------------------------------------------------------
// Forms the writer never produces, from tests/scene/make_fixtures.py.

namespace {
// The source directory is compiled in, so the fixtures are found whatever directory the tests are
// started from.
std::string Fixture(const char *name) { return std::string(ENGINE_SOURCE_DIR) + "/tests/scene/data/" + name; }
}  // namespace

// Two files with nearly the same content in packings 1 and 2 are compared field by field. The
// second loop then reads the older light versions from three files and watches which values are
// replaced by defaults.
TEST(SceneBlocks, OlderFormFixtures) {
    C3DAPIBASE *api = &Render;  // light slots only
    for (int packing : {1, 2}) {
        SCOPED_TRACE(packing);
        const std::string path = Fixture(packing == 1 ? "objects_pack1.wox" : "objects_pack2.wox");
        auto w = OwnedScene();
        ASSERT_EQ(w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 1) << WOXFileMessage;
        // Pre-calculation: the +5 rule of version 1 (3 becomes 8, 0 stays),
        // packed lightmap coordinates of packing 1, light mask width.
        const CObject3D *d = w->WorldMeshes2[0];
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->Faces[0].nL, 8);
        EXPECT_EQ(d->Faces[0].Aux, 0);
        EXPECT_EQ(d->Faces[0].nT, 6);
        EXPECT_EQ(d->Faces[0].Ref, 2);
        EXPECT_EQ(d->Faces[0].Flags8, 5);
        // The tag is one byte in packing 1 and two in packing 2. The value 300 does not fit in a
        // byte, so it proves the wider read.
        EXPECT_EQ(d->Faces[0].Tag, packing == 1 ? 4 : 300);
        EXPECT_EQ(d->Vertices[1].Stok.x, QuantDecode(65535, 0, 2));
        EXPECT_EQ(d->Vertices[2].Stok.y, QuantDecode(65535, 0, 4));
        EXPECT_NEAR(d->Vertices[2].Map2.y, 32768.0f / 65535.0f, 1e-6f);
        // Packing 1 stores this coordinate as a 16-bit code that is multiplied by 1 / 65535. The
        // expected value repeats that multiplication, because the float result need not be exactly
        // 1.
        EXPECT_EQ(d->Vertices[1].Map2.x, packing == 1 ? 65535.0f * (1.0f / 65535.0f) : 1.0f);
        // World object, lightmap size, plants, skin data.
        ASSERT_EQ(w->nbObjects, 1);
        EXPECT_STREQ(w->objects[0]->Name, "tri");
        EXPECT_EQ(w->objects[0]->Env, 1);
        // The lightmap size is a global that the load changes. It is put back to 16 at the end of
        // the pass so that later tests do not inherit the 8.
        EXPECT_EQ(SIZE_LIGHTMAPS, 8);
        ASSERT_EQ(w->nVegetals, 1);
        const VegetalRecord *r = (const VegetalRecord *)w->VegetalRecords[0];
        EXPECT_EQ(r->words[10], 3);
        EXPECT_EQ(r->words[11], 0);
        EXPECT_EQ(r->leavesOnly, packing == 2 ? 1 : 0);
        const CVertex &v = w->objects[0]->Vertices[2];
        EXPECT_EQ(v.Bones[0], 2);    // 8 / 4
        EXPECT_EQ(v.Bones[1], 2);    // 8 / 4
        EXPECT_EQ(v.Bones[3], 255);  // 1020 / 4
        EXPECT_EQ(v.Weights[1], 0.5f);
        SIZE_LIGHTMAPS = 16;
    }
    // Light versions 1 to 3: range 12 for version 1, shadow flags of
    // version 3, the falloff 0.042 until version 4.
    struct Row {
        const char *file;
        float range;
        int shadow1;
        int closing;  // the file carries a pre-calculation block
    } rows[] = {{"objects_pack1.wox", 12.0f, 1, 1}, {"objects_pack2.wox", 40.0f, 1, 1}, {"lights_v3.wox", 40.0f, 1, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        auto w = OwnedScene();
        w->API = api;
        w->SetParams(25);  // no vertex buffers: there is no OpenGL context here
        // The preset 0.9 is a value no file here asks for. Finding 0.042 afterwards shows that the
        // load wrote the default and did not leave the slot alone.
        w->SoftShadowFalloff[0] = 0.9f;
        ASSERT_EQ(w->Load((char *)Fixture(row.file).c_str(), WOX_LOAD_NO_EFFECTS), row.closing) << WOXFileMessage;
        EXPECT_EQ(api->lights[0].range, row.range);
        EXPECT_EQ(api->lights[0].attenuation, 0.7f);
        EXPECT_FLOAT_EQ(w->SoftShadowFalloff[0], 0.042f);
        // The fixtures differ in their number of lights, so the shadow checks branch on the loaded
        // count.
        if (w->nLights == 2) {
            EXPECT_EQ(api->lights[0].shadow, 0);
            EXPECT_EQ(api->lights[1].shadow, 1);
        } else {
            EXPECT_EQ(api->lights[0].shadow, row.shadow1);
        }
        w->API = nullptr;
        SIZE_LIGHTMAPS = 16;
    }
}

// The memory copy helpers of the skeleton block: each copies size x count
// bytes at the cursor and moves it on by as many; reading back what was
// written gives the same bytes.
TEST(SceneBlocks, MemoryCursorCopies) {
    // The sizes add up to 123 bytes, which fits the buffer of 256. Two chunks are empty, once by
    // count and once by size, and must not move the cursor.
    struct Chunk {
        int size, count;
    } chunks[] = {{4, 1}, {1, 3}, {8, 2}, {2, 0}, {0, 5}, {72, 1}, {4, 7}};
    char buffer[256];
    memset(buffer, 0x5a, sizeof buffer);
    std::vector<std::vector<char>> written;
    int pos = 0, expect = 0;
    for (size_t c = 0; c < sizeof chunks / sizeof chunks[0]; c++) {
        const int n = chunks[c].size * chunks[c].count;
        // The extra byte keeps the data pointer valid for the empty chunks as well.
        std::vector<char> src((size_t)n + 1);
        // The pattern starts at a different value for each chunk, so bytes read from a
        // neighbouring chunk would not match.
        for (int i = 0; i < n; i++) src[(size_t)i] = (char)(c * 31 + i);
        memwrite(src.data(), chunks[c].size, chunks[c].count, buffer, &pos);
        expect += n;
        EXPECT_EQ(pos, expect) << c;
        written.push_back(src);
    }
    // Nothing beyond the last byte written.
    EXPECT_EQ(buffer[expect], 0x5a);
    // Reading must repeat the sizes in the order in which they were written, because the buffer
    // holds no lengths or markers.
    pos = 0;
    for (size_t c = 0; c < sizeof chunks / sizeof chunks[0]; c++) {
        const int n = chunks[c].size * chunks[c].count;
        std::vector<char> dst((size_t)n + 1, 'z');
        const int before = pos;
        memread(dst.data(), chunks[c].size, chunks[c].count, buffer, &pos);
        EXPECT_EQ(pos, before + n) << c;
        EXPECT_EQ(memcmp(dst.data(), written[c].data(), (size_t)n), 0) << c;
        EXPECT_EQ(dst[(size_t)n], 'z') << c;  // no byte past the count
    }
}
