// The object blocks of the scene file: vegetation records, the world
// pre-calculation block, world and added objects in every form and layout,
// the miscellaneous group (lights, skeleton trees, attached nodes, morph
// keys, skin data), the refusals of damaged blocks, and the property texts.
#include "scene_fixtures.h"

#include "anim/skeleton.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/property_text.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int LoadImage(WOX *w, const Bytes &b, unsigned flags = 0) {
    SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
    const int r = w->Load(nullptr, flags);
    SetWOXTemporaryFile(nullptr);
    return r;
}

// The ambient block (colour form 2) that the frame reads before the object
// blocks; record form 0 has no view settings block.
Bytes &Leading(Bytes &b) { return b.zeros(16 + 16 + 16 + 16 + 12); }

WOXHeader Header() {
    WOXHeader h = ZeroHeader();
    h.colourForm = 2;
    return h;
}

// A small box world object with mapped vertices and tagged faces.
CObject3D *Box(const char *name, float x) {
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
    EXPECT_NEAR(QuantDecode(65535, -3.5f, 7.25f), 7.25f, (7.25f + 3.5f) / 65535.0f);
    EXPECT_EQ(QuantEncode(2.0f, 2.0f, 2.0f), 0u);
    EXPECT_EQ(QuantDecode(QuantEncode(2.0f, 2.0f, 2.0f), 2.0f, 2.0f), 2.0f);
    EXPECT_EQ(QuantEncode(7.25f, -3.5f, 7.25f), 65535u);
    for (float c : {-3.5f, 0.0f, 1.1f, 5.0f}) {
        const unsigned q = QuantEncode(c, -3.5f, 7.25f);
        EXPECT_LE(std::fabs(QuantDecode(q, -3.5f, 7.25f) - c), (7.25f + 3.5f) / 65535.0f) << c;
    }
}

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
        SCOPED_TRACE(r.packing * 10 + r.version);
        WOXHeader h = Header();
        h.precalcVersion = r.version;
        h.texturePacking = (uint8_t)r.packing;
        h.worldVersion = 1;
        h.compression = 2;
        Bytes rec;
        if (r.packing == 0) {
            rec.i32(1);  // count
            rec.i32(3).i32(1).zeros(24);
            for (int v = 0; v < 3; v++) rec.f32((float)v).f32(0).f32((float)(v == 2)).zeros(16);
            rec.i32(0).i32(1).i32(2).i32(70000).i32(r.nL).i32(r.aux).u8(2).u8(3).i16(0).i32(5);
        } else {
            rec.i16(1).i16(3).i16(1).zeros(24);
            rec.f32(0).f32(0).f32(0).f32(2).f32(0).f32(1);  // box
            const uint16_t q[3][3] = {{0, 0, 0}, {32768, 0, 0}, {65535, 0, 65535}};
            for (auto &p : q) {
                rec.i16((int16_t)p[0]).i16((int16_t)p[1]).i16((int16_t)p[2]).zeros(8);
                if (r.packing == 1) rec.i32(0);
                else rec.zeros(8);
            }
            if (r.packing == 3) {
                rec.i16(0).i16(1).i16(2);
                const unsigned word = 5 + 5 * 2048 + 2 * 16384 + 3 * 65536;
                rec.u8(word & 255).u8((word >> 8) & 255).u8(word >> 16);
                rec.u8((uint8_t)r.nL).u8(0).u8(0).u8((uint8_t)r.aux).u8(0).u8(0);
            } else {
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
        if (r.packing) wo.i16(0);
        else wo.i32(0);
        b.block(wo);
        auto w = NewScene();
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        const CObject3D *m = w->WorldMeshes2[0];
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->nFaces, 1);
        const CFace &F = m->Faces[0];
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
    char n[128] = {};
    snprintf(n, sizeof(n), "%s", name);
    r.raw(n, 128).i32(3).i32(1);
    r.zeros(24).i32(0).zeros(96).i32(0).i32(2).i32(0);
    for (int v = 0; v < 3; v++) r.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
    r.i32(0).i32(1).i32(i2).i32(tex).u8((uint8_t)ref).u8(0).i16(0).i32(9);
}

