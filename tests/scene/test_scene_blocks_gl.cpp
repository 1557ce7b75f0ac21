// Whole scenes with every object block on a real OpenGL context (SDL's
// offscreen driver on Mesa when there is no display): save, load and save
// again in every writer form and layout, the lightmap tiles recreated in the
// atlas and read back from its pages, and the lightmap forms the writer
// never produces.
#include "scene_fixtures.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "scene/scene_blocks.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/skeleton.h"
#include "tests/render/gl_test_window.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

struct SceneBlocksGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.ReleaseLightmaps();
        Render.FreeVideo();
        CloseTestWindow();
        SIZE_LIGHTMAPS = 16;
    }
    void SetUp() override {
        ASSERT_TRUE(ready);
        SIZE_LIGHTMAPS = 16;
        Render.ReleaseLightmaps();
    }
};
bool SceneBlocksGL::ready = false;

const int TILES = 12;

// Pixels of tile n: a pattern that names the tile, 4 bytes a pixel (the
// fourth unused, kept 0 as the widened tiles have it).
std::vector<unsigned char> Tile(int n, int side) {
    std::vector<unsigned char> px((size_t)side * side * 4);
    for (int i = 0; i < side * side; i++) {
        px[4 * i] = (unsigned char)(n * 20);
        px[4 * i + 1] = (unsigned char)i;
        px[4 * i + 2] = (unsigned char)(255 - i);
        px[4 * i + 3] = 0;
    }
    return px;
}

int Span(int n) { return n == 0 ? 4 : (n % 3 == 0 ? 1 : n % 3 == 1 ? 2 : 4); }

