// A scene with stored lighting loaded on a real OpenGL context: the closing
// stages give every world object its main buffer and every used texture
// slot a flat bump map, the slot textures and their glow copies read back
// from OpenGL equal the decoded pixels, and the built buffers carry their
// flag words and sampler names.
#include "scene_texture_fixtures.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/texture.h"
#include "render/vertex_buffer.h"
#include "scene/scene_file.h"
#include "scene/scene_textures.h"
#include "scene/skeleton.h"
#include "scene/world_buffers.h"
#include "tests/render/gl_test_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct SceneTexturesGL : ::testing::Test {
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
bool SceneTexturesGL::ready = false;

std::vector<uint8_t> ReadTexture(int n, int *w, int *h) {
    CTextureAPI *t = Render.IsActiveTexture(n) ? Render.textureContainer[0]->get(n) : nullptr;
    if (!t) return {};
    *w = t->width;
    *h = t->height;
    std::vector<uint8_t> px((size_t)t->width * t->height * 4);
    glBindTexture(GL_TEXTURE_2D, t->getApiID());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
}

CObject3D *Cube(float x, int texture) {
    CObject3D *o = new CObject3D();
    o->Cube(2, 1, 3);
    o->Coo.Init(x, 0, 0);
    for (int v = 0; v < o->nVertices; v++) {
        o->Vertices[v].Map.Init(0.1f * v, 0.2f);
        o->Vertices[v].Map2.Init(0.5f, 0.5f);
    }
    for (int f = 0; f < o->nFaces; f++) {
        o->Faces[f].nT = (int16_t)texture;
        o->Faces[f].nT2 = 0;
        o->Faces[f].nL = 8;
        o->Faces[f].Aux = 9;
        o->Faces[f].Tag = 0;
        o->Faces[f].Ref = 0;
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

}  // namespace

TEST_F(SceneTexturesGL, StoredLightingSceneLoadsWithBuffersBumpsAndTextures) {
    Render.BeginLightmapsCache3(0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.3f, 0.4f, 0.4f, 0.4f);
    std::vector<uint8_t> tile(16 * 16 * 4, 90);
    for (int n = 0; n < 10; n++) {
        const int k = Render.CreateNewLightmap(4);
        Render.PatchLightmap(k, tile.data());
    }
    auto w = OwnedScene();
    w->API = &Render;
    w->KeepLoadTimeData = 1;
    w->ShiftedTextures = 1;
    for (int i = 0; i < 2; i++) {
        w->objects[i] = Cube(4.0f * i, i);
        w->WorldMeshes2[i] = w->objects[i]->Duplicate2();
    }
    w->nbObjects = 2;
    w->addedObjects[0] = Cube(0.5f, 1);
    w->nbAddedObjects = 1;
    const std::vector<uint8_t> p0 = Pattern(8, 8, 1), p1 = Pattern(16, 4, 2);
    w->InitTexture(0, (char *)p0.data(), 8, 8);
    w->InitTexture(1, (char *)p1.data(), 16, 4);
    w->textures[0].glowMode = 2;
    w->textures[1].glowMode = 0;
    const std::string path = TempPath("lit.wox");
    ASSERT_EQ(w->Save((char *)path.c_str(), true, 0, false, 0), 1) << WOXFileMessage;
    ASSERT_NE(w->Header.lightmapForm, 0);

    auto l = OwnedScene();
    l->API = &Render;
    ASSERT_EQ(l->Load((char *)path.c_str(), 0), 1) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    const unsigned plain = ~0x800000u;
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(l->WorldBuffers[i], nullptr) << i;
        EXPECT_EQ(l->WorldBuffers[i]->flags & 0x200687u & plain, 0x200687u & plain);
        EXPECT_EQ(l->WorldReflectionVB[i], l->WorldBuffers[i]);  // no reflection plane
    }
    CVertexBuffer *added = l->AddedVB[0];
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->flags & 0xa1008du & plain, 0xa1008du & plain);
    ASSERT_NE(added->associationNames[1], nullptr);
    EXPECT_STREQ(added->associationNames[1], "Tex");
    ASSERT_NE(added->associationNames[5], nullptr);
    EXPECT_STREQ(added->associationNames[5], "Bump");
    EXPECT_EQ(l->addedObjects[0]->Faces[0].nT2, 1 + 224);
    EXPECT_EQ(l->addedObjects[0]->ContainingWorld, 0);

    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        const TextureSlot &t = l->textures[n];
        ASSERT_TRUE(t.used);
        EXPECT_TRUE(l->bumps[n].used);  // flat bump map
        EXPECT_EQ(l->bumps[n].width, 16);
        EXPECT_TRUE(Render.IsActiveTexture(n + 224));
        int gw = 0, gh = 0;
        const std::vector<uint8_t> gl = ReadTexture(n, &gw, &gh);
        ASSERT_EQ(gw, t.width);
        ASSERT_EQ(gh, t.height);
        EXPECT_EQ(memcmp(gl.data(), t.pixels, gl.size()), 0);
        const std::vector<uint8_t> glow = ReadTexture(n + 448, &gw, &gh);
        ASSERT_EQ(glow.size(), gl.size());
        if (n == 0) {
            IMAGE_DATAS img{t.pixels, (unsigned)t.width, (unsigned)t.height, 1, 0};
            uint8_t *want = OverglowTexture(&img, 0, 2);
            EXPECT_EQ(memcmp(glow.data(), want, glow.size()), 0);
            free(want);
        } else {
            EXPECT_EQ(glow, gl);  // mode 0: a clone of the texture
        }
    }
    EXPECT_FALSE(l->textures[2].used);
    EXPECT_FALSE(l->bumps[2].used);
    l->ResetWorldObjectsAnd(1);
    l->shaders_kill();
    w->ResetWorldObjectsAnd(1);
    Render.ReleaseLightmaps();
}