WOXHeader WorldHeader(int version, int packing, int compression) {
    WOXHeader h = Header();
    h.worldVersion = version;
    h.texturePacking = (uint8_t)packing;
    h.compression = compression;
    return h;
}

}  // namespace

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
        auto w = NewScene();
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_EQ(w->nbObjects, 1);
        const CObject3D *o = w->objects[0];
        EXPECT_STREQ(o->Name, "floor UNDERWATER");
        EXPECT_EQ(o->Faces[0].nT, 4464);
        EXPECT_EQ(o->Faces[0].Ref, 3);
        EXPECT_EQ(o->Faces[0].Tag, 9);
        EXPECT_EQ(o->Env, 2);
        EXPECT_EQ(o->Faces[0].p2, &o->Vertices[2]);
        EXPECT_GT(o->Radius, 0.0f);
    }
    {
        // Raw: ref 3 becomes 0, ref 1 stays, every face tag 0.
        WOXHeader h = WorldHeader(2, 0, 0);
        Bytes b;
        b.raw(&h, sizeof(h));
        Leading(b).i32(2);
        for (int ref : {3, 1}) {
            char n[128] = "raw";
            b.raw(n, 128).i32(3).i32(1).zeros(24).i32(0).zeros(96).zeros(32).i32(0).i32(4).i32(7);
            for (int v = 0; v < 3; v++) b.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
            b.i32(0).i32(1).i32(2).i16(6).i16(8).u8((uint8_t)ref).u8(1).i16(0).i32(77);
        }
        auto w = NewScene();
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        ASSERT_EQ(w->nbObjects, 2);
        EXPECT_EQ(w->objects[0]->Faces[0].Ref, 0);
        EXPECT_EQ(w->objects[1]->Faces[0].Ref, 1);
        EXPECT_EQ(w->objects[1]->Faces[0].Tag, 0);
        EXPECT_EQ(w->objects[1]->Faces[0].nT2, 8);
        EXPECT_EQ(w->objects[1]->Env, 4);
        EXPECT_EQ(w->objects[1]->Layer, 7);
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
        std::string name = "x" + std::string(54, 'a') + "UNDERWATER";  // 65 characters
        rec.raw(name.data(), 64).i16(3).i16(1).zeros(24).u8(0).zeros(96).i16(0).i16(1).i16(0);
        rec.f32(0).f32(2).f32(0).f32(4).f32(2).f32(1);
        const uint16_t q[3][3] = {{0, 65535, 0}, {65535, 0, 0}, {0, 0, 65535}};
        for (auto &p : q) rec.i16((int16_t)p[0]).i16((int16_t)p[1]).i16((int16_t)p[2]).zeros(8);
        rec.i16(0).i16(1).i16(2).i16(3).u8(1).u8(0).i16(0);
        b.block(rec);
        auto w = NewScene();
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        const CObject3D *o = w->objects[0];
        EXPECT_EQ(std::string(o->Name), name.substr(0, 64));
        EXPECT_EQ(strlen(o->Name), 64u);
        for (int v = 0; v < 3; v++) EXPECT_EQ(o->Vertices[v].Stok.y, 2.0f);
        // The name held UNDERWATER only past byte 64: no mark.
        EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].nL, 0);
    }
}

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
        Leading(b).i32(1).block(pre).i32(1);
        Bytes rec;
        if (packing) {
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
        auto w = NewScene();
        ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
        EXPECT_EQ(w->WorldMeshes2[0]->Faces[0].nL, packing ? 1 : 0);
    }
}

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
             Leading(b).i32(8193);
             return b;
         },
         "8193 objects"},
        {"vertex count beyond the block",
         [](WOXHeader &h) {
             h = WorldHeader(2, 0, 2);
             Bytes rec, b;
             char n[128] = "big";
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
             rec.i32(2).zeros(96);
             b.raw(&h, sizeof(h));
             Leading(b).block(rec);
             return b;
         },
         "beyond its bytes"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        WOXHeader h;
        const Bytes b = r.make(h);
        auto w = NewScene();
        EXPECT_EQ(LoadImage(w.get(), b), -1);
        EXPECT_NE(strstr(WOXFileMessage, r.message), nullptr) << WOXFileMessage;
        EXPECT_EQ(w->nbObjects, 0);
        EXPECT_EQ(w->nbAddedObjects, 0);
    }
}