CObject3D *Box(const char *name, float x, int seed) {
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
        F.nT = (int16_t)((f + seed) % 7);
        F.nT2 = 0;
        F.Ref = (uint8_t)(f % 2);
        F.Flags8 = (uint8_t)(f % 4);
        F.Tag = f % 8;
        F.nL = 8 + f;
        F.Aux = 9 + f;
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

// A scene with every kind of object-block content.
void Fill(WOX *w) {
    w->API = &Render;
    // Load-time data kept: the loaded scene keeps its drawing copies.
    w->KeepLoadTimeData = 1;
    for (int i = 0; i < 3; i++) {
        CObject3D *o = Box(i == 1 ? "second" : "world", 3.0f * i, i);
        o->Group = i;
        o->Env = 1 + i % 2;
        o->Layer = i;
        o->Outline = i == 2;
        o->Reflect = 1;
        o->nPlanes = 1;
        for (CPlane &pl : o->Planes) pl.Init(0, 0, 0, 0);
        o->Planes[0].Init(0, 1, 0, -2);
        w->objects[i] = o;
        CObject3D *copy = Box("copy", 3.0f * i, i);
        w->WorldMeshes2[i] = copy;
    }
    w->nbObjects = 3;
    // Morph keys on world object 2, a skeleton with skin data on 0, nodes
    // on 1.
    CObject3D *m = w->objects[2];
    m->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        m->VerticesKeys[k] = new CShortVertex[m->nVertices];
        for (int v = 0; v < m->nVertices; v++) {
            m->VerticesKeys[k][v].Stok = m->Vertices[v].Stok;
            m->VerticesKeys[k][v].Stok.y *= 1.0f + k;
        }
    }
    w->skeletons[0] = new CTree();
    w->skeletons[0]->Biped();
    w->objects[0]->SkeletonFactor = 200;
    w->objects[0]->SkinTexture = 3;
    for (int v = 0; v < w->objects[0]->nVertices; v++)
        for (int k = 0; k < 4; k++) {
            w->objects[0]->Vertices[v].Bones[k] = (uint8_t)(v + k);
            w->objects[0]->Vertices[v].Weights[k] = 0.25f * k;
        }
    w->WorldObjectKeyCount[1] = 2;
    w->NodeBuffers[1][0] = new CNode(nullptr, 0);
    w->NodeBuffers[1][1] = new CNode(nullptr, 1);
    w->NodeBuffers[1][0]->Pivot.Init(1, 2, 3);
    w->NodeBuffers[1][0]->Add(w->NodeBuffers[1][1]);
    for (int v = 0; v < w->objects[1]->nVertices; v++)
        for (int k = 0; k < 4; k++) w->objects[1]->Vertices[v].Weights[k] = 0;

    // Added objects: one with keys, a text and placements, one mapped.
    CObject3D *a = Box("added", 0, 3);
    a->Attribut = 5;
    a->Env = 4;
    a->Text = strdup("INIT:LIGHT 1 1 1\nIMPOSTOR 1");
    a->nKeys = 2;
    for (int k = 0; k < 2; k++) {
        a->VerticesKeys[k] = new CShortVertex[a->nVertices];
        for (int v = 0; v < a->nVertices; v++) {
            a->VerticesKeys[k][v].Stok = a->Vertices[v].Stok;
            a->VerticesKeys[k][v].Stok.x += 0.5f * k;
        }
    }
    w->addedObjects[0] = a;
    float *p = (float *)malloc(36);
    for (int k = 0; k < 9; k++) p[k] = 1.0f + k;
    w->AddedPlacements[0][2] = p;
    CObject3D *e = Box("mapped", 5, 4);
    e->EnvMapping = 1;
    for (int f = 0; f < e->nFaces; f++) {
        e->Faces[f].nT2 = (int16_t)(f + 1);
        e->Faces[f].Ref = 1;
    }
    w->addedObjects[1] = e;
    w->nbAddedObjects = 2;
    w->AddedTag[1] = 7;

    // Lights and a plant record.
    w->nLights = 2;
    Render.SetLightPoint(0, CVector{1, 2, 3}, 1, 0.5f, 0.25f, 0.7f, 20);
    Render.SetLightPoint(1, CVector{4, 5, 6}, 0.1f, 0.2f, 0.3f, 0.4f, 15);
    Render.lights[1].shadow = 0;
    w->SoftShadowFalloff[1] = 0.3f;
    VegetalRecord *rec = (VegetalRecord *)calloc(1, sizeof(VegetalRecord));
    rec->words[0] = 4;
    for (int k = 1; k <= 17; k++) ((float *)rec->words)[k] = 0.5f * k;
    rec->words[10] = 3;
    rec->position[1] = 9;
    rec->leavesOnly = 1;
    w->VegetalRecords[0] = rec;
    w->nVegetals = 1;

    // Lightmaps: tile 0 and eleven more of spans 1, 2 and 4.
    SIZE_LIGHTMAPS = 16;
    Render.ReleaseLightmaps();
    Render.BeginLightmapsCache3(0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.3f, 0.4f, 0.4f, 0.4f);
    for (int n = 0; n < TILES; n++) {
        if (n > 0) {
            ASSERT_EQ(Render.CreateNewLightmap(Span(n)), n);
        }
        Render.PatchLightmap(n, Tile(n, Span(n) * 4).data());
    }
}