// The loader's buffers by smoothing mode: lightmapped with mode 0, the
// smoothed word (masks back to three bits on the drawing copy) with any
// other mode; read from a scene file with stored lighting.
TEST_F(SceneTexturesGL, LoadBuildsSmoothedBuffersBySmoothingMode) {
    Render.BeginLightmapsCache3(0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.3f, 0.4f, 0.4f, 0.4f);
    std::vector<uint8_t> tile(16 * 16 * 4, 90);
    for (int n = 0; n < 10; n++) Render.PatchLightmap(Render.CreateNewLightmap(4), tile.data());
    auto w = OwnedScene();
    w->API = &Render;
    w->KeepLoadTimeData = 1;
    const int modes[3] = {0, 1, 2};
    for (int i = 0; i < 3; i++) {
        w->objects[i] = Cube(4.0f * i, 0);
        for (int f = 0; f < w->objects[i]->nFaces; f++) w->objects[i]->Faces[f].Tag = 5;
        w->WorldMeshes2[i] = w->objects[i]->Duplicate2();
        w->WorldSmoothing[i] = (uint8_t)modes[i];
    }
    w->nbObjects = 3;
    const std::vector<uint8_t> p0 = Pattern(8, 8, 1);
    w->InitTexture(0, (char *)p0.data(), 8, 8);
    const std::string path = TempPath("smoothed.wox");
    ASSERT_EQ(w->Save((char *)path.c_str(), true, 0, false, 0), 1) << WOXFileMessage;
    auto l = OwnedScene();
    l->API = &Render;
    l->KeepLoadTimeData = 1;
    ASSERT_EQ(l->Load((char *)path.c_str(), 0), 1) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    const unsigned plain = ~0x800000u;
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(modes[i]);
        ASSERT_EQ(l->WorldSmoothing[i], modes[i]);
        ASSERT_NE(l->WorldBuffers[i], nullptr);
        const unsigned word = modes[i] == 0 ? 0x200287u : 0x20008du;
        EXPECT_EQ(l->WorldBuffers[i]->flags & word & plain, word & plain);
        if (modes[i] != 0) {
            EXPECT_EQ(l->WorldBuffers[i]->flags & 0x200u, 0u);  // not the lightmapped word
            ASSERT_NE(l->WorldMeshes2[i], nullptr);
            for (int f = 0; f < l->WorldMeshes2[i]->nFaces; f++) EXPECT_LT(l->WorldMeshes2[i]->Faces[f].Tag, 8) << f;
        }
    }
    l->ResetWorldObjectsAnd(1);
    l->shaders_kill();
    w->ResetWorldObjectsAnd(1);
    Render.ReleaseLightmaps();
}