TEST(SceneBlocks, AddedObjectRecordCases) {
    // Plain single block, secondary-status switch set, environment switch
    // 2, property texts: object 0 has two keys, env mapping 0 and two slot-2
    // placements; object 1 has env mapping 1 (its faces carry a second
    // texture) and an empty text.
    WOXHeader h = Header();
    h.addedVersion = 1;
    h.compression = 2;
    h.secondaryStatus = 1;
    h.envTexture = 2;
    h.propertyTexts = 1;
    h.tagTableSize = 2;
    Bytes rec;
    rec.i32(2);
    char n[128] = "morph";
    rec.raw(n, 128).i32(5).i32(3).i32(1).zeros(24).i32(4).i32(2).u8(0);
    rec.raw("INIT:LIGHT 1 1 1", 17);
    rec.i32(2).zeros(36).i32(2);
    for (int k = 0; k < 9; k++) rec.f32((float)k);
    rec.i32(-1);
    for (int v = 0; v < 3; v++) rec.f32(0.5f).f32(0.25f);
    for (int k = 0; k < 2; k++)
        for (int v = 0; v < 3; v++) rec.f32((float)(10 * k + v)).f32((float)(v == 2)).f32(0);
    rec.i32(0).i32(1).i32(2).i32(6).u8(3);
    char n2[128] = "env";
    rec.raw(n2, 128).i32(2).i32(3).i32(1).zeros(24).i32(1).i32(0).u8(9).u8(0).i32(-1);
    for (int v = 0; v < 3; v++) rec.f32((float)v).f32((float)(v == 2)).f32(0).f32(0).f32(0);
    rec.i32(0).i32(1).i32(2).i32(7).i32(65536 + 11).u8(1);
    Bytes b;
    b.raw(&h, sizeof(h));
    Leading(b).block(rec);
    std::vector<uint8_t> tags(2048, 0);
    tags[1] = 42;
    b.raw(tags.data(), tags.size());
    auto w = NewScene();
    ASSERT_EQ(LoadImage(w.get(), b), 0) << WOXFileMessage;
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
    EXPECT_EQ(((float *)w->AddedPlacements[0][2])[8], 8.0f);  // the second entry
    EXPECT_EQ(w->AddedPlacements[0][0], nullptr);
    EXPECT_EQ(e->Attribut, 2);
    EXPECT_EQ(e->EnvMapping, 1);
    EXPECT_EQ(e->Faces[0].nT2, 11);
    ASSERT_NE(e->Text, nullptr);  // compressed forms keep an empty text
    EXPECT_EQ(e->Text[0], 0);
    EXPECT_EQ(w->AddedTag[1], 42);
    EXPECT_EQ(a->LightAtt, -1.0f);

    // Added-object version -1 reads no block; tag-table codes 0 and 4 read
    // no table.
    for (int code : {0, 4}) {
        WOXHeader h2 = Header();
        h2.addedVersion = -1;
        h2.tagTableSize = (uint8_t)code;
        Bytes b2;
        b2.raw(&h2, sizeof(h2));
        Leading(b2);
        auto w2 = NewScene();
        w2->AddedTag[3] = 9;
        ASSERT_EQ(LoadImage(w2.get(), b2), 0) << WOXFileMessage;
        EXPECT_EQ(w2->nbAddedObjects, 0);
    }
}