// A page of the lightmap container read back, RGBA.
std::vector<unsigned char> ReadPage(int page, int *w) {
    CTextureAPI *t = Render.lightmapContainer[0]->get(page);
    if (!t) return {};
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    GLint h = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, w);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
    std::vector<unsigned char> px((size_t)*w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

// The atlas holds each tile's pixels at its place (RGB compared).
void ExpectAtlasTiles(int count) {
    for (int n = 0; n < count; n++) {
        SCOPED_TRACE(n);
        const CLightmap &l = (*Render.lightmapList)[n];
        int x, y, tw, th, pw = 0;
        LightmapTexelRect(l, &x, &y, &tw, &th);
        const std::vector<unsigned char> page = ReadPage(l.page, &pw);
        ASSERT_FALSE(page.empty());
        const std::vector<unsigned char> want = Tile(n, tw);
        int bad = 0;
        for (int j = 0; j < th; j++)
            for (int i = 0; i < tw; i++)
                for (int c = 0; c < 3; c++)
                    bad += page[((size_t)(y + j) * pw + x + i) * 4 + c] != want[((size_t)j * tw + i) * 4 + c];
        EXPECT_EQ(bad, 0);
    }
}

// Decoded values of two scenes agree: exactly, or within one quantum of
// each object's box when quantised.
void ExpectSameScene(WOX *a, WOX *b, bool quantised, bool raw) {
    ASSERT_EQ(a->nbObjects, b->nbObjects);
    ASSERT_EQ(a->nbAddedObjects, b->nbAddedObjects);
    auto same = [&](CObject3D *x, CObject3D *y, bool keys) {
        ASSERT_EQ(x->nVertices, y->nVertices);
        ASSERT_EQ(x->nFaces, y->nFaces);
        if (keys) {
            EXPECT_STREQ(x->Name, y->Name);  // drawing copies carry no name
        }
        const float tol = quantised ? 6.0f / 65535.0f * 1.01f : 0.0f;
        for (int v = 0; v < x->nVertices; v++) {
            EXPECT_NEAR(x->Vertices[v].Stok.x, y->Vertices[v].Stok.x, tol);
            EXPECT_NEAR(x->Vertices[v].Stok.y, y->Vertices[v].Stok.y, tol);
            EXPECT_NEAR(x->Vertices[v].Stok.z, y->Vertices[v].Stok.z, tol);
            EXPECT_EQ(x->Vertices[v].Map.x, y->Vertices[v].Map.x);
        }
        for (int f = 0; f < x->nFaces; f++) {
            EXPECT_EQ(x->Faces[f].i2, y->Faces[f].i2);
            EXPECT_EQ(x->Faces[f].nT, y->Faces[f].nT);
        }
        if (keys) {
            ASSERT_EQ(x->nKeys, y->nKeys);
            for (int k = 0; k < x->nKeys; k++)
                for (int v = 0; v < x->nVertices; v++)
                    EXPECT_NEAR(x->VerticesKeys[k][v].Stok.y, y->VerticesKeys[k][v].Stok.y, 2 * tol + 1e-6f);
        }
    };
    for (int i = 0; i < a->nbObjects; i++) {
        same(a->objects[i], b->objects[i], true);
        same(a->WorldMeshes2[i], b->WorldMeshes2[i], false);
        EXPECT_EQ(a->objects[i]->Env, b->objects[i]->Env);
        EXPECT_EQ(a->objects[i]->Planes[0].d, b->objects[i]->Planes[0].d);
        if (!raw) {  // raw records carry no group and no outline flag
            EXPECT_EQ(a->objects[i]->Group, b->objects[i]->Group);
            EXPECT_EQ(a->objects[i]->Outline, b->objects[i]->Outline);
        }
        // The loader's last stage clears the lightmap numbers of skinned
        // objects.
        const bool skinned = b->skeletons[i] != nullptr && b->BuffersReady;
        for (int f = 0; f < a->WorldMeshes2[i]->nFaces; f++) {
            EXPECT_EQ(skinned ? 0 : a->WorldMeshes2[i]->Faces[f].nL, b->WorldMeshes2[i]->Faces[f].nL);
            EXPECT_EQ(skinned ? 0 : a->WorldMeshes2[i]->Faces[f].Aux, b->WorldMeshes2[i]->Faces[f].Aux);
            EXPECT_EQ(a->WorldMeshes2[i]->Faces[f].Tag, b->WorldMeshes2[i]->Faces[f].Tag);
        }
    }
    for (int i = 0; i < a->nbAddedObjects; i++) {
        same(a->addedObjects[i], b->addedObjects[i], true);
        EXPECT_EQ(a->addedObjects[i]->Env, b->addedObjects[i]->Env);
    }
}

}  // namespace

struct SaveRow {
    int flags;
    bool lightmapForm3;
};

struct SceneBlocksGLForms : SceneBlocksGL, ::testing::WithParamInterface<SaveRow> {};