// A load with an auto-save name saves the loaded scene, in its closing
// stages, with the four parameters given beforehand: the file's header is
// the one a save with those parameters writes.
TEST_F(SceneTexturesGL, LoadAutoSavesWithItsParameters) {
    struct Case {
        bool precalc;
        int selector;
        bool lightmapForm;
        int flags;
    } cases[] = {{true, 0, false, 0}, {true, 1, true, 0}, {false, 0, false, WOX_SAVE_RAW}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.precalc << " " << c.selector << " " << c.lightmapForm << " " << c.flags);
        Render.BeginLightmapsCache3(0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.3f, 0.4f, 0.4f, 0.4f);
        std::vector<uint8_t> tile(16 * 16 * 4, 90);
        for (int n = 0; n < 10; n++) Render.PatchLightmap(Render.CreateNewLightmap(4), tile.data());
        auto w = OwnedScene();
        w->API = &Render;
        w->KeepLoadTimeData = 1;
        w->objects[0] = Cube(0, 0);
        w->WorldMeshes2[0] = w->objects[0]->Duplicate2();
        w->nbObjects = 1;
        const std::vector<uint8_t> p0 = Pattern(8, 8, 1);
        w->InitTexture(0, (char *)p0.data(), 8, 8);
        const std::string src = TempPath("auto-src.wox"), out = TempPath("auto-out.wox"),
                          direct = TempPath("auto-direct.wox");
        remove(out.c_str());
        ASSERT_EQ(w->Save((char *)src.c_str(), true, 0, false, 0), 1) << WOXFileMessage;
        auto l = OwnedScene();
        l->API = &Render;
        l->KeepLoadTimeData = 1;
        l->SetAutoSavingFileName((char *)out.c_str());
        l->SetAutoSavingParameters(c.precalc, c.selector, c.lightmapForm, c.flags);
        ASSERT_EQ(l->Load((char *)src.c_str(), 0), 1) << WOXFileMessage;
        ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
        const std::vector<uint8_t> saved = ReadFile(out);
        ASSERT_GE(saved.size(), sizeof(WOXHeader));
        // The header the same parameters give when the source scene is
        // saved directly (the lightmap images are released after the
        // automatic save, so only the header is compared).
        ASSERT_EQ(w->Save((char *)direct.c_str(), c.precalc, c.selector, c.lightmapForm, c.flags), 1) << WOXFileMessage;
        const std::vector<uint8_t> expect = ReadFile(direct);
        ASSERT_GE(expect.size(), sizeof(WOXHeader));
        WOXHeader got, want;
        memcpy(&got, saved.data(), sizeof got);
        memcpy(&want, expect.data(), sizeof want);
        EXPECT_EQ(got.lightmapForm != 0, c.precalc);
        EXPECT_EQ(got.lightmapForm, want.lightmapForm);
        EXPECT_EQ(got.jpeg2000Selector, want.jpeg2000Selector);
        EXPECT_EQ(got.compression, want.compression);
        EXPECT_EQ(got.rawPixels, want.rawPixels);
        EXPECT_EQ(got.lightmapFormByte, want.lightmapFormByte);
        l->ResetWorldObjectsAnd(1);
        l->shaders_kill();
        w->ResetWorldObjectsAnd(1);
        Render.ReleaseLightmaps();
    }
}

// Buffers from a drawing copy made elsewhere: lightmapped or smoothed by
// the object's smoothing mode (smoothing also numbers the object's face
// regions), whatever the graphics switch says; no drawing copy, no buffer.
TEST_F(SceneTexturesGL, FinalizeBuildsBuffersFromAnExistingDrawingCopy) {
    struct Case {
        int smoothing;
        bool copy;
        unsigned word;
    } cases[] = {{0, true, 0x200687u}, {1, true, 0x20008du}, {0, false, 0}};
    const unsigned plain = ~0x800000u;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "smoothing " << c.smoothing << " copy " << c.copy);
        auto w = OwnedScene();
        w->API = &Render;
        w->objects[0] = Cube(0, 0);
        for (int f = 0; f < w->objects[0]->nFaces; f++) w->objects[0]->Faces[f].nL = 0;
        w->nbObjects = 1;
        w->WorldSmoothing[0] = c.smoothing;
        if (c.copy) w->WorldMeshes2[0] = w->objects[0]->Duplicate2();
        w->Graphics = 0;
        w->FinalizeVertexBuffer(0);
        if (!c.copy) {
            EXPECT_EQ(w->WorldBuffers[0], nullptr);
            continue;
        }
        ASSERT_NE(w->WorldBuffers[0], nullptr);
        EXPECT_EQ(w->WorldBuffers[0]->flags & c.word & plain, c.word & plain);
        EXPECT_GT(w->WorldBuffers[0]->nVertices, 0);
        int numbered = 0;
        for (int f = 0; f < w->objects[0]->nFaces; f++) numbered += w->objects[0]->Faces[f].nL > 0;
        EXPECT_EQ(numbered, c.smoothing == 1 ? w->objects[0]->nFaces : 0);
        w->ResetWorldObjectsAnd(1);
    }
    // The skeleton-node array helper empties all 32 entries.
    CNode *nodes[32] = {};
    for (int k = 0; k < 32; k += 3) nodes[k] = new CNode(nullptr, k);
    WOXFREENODEARRAY(nodes);
    for (int k = 0; k < 32; k++) EXPECT_EQ(nodes[k], nullptr) << k;
}