INSTANTIATE_TEST_SUITE_P(EveryForm, SceneBlocksGLForms,
                         ::testing::Values(SaveRow{0, false}, SaveRow{WOX_SAVE_NORMAL_LEVEL, false},
                                           SaveRow{WOX_SAVE_RAW, false}, SaveRow{WOX_SAVE_RAW, true},
                                           SaveRow{WOX_SAVE_PACK, false}, SaveRow{WOX_SAVE_PACK32, false},
                                           SaveRow{WOX_SAVE_OLD_FORMATS, false},
                                           SaveRow{WOX_SAVE_OLD_FORMATS | WOX_SAVE_PACK, false},
                                           SaveRow{WOX_SAVE_OLD_FORMATS | WOX_SAVE_RAW, false}, SaveRow{0, true}));

TEST_P(SceneBlocksGLForms, SaveLoadSave) {
    const SaveRow r = GetParam();
    auto w = OwnedScene();
    Fill(w.get());
    // Raw records carry no group or outline flag, and read back every
    // face tag as 0.
    if (r.flags & WOX_SAVE_RAW)
        for (int i = 0; i < 3; i++) {
            w->objects[i]->Outline = w->objects[i]->Group = 0;
            for (int f = 0; f < w->objects[i]->nFaces; f++) w->objects[i]->Faces[f].Tag = 0;
        }
    const std::string p1 = TempPath("blocks1.wox"), p2 = TempPath("blocks2.wox");
    ASSERT_EQ(w->Save((char *)p1.c_str(), true, 0, r.lightmapForm3, r.flags), 1) << WOXFileMessage;
    const bool packed = (r.flags & (WOX_SAVE_PACK | WOX_SAVE_PACK32)) != 0;
    const bool raw = !packed && (r.flags & WOX_SAVE_RAW);
    EXPECT_EQ(w->Header.lightmapForm, packed || r.lightmapForm3 ? 3 : 5);

    auto l = OwnedScene();
    l->API = &Render;
    // Stopped after the image blocks: the closing stages change what the
    // file stored (added objects' secondary textures, skinned objects'
    // lightmap numbers), which the second save would write.
    ASSERT_EQ(l->Load((char *)p1.c_str(), WOX_LOAD_NO_EFFECTS | WOX_LOAD_STOP_AFTER_IMAGES), 1) << WOXFileMessage;
    l->KeepLoadTimeData = l->Header.keepLoadTimeData;  // set by the stage not run
    ExpectSameScene(w.get(), l.get(), packed, raw);
    ASSERT_EQ(Render.lightmapList->Length, TILES);
    for (int n = 0; n < TILES; n++) EXPECT_EQ((*Render.lightmapList)[n].cellsW, Span(n)) << n;
    ExpectAtlasTiles(TILES);
    for (int n = 0; n < TILES; n++) {
        const CLightmap &lm = (*Render.lightmapList)[n];
        const int side = Span(n) * 4;
        const std::vector<unsigned char> want = Tile(n, side);
        ASSERT_NE(lm.backup, nullptr) << n;
        int bad = 0;
        for (int i = 0; i < side * side; i++)
            for (int c = 0; c < 3; c++) bad += lm.backup[4 * i + c] != want[4 * i + c];
        EXPECT_EQ(bad, 0) << n;
    }
    EXPECT_EQ(Render.nLights, 2);
    EXPECT_EQ(Render.lights[0].range, 20.0f);
    EXPECT_EQ(Render.lights[1].shadow, 0);
    EXPECT_FLOAT_EQ(l->SoftShadowFalloff[1], 0.3f);
    ASSERT_NE(l->skeletons[0], nullptr);
    EXPECT_EQ(l->objects[0]->SkeletonFactor, 200);
    EXPECT_EQ(l->objects[0]->Vertices[3].Bones[2], 5);
    EXPECT_EQ(l->WorldObjectKeyCount[1], 2);
    EXPECT_EQ(l->NodeBuffers[1][0]->Children[0], l->NodeBuffers[1][1]);
    EXPECT_STREQ(l->addedObjects[0]->Text, "INIT:LIGHT 1 1 1\nIMPOSTOR 1");
    EXPECT_EQ(((float *)l->AddedPlacements[0][2])[4], 5.0f);
    EXPECT_EQ(l->addedObjects[0]->Attribut, 5);
    EXPECT_EQ(l->addedObjects[1]->Faces[2].nT2, 3);
    EXPECT_EQ(l->AddedTag[1], 7);
    EXPECT_EQ(memcmp(l->VegetalRecords[0], w->VegetalRecords[0], sizeof(VegetalRecord)), 0);

    ASSERT_EQ(l->Save((char *)p2.c_str(), true, 0, r.lightmapForm3, r.flags), 1) << WOXFileMessage;
    if (!packed) {
        const std::vector<uint8_t> a = ReadFile(p1), b = ReadFile(p2);
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
        EXPECT_TRUE(a == b) << "sizes " << a.size() << " " << b.size() << ", first difference at " << at;
        if (a != b) {
            WriteFile(p1 + ".bad", a);
            WriteFile(p2 + ".bad", b);
        }
    } else {
        // Quantised positions land within a quantum; one more round
        // keeps them.
        auto l2 = OwnedScene();
        l2->API = &Render;
        ASSERT_EQ(l2->Load((char *)p2.c_str(), WOX_LOAD_NO_EFFECTS), 1) << WOXFileMessage;
        ExpectSameScene(l.get(), l2.get(), true, raw);
    }
    Render.ReleaseLightmaps();
}