// Caller pixels uploaded into a slot on a real context: the slot texture
// reads back as given, the glow copy keeps only saturated channels and has
// no alpha channel.
namespace {

struct TextureSlotGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.FreeVideo();
        CloseTestWindow();
    }
    void SetUp() override { ASSERT_TRUE(ready); }
};
bool TextureSlotGL::ready = false;

}  // namespace

TEST_F(TextureSlotGL, UploadTextureAndGlowCopyReadBack) {
    auto w = std::unique_ptr<WOX>(new WOX);
    w->API = &Render;
    w->ShiftedTextures = 1;
    const uint8_t px[4][4] = {{255, 128, 255, 40}, {0, 255, 254, 255}, {255, 255, 255, 0}, {1, 2, 3, 4}};
    char *pixels = (char *)malloc(sizeof(px));
    memcpy(pixels, px, sizeof(px));
    ASSERT_TRUE(w->UploadTexture(5, pixels, 2, 2));
    int tw = 0, th = 0;
    const std::vector<uint8_t> base = ReadTexture(5, &tw, &th);
    ASSERT_EQ(base.size(), 16u);
    EXPECT_EQ(tw, 2);
    EXPECT_EQ(th, 2);
    EXPECT_EQ(memcmp(base.data(), px, 16), 0);
    const std::vector<uint8_t> glow = ReadTexture(5 + 448, &tw, &th);
    ASSERT_EQ(glow.size(), 16u);
    // The glow copy is made without an alpha channel: every texel opaque.
    const uint8_t expected[16] = {255, 0, 255, 255, 0, 255, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    for (int i = 0; i < 16; i++) EXPECT_EQ(glow[i], expected[i]) << i;
    w->Clean();
    w->API = nullptr;
}

// Freeing a slot: its stored copies go (its pixels only without the
// raw-data side file), both records end empty, and the renderer textures
// of the slot, its glow copy and its bump maps are released.
TEST_F(TextureSlotGL, FreeTextureEmptiesBothSlotsAndTheirTextures) {
    for (int keepRaw : {0, 1}) {
        SCOPED_TRACE(keepRaw);
        auto w = std::unique_ptr<WOX>(new WOX);
        w->API = &Render;
        w->ShiftedTextures = 1;
        w->ReliefMaps = 1;
        w->KeepRawPixels = keepRaw;
        const int n = 6;
        char *pixels = (char *)malloc(4 * 4 * 4);
        memset(pixels, 200, 4 * 4 * 4);
        ASSERT_TRUE(w->UploadTexture(n, pixels, 4, 4));
        w->textures[n].png = (char *)malloc(8);
        w->textures[n].pngSize = 8;
        w->textures[n].jpeg2000 = (char *)malloc(8);
        w->textures[n].jpeg2000Size = 8;
        std::vector<uint8_t> hm(8 * 8, 30);
        w->InitBump(n, (char *)hm.data(), 8, 8);
        w->CreateBumpMap(n, (char *)hm.data(), 8, 8);
        uint8_t *heights = w->bumps[n].pixels;
        for (int t : {n, n + 448, n + 224, n + 672, n + 1120}) ASSERT_TRUE(Render.IsActiveTexture(t)) << t;
        w->FreeTexture(n);
        EXPECT_FALSE(w->textures[n].used);
        EXPECT_FALSE(w->bumps[n].used);
        EXPECT_EQ(w->textures[n].pixels, nullptr);
        EXPECT_EQ(w->textures[n].png, nullptr);
        EXPECT_EQ(w->textures[n].jpeg2000, nullptr);
        EXPECT_EQ(w->bumps[n].pixels, nullptr);
        for (int t : {n, n + 448, n + 224, n + 672, n + 1120}) EXPECT_FALSE(Render.IsActiveTexture(t)) << t;
        if (keepRaw) {
            // The raw pixels belong to the side file: still readable here.
            EXPECT_EQ((uint8_t)pixels[5], 200);
            EXPECT_EQ(heights[3], 30);
            free(pixels);
            free(heights);
        }
        w->Clean();
        w->API = nullptr;
    }
}