TEST_F(SceneBlocksGL, LightmapFormsTheWriterDoesNotProduce) {
    auto w = OwnedScene();
    w->API = &Render;
    auto load = [&](const Bytes &b) {
        SetWOXTemporaryFile((char *)b.b.data(), b.b.size());
        const int r = w->Load(nullptr, WOX_LOAD_NO_EFFECTS);
        SetWOXTemporaryFile(nullptr);
        return r;
    };
    WOXHeader h = ZeroHeader();
    h.colourForm = 2;
    auto start = [&](int form, int precalc) {
        h.lightmapForm = form;
        h.precalcVersion = precalc;
        h.compression = 2;
        h.worldVersion = 3;
        Bytes b;
        b.raw(&h, sizeof(h)).zeros(76);
        if (precalc) b.i32(0);  // per-object pre-calculation block: no objects
        return b;
    };
    {
        // Form 1 with SIZE 32 read while the tiles were 16.
        h.compression = 0;
        h.lightmapForm = 1;
        h.precalcVersion = 0;
        Bytes b;
        b.raw(&h, sizeof(h)).zeros(76).i32(32).i32(2);
        for (int n = 0; n < 2; n++) b.raw(Tile(n, 32).data(), 32 * 32 * 4);
        ASSERT_EQ(load(b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(SIZE_LIGHTMAPS, 32);
        ASSERT_EQ(Render.lightmapList->Length, 2);
        ExpectAtlasTiles(2);
        SIZE_LIGHTMAPS = 16;
    }
    {
        // Form 3, RGB tiles (form byte 1), filter of compression word 2:
        // SIZE 16 and g = 2 give 8 x 8 pixels, 192 bytes.
        h.lightmapFormByte = 1;
        Bytes b = start(3, 2);
        b.i32(16).i32(2);
        for (int n = 0; n < 2; n++) {
            const int side = n ? 8 : 16;
            std::vector<unsigned char> rgba = Tile(n, side), rgb((size_t)side * side * 3);
            for (int i = 0; i < side * side; i++) memcpy(&rgb[3 * i], &rgba[4 * i], 3);
            Inflate *rec = InflateSub3((const char *)rgb.data(), (unsigned)rgb.size());
            b.i32(n ? 2 : 4).i32(rec->packed).raw(rec->data, (size_t)rec->packed);
            FreeInflate(rec);
        }
        b.i32(0);
        ASSERT_EQ(load(b), 1) << WOXFileMessage;
        ASSERT_EQ(Render.lightmapList->Length, 2);
        EXPECT_EQ((*Render.lightmapList)[1].cellsW, 2);
        ExpectAtlasTiles(2);
    }
    {
        // Form 5 with N = 8: every tile read and dropped.
        Bytes b = start(5, 2);
        b.i32(16).i32(8);
        for (int n = 0; n < 8; n++) b.i32(4).raw(std::vector<unsigned char>(768, 9).data(), 768);
        b.i32(0);  // no world objects
        ASSERT_EQ(load(b), 1) << WOXFileMessage;
        EXPECT_EQ(Render.lightmapList->Length, 1);
        EXPECT_EQ((*Render.lightmapList)[0].backup, nullptr);
    }
    {
        // Form 5 with N = 9 and no face naming lightmap 8: it is made, not
        // written.
        Bytes b = start(5, 2);
        b.i32(16).i32(9);
        for (int n = 0; n < 9; n++) b.i32(4).raw(std::vector<unsigned char>(768, 9).data(), 768);
        b.i32(0);
        ASSERT_EQ(load(b), 1) << WOXFileMessage;
        ASSERT_EQ(Render.lightmapList->Length, 9);
        EXPECT_NE((*Render.lightmapList)[7].backup, nullptr);
        EXPECT_EQ((*Render.lightmapList)[8].backup, nullptr);
    }
    {
        // N = 0 clears header fields 300 and 304.
        Bytes b = start(3, 2);
        b.i32(16).i32(0).i32(0);
        ASSERT_EQ(load(b), 0) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        EXPECT_EQ(w->Header.precalcVersion, 0);
        EXPECT_EQ(w->Header.lightmapForm, 0);
        EXPECT_EQ(WOXClosingStages, 0);
    }
    // Any SIZE and any cell size up to 4 are read: SIZE becomes the tile
    // size, and every tile after the first a lightmap of its own cell size
    // (tile 0 goes to lightmap 0, whose size is the cache's).
    {
        const struct {
            int size, g;
        } sizes[] = {{24, 4}, {12, 4}, {16, 3}, {16, 0}, {256, 1}};
        for (const auto &t : sizes) {
            SCOPED_TRACE(t.size * 10 + t.g);
            Bytes b = start(3, 2);
            b.i32(t.size).i32(2);
            for (int n = 0; n < 2; n++) {
                const int side = n ? t.g * t.size / 4 : t.size;
                std::vector<unsigned char> rgba = Tile(n, side), rgb((size_t)side * side * 3);
                for (int i = 0; i < side * side; i++) memcpy(&rgb[3 * i], &rgba[4 * i], 3);
                Inflate *rec = InflateSub3((const char *)rgb.data(), (unsigned)rgb.size());
                b.i32(n ? t.g : 4).i32(rec->packed).raw(rec->data, (size_t)rec->packed);
                FreeInflate(rec);
            }
            b.i32(0);
            ASSERT_EQ(load(b), 1) << WOXFileMessage;
            EXPECT_EQ(SIZE_LIGHTMAPS, t.size);
            ASSERT_EQ(Render.lightmapList->Length, 2);
            EXPECT_EQ((*Render.lightmapList)[1].cellsW, t.g);
        }
        SIZE_LIGHTMAPS = 16;
    }
    // Cell sizes above 4 are read wherever the tile's bytes need no buffer
    // of SIZE: tile 0 of form 3 (lightmap 0 whatever its g), the dropped
    // tiles and the unwritten ones of form 5. Empty tiles are their g alone,
    // and a tile size of 0 reads empty tiles.
    const std::vector<unsigned char> rgb(16 * 16 * 3, 9);
    Inflate *full = InflateSub3((const char *)rgb.data(), (unsigned)rgb.size());
    {
        const struct Row {
            const char *what;
            int form, precalc, size;
            std::vector<int> g;
            int lightmaps, lastCells;
            bool lastWritten;
        } rows[] = {
            {"form 3, tile 0 of 5 cells", 3, 2, 16, {5}, 1, 4, true},
            {"form 5/2, N = 2, tile 1 of 8 cells dropped", 5, 2, 16, {4, 8}, 1, 4, false},
            {"form 5/2, N = 9, tile 8 of 8 cells unwritten", 5, 2, 16, {4, 4, 4, 4, 4, 4, 4, 4, 8}, 9, 8, false},
            {"form 5/1, four tiles of g = 0 at the end", 5, 1, 16, {0, 0, 0, 0}, 4, 0, false},
            {"form 5/3, tile size 0", 5, 3, 0, {4, 4, 4, 4, 4, 4, 4, 4, 4}, 9, 4, false},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.what);
            Bytes b = start(r.form, r.precalc);
            b.i32(r.size).i32((int32_t)r.g.size());
            for (int g : r.g) {
                b.i32(g);
                if (r.form == 3) b.i32(full->packed).raw(full->data, (size_t)full->packed);
                else b.zeros((size_t)(g * r.size / 4) * (g * r.size / 4) * 3);
            }
            b.i32(0);  // no world objects
            if (load(b) != 1) {
                ADD_FAILURE() << WOXFileMessage;
                continue;
            }
            ASSERT_EQ(Render.lightmapList->Length, r.lightmaps);
            const CLightmap &last = (*Render.lightmapList)[r.lightmaps - 1];
            EXPECT_EQ(last.cellsW, r.lastCells);
            EXPECT_EQ(last.backup != nullptr, r.lastWritten);
        }
        SIZE_LIGHTMAPS = 16;
    }
    // Damaged blocks: a later tile larger than SIZE, packed bytes beyond
    // the packed buffer.
    struct Row {
        int size, g;
        uint32_t packed;
        const char *message;
    } rows[] = {{16, 5, 10, "tile 1 of 5 cells"}, {16, 4, 16 * 16 * 8 + 1, "packed tile"}};
    for (const Row &r : rows) {
        Bytes b = start(3, 2);
        b.i32(r.size).i32(2).i32(4).i32(full->packed).raw(full->data, (size_t)full->packed);
        b.i32(r.g).i32((int32_t)r.packed).zeros(64);
        EXPECT_TRUE(Refused(load(b)));
        EXPECT_NE(strstr(WOXFileMessage, r.message), nullptr) << WOXFileMessage;
    }
    FreeInflate(full);
    SIZE_LIGHTMAPS = 16;
}

TEST(SceneBlocks, UsedLightmapMarks) {
    auto w = OwnedScene();
    CObject3D *m = new CObject3D();
    m->Init(3, 2);
    for (int f = 0; f < 2; f++) {
        memset(&m->Faces[f], 0, sizeof(CFace));
        m->Faces[f].Init(0, 1, 2);
    }
    m->Faces[0].Aux = 41;
    m->Faces[0].nL = 45;  // lights 0 and 2 of the group at 40
    m->Faces[1].Aux = 60;
    m->Faces[1].nL = 66;  // all three lights of the group at 59
    w->WorldMeshes2[0] = m;
    w->nbObjects = 1;
    std::vector<uint8_t> marks(70);
    LightmapUsedMarks(w.get(), 70, marks.data());
    std::vector<int> set;
    for (int i = 8; i < 70; i++)
        if (marks[i]) set.push_back(i);
    EXPECT_EQ(set, (std::vector<int>{40, 41, 44, 45, 59, 60, 61, 62, 63, 64, 65, 66}));
    for (int i = 0; i < 8; i++) EXPECT_EQ(marks[i], 1);
}

TEST_F(SceneBlocksGL, OlderLightmapFormsFromFixtures) {
    // Forms 1 and 2 of tests/scene/make_fixtures.py: SIZE 8, two tiles,
    // RGBA, form 2 packed with the stride-4 byte-delta filter.
    for (const char *name : {"objects_pack1.wox", "objects_pack2.wox"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string(ENGINE_SOURCE_DIR) + "/tests/scene/data/" + name;
        auto w = OwnedScene();
        w->API = &Render;
        ASSERT_EQ(w->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 1) << WOXFileMessage;
        EXPECT_EQ(SIZE_LIGHTMAPS, 8);
        ASSERT_EQ(Render.lightmapList->Length, 2);
        ExpectAtlasTiles(2);
        SIZE_LIGHTMAPS = 16;
        Render.ReleaseLightmaps();
    }
}
