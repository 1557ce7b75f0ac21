// The lighting build on a real OpenGL context (SDL's offscreen driver on
// Mesa when there is no display): the base lightmaps, the order of the
// step-wise build, the atlas of the one-thread bake against the worker bake
// and its upload, a scene without lightmaps lit after its load, and the
// buffers of keyed and skinned world objects.
#include "scene_fixtures.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/lightmap_workers.h"
#include "scene/scene_file.h"
#include "scene/scene_hooks.h"
#include "scene/skeleton.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct LightmapGL : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() { ready = OpenTestWindow(64, 64) && Render.InitVideoWindowed(WX, WY, 32) == 1; }
    static void TearDownTestSuite() {
        Render.ReleaseLightmaps();
        Render.FreeVideo();
        CloseTestWindow();
        SIZE_LIGHTMAPS = 16;
    }
    std::unique_ptr<WOX, ResetScene> w = OwnedScene();
    int savedLights = 0;
    void SetUp() override {
        ASSERT_TRUE(ready);
        SIZE_LIGHTMAPS = 16;
        Render.ReleaseLightmaps();
        savedLights = Render.nLights;
        Render.nLights = 0;
        w->API = &Render;
        w->LightmapSize = 16;
        w->Ambient.Init(0.2f, 0.2f, 0.2f);
        w->AmbientSecond.Init(0.1f, 0.1f, 0.1f);
        w->UnderwaterColor.Init(1, 1, 1);
    }
    void TearDown() override {
        w.reset();
        Render.nLights = savedLights;
        Render.ReleaseLightmaps();
        SIZE_LIGHTMAPS = 16;
    }
    int Quad(float sx, float sz, CVector p, int n = 1) {
        CObject3D *o = new CObject3D;
        o->Grid(sx, sz, n);
        o->Coo = p;
        o->Rot.Init(0, 0, 0);
        o->Env = 1;
        o->SetFaces();
        o->CalculateNormals(-1);
        const int k = w->nbObjects++;
        w->objects[k] = o;
        return k;
    }
    int Light(CVector p) {
        const int k = Render.nLights++;
        Render.lights[k].position = p;
        Render.lights[k].colour.Init(1, 1, 1);
        Render.lights[k].attenuation = 0.1f;
        Render.lights[k].range = 40;
        return k;
    }
    int Lightmaps() { return Render.lightmapList->Length; }
    const unsigned char *Backup(int n) { return (*Render.lightmapList)[n].backup; }
};
bool LightmapGL::ready = false;

}  // namespace

TEST_F(LightmapGL, BaseLightmapsAndTheNextNumber) {
    w->Ambient.Init(1, 0.5f, 0);
    w->UnderwaterColor.Init(0.5f, 1, 1);
    w->AmbientSecond.Init(0, 0, 1);
    w->InitLightmaps();
    ASSERT_EQ(Lightmaps(), 8);
    EXPECT_EQ(w->LightmapCounter, 8);
    const unsigned char want[8][4] = {{255, 127, 0, 255}, {127, 127, 0, 255}, {127, 127, 0, 255}, {0, 0, 255, 255},
                                      {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0}};
    for (int n = 0; n < 8; n++) {
        SCOPED_TRACE(n);
        const unsigned char *b = Backup(n);
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < 16 * 16; i += 37) EXPECT_EQ(memcmp(b + 4 * i, want[n], 4), 0) << i;
    }
    EXPECT_EQ(Render.CreateNewLightmap(), 8);
    EXPECT_EQ(SIZE_LIGHTMAPS, 16);
}

// The lightmap reset of a load: the lightmaps made so far go, eight page
// streams, the scene's lightmap size, a new atlas with lightmap 0 reserved,
// and the renderer's texture group as it was (none stays none).
TEST_F(LightmapGL, ResetForALoad) {
    struct Case {
        const char *group;
        int size;
    } cases[] = {{"LOAD_GROUP", 32}, {nullptr, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.group ? c.group : "none");
        w->InitLightmaps();
        Render.CreateNewLightmap();
        Render.CreateNewLightmap();
        ASSERT_EQ(Lightmaps(), 10);
        Render.SetParams(RS_LIGHTMAP_STREAMS, 3);
        Render.SetTextureGroup(c.group);
        w->LightmapSize = c.size;
        w->InitLightmapsLoad();
        if (c.group) {
            ASSERT_NE(Render.GetTextureGroup(), nullptr);
            EXPECT_STREQ(Render.GetTextureGroup(), c.group);
        } else {
            EXPECT_EQ(Render.GetTextureGroup(), nullptr);
        }
        EXPECT_EQ(SIZE_LIGHTMAPS, c.size);
        EXPECT_EQ(Render.states.getState("B"), 8);
        // The atlas starts again: lightmap 0 reserved, the next one 1.
        EXPECT_EQ(Lightmaps(), 1);
        EXPECT_EQ(Render.CreateNewLightmap(), 1);
        Render.SetTextureGroup(nullptr);
        Render.ReleaseLightmaps();
    }
}

TEST_F(LightmapGL, StepsOfTheBuild) {
    // No light and no world object: the first step builds the sun's tree
    // and finishes.
    w->FullRendering = 1;
    w->Init_CalculateLighting();
    EXPECT_TRUE(w->Do_CalculateLighting());
    EXPECT_NE(w->DayLightBSP, nullptr);
    // Two lights and three objects: eight steps that go on, then the end.
    for (int i = 0; i < 3; i++) Quad(2, 2, MakeVector(3.0f * i, 0, 0));
    w->WorldObjectKeyCount[2] = 1;  // skeleton nodes: baked, no buffer
    Light(MakeVector(0, -3, 0));
    Light(MakeVector(4, -3, 0));
    w->Init_CalculateLighting();
    for (int k = 0; k < 8; k++) {
        EXPECT_FALSE(w->Do_CalculateLighting()) << k;
        if (k == 1) {
            EXPECT_NE(w->LightBSP[1], nullptr);
        }
        if (k == 4) {
            EXPECT_EQ(Lightmaps(), 8 + 3 * 8);
        }
    }
    EXPECT_TRUE(w->Do_CalculateLighting());
    EXPECT_TRUE(w->Do_CalculateLighting());
    EXPECT_EQ(w->LightingStep, 10);
    EXPECT_NE(w->WorldBuffers[0], nullptr);
    EXPECT_NE(w->WorldBuffers[1], nullptr);
    EXPECT_EQ(w->WorldBuffers[2], nullptr);
    for (int i = 0; i < 3; i++) EXPECT_EQ(w->objects[i]->Faces[0].nL, 8 + 8 * i);
    // Lighting flag 0: the first step finishes with only the sun's tree.
    w->FullRendering = 0;
    w->Init_CalculateLighting();
    EXPECT_TRUE(w->Do_CalculateLighting());
    EXPECT_EQ(Lightmaps(), 8);
}

TEST_F(LightmapGL, WorkerUploadGivesTheOneThreadAtlas) {
    for (int i = 0; i < 3; i++) Quad(2.0f + 2.5f * i, 3, MakeVector(4.0f * i, 0, 0), 1 + i);
    const int k = Light(MakeVector(2, -3, 0));
    w->Boxes(-1);
    for (int i = 0; i < 3; i++) {
        for (int l = 0; l < 6; l++) w->objects[i]->Lights[l] = -1;
        w->objects[i]->Lights[0] = k;
    }
    w->InitLightmaps();
    for (int i = 0; i < 3; i++) w->CreateLightmapWorldObject(i);
    const int count = Lightmaps();
    ASSERT_EQ(count, 8 + 3 * 8);
    std::vector<std::vector<unsigned char>> atlas;
    std::vector<int> spans, numbers;
    for (int n = 8; n < count; n++) {
        const CLightmap &l = (*Render.lightmapList)[n];
        ASSERT_NE(l.backup, nullptr);
        const int side = 16 * l.cellsW / 4;
        atlas.emplace_back(l.backup, l.backup + 4 * side * side);
        spans.push_back(l.cellsW);
    }
    for (int i = 0; i < 3; i++)
        for (int f = 0; f < w->objects[i]->nFaces; f++) numbers.push_back(w->objects[i]->Faces[f].nL);

    w->InitLightmaps();
    for (int i = 0; i < 3; i++) w->CreateLightmapWorldObject1(i);
    LM_WORKERS_OVERRIDE = 2;
    EXPECT_EQ(LM_BakeAll(w.get()), 2);
    LM_WORKERS_OVERRIDE = 0;
    // A queue cut short: the upload stops at its last complete run of
    // eight and frees the rest, so the first object (one patch) gets no
    // lightmaps and the later objects' runs follow the base lightmaps at
    // once. The faces keep the numbers the bake gave them.
    CObject3D *first = w->objects[0];
    ASSERT_EQ(first->LightmapPatchCount, 1);
    LightmapQueueElement *last = &first->LightmapQueue[first->LightmapQueue.Length - 1];
    free(last->pixels);
    first->LightmapQueue.Del(first->LightmapQueue.Length - 1);
    w->UploadLightmapWorldObjects();
    ASSERT_EQ(Lightmaps(), count - 8);
    std::vector<int> again;
    for (int i = 0; i < 3; i++)
        for (int f = 0; f < w->objects[i]->nFaces; f++) again.push_back(w->objects[i]->Faces[f].nL);
    EXPECT_EQ(again, numbers);
    for (int n = 8; n < count - 8; n++) {
        SCOPED_TRACE(n);
        const CLightmap &l = (*Render.lightmapList)[n];
        EXPECT_EQ(l.cellsW, spans[(size_t)n]);
        ASSERT_NE(l.backup, nullptr);
        EXPECT_EQ(memcmp(l.backup, atlas[(size_t)n].data(), atlas[(size_t)n].size()), 0);
    }
    EXPECT_EQ(first->LightmapQueue.Length, 0);
}

TEST_F(LightmapGL, SceneWithoutLightmapsEndsLitAfterItsLoad) {
    const int floor = Quad(10, 10, MakeVector(0, 1, 0), 2);
    Quad(2, 2, MakeVector(0, -1, 0));
    Light(MakeVector(0, -3, 0));
    for (int i = 0; i < 2; i++) w->objects[i]->Calculate();
    w->CalcLinks();
    // The file asked for lighting (flag 1) and carried none: Load gave 0.
    w->FullRendering = 1;
    EXPECT_TRUE(w->LightAfterLoad(0));
    EXPECT_EQ(w->FullRendering, 1);
    EXPECT_NE(w->WorldBuffers[floor], nullptr);
    EXPECT_GE(w->objects[floor]->Faces[0].nL, 8);
    EXPECT_EQ(Lightmaps(), 8 + 2 * 8);
    // A tile of 2 texels is lit like any other size, without a notice.
    WOXLoadNotice[0] = 0;
    w->LightmapSize = 2;
    EXPECT_TRUE(w->LightAfterLoad(0));
    EXPECT_EQ(w->FullRendering, 1);
    EXPECT_GE(w->objects[floor]->Faces[0].nL, 8);
    EXPECT_EQ(Lightmaps(), 8 + 2 * 8);
    EXPECT_EQ(WOXLoadNotice[0], 0) << WOXLoadNotice;
    w->FullRendering = 0;
    // A scene that asked for no lighting stays unlit.
    w->LightmapSize = 16;
    EXPECT_FALSE(w->LightAfterLoad(0));
    EXPECT_EQ(w->FullRendering, 0);
}

TEST_F(LightmapGL, KeyedAndSkinnedWorldObjectBuffers) {
    const int keyed = Quad(2, 2, MakeVector(0, 0, 0), 2);
    CObject3D *o = w->objects[keyed];
    o->nKeys = 1;
    o->VerticesKeys[0] = new CShortVertex[o->nVertices];
    for (int v = 0; v < o->nVertices; v++) o->VerticesKeys[0][v] = {o->Vertices[v].Stok, o->Vertices[v].Norm};
    for (int f = 0; f < o->nFaces; f++) {
        o->Faces[f].nT = 5;
        o->Faces[f].Tag = 9;
    }
    const int a = o->Faces[0].i0, b = o->Faces[0].i1;
    // The buffer words, as the renderer keeps them for the same request.
    auto word = [&](CObject3D *m, unsigned flags) {
        CVertexBuffer *vb = Render.CreateMultiGroupFrom(m, flags);
        const unsigned kept = vb ? vb->flags : 0u;
        if (vb) {
            vb->Release();
            delete vb;
        }
        return kept;
    };
    const unsigned keyedWord = word(o, 0x1a9008du), skinnedWord = word(o, 0x21808du);
    EXPECT_NE(keyedWord, skinnedWord);
    for (int method : {1, 2, 3, 0}) {
        SCOPED_TRACE(method);
        w->ShadowsMethod = method;
        w->CalculateVertexBufferWorldClones(keyed);
        EXPECT_EQ(o->Faces[0].nT2, 229);
        EXPECT_EQ(o->Faces[1].Tag, 0);
        EXPECT_EQ(o->Faces[0].i0, a);
        EXPECT_EQ(o->Faces[0].i1, b);
        ASSERT_NE(w->WorldBuffers[keyed], nullptr);
        EXPECT_EQ(w->WorldBuffers[keyed]->flags, keyedWord);
        if (method) EXPECT_EQ(w->WorldEdgeVB[keyed], nullptr);
        else EXPECT_NE(w->WorldEdgeVB[keyed], nullptr);
    }
    const int skinned = Quad(2, 2, MakeVector(5, 0, 0));
    CObject3D *s = w->objects[skinned];
    s->SkinTexture = 7;
    w->ShadowsMethod = 2;
    w->CalculateBonesDrawingVertexBuffer(skinned);
    EXPECT_EQ(s->Faces[1].nT2, 7);
    ASSERT_NE(w->WorldBuffers[skinned], nullptr);
    EXPECT_EQ(w->WorldBuffers[skinned]->flags, skinnedWord);
    EXPECT_EQ(w->WorldEdgeVB[skinned], nullptr);
    w->ShadowsMethod = 0;
    w->CalculateBonesDrawingVertexBuffer(skinned);
    ASSERT_NE(w->WorldEdgeVB[skinned], nullptr);
    // Rebuilt without faces, each object's edge entry is a new, empty buffer:
    // no volume is left from the faces it had.
    const struct {
        int n;
        void (WOX::*build)(int);
    } emptied[] = {{keyed, &WOX::CalculateVertexBufferWorldClones}, {skinned, &WOX::CalculateBonesDrawingVertexBuffer}};
    for (const auto &c : emptied) {
        SCOPED_TRACE(c.n);
        CObject3D *m = w->objects[c.n];
        ASSERT_GT(w->WorldEdgeVB[c.n]->nIndices, 0);
        const int faces = m->nFaces;
        m->nFaces = 0;
        (w.get()->*c.build)(c.n);
        m->nFaces = faces;
        ASSERT_NE(w->WorldEdgeVB[c.n], nullptr);
        EXPECT_EQ(w->WorldEdgeVB[c.n]->nIndices, 0);
        EXPECT_EQ(w->WorldEdgeVB[c.n]->nEdgeTriangles, 0);
    }
}

TEST_F(LightmapGL, LoaderStageLightsOnTheWorkers) {
    for (int i = 0; i < 3; i++) Quad(2, 2, MakeVector(3.0f * i, 0, 0));
    w->skeletons[2] = nullptr;
    w->WorldObjectKeyCount[2] = 2;  // not eligible: never numbered
    Light(MakeVector(0, -3, 0));
    w->Boxes(-1);
    // The tile size follows the lighting mode (the video start's 1, or the
    // -1 of a scene record made without one); lighting mode 1 builds the
    // light trees only for shadowed lightmaps.
    struct Case {
        int lightingMode;
        unsigned flags;
        int size;
        uint8_t shadows;
        bool trees;
    } cases[] = {{1, 0x20 | 0x10, 4, 0, false}, {1, 0x10, 16, 0, false}, {1, 0, 8, 1, true},
                 {0, 0x20, 16, 0, true},         {-1, 0, 16, 1, true}};
    LM_WORKERS_OVERRIDE = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size * 10 + c.lightingMode);
        w->LightingMode = c.lightingMode;
        w->LightmapShadows = c.shadows;
        for (int i = 0; i < 3; i++) w->objects[i]->Faces[0].nL = -1;
        w->LoadLightingWorkers(c.flags);
        EXPECT_EQ(w->LightBSP[0] != nullptr, c.trees);
        EXPECT_EQ(w->LightmapSize, c.size);
        EXPECT_EQ(SIZE_LIGHTMAPS, c.size);
        EXPECT_EQ(w->FullRendering, 1);
        EXPECT_EQ(Lightmaps(), 8 + 2 * 8);
        EXPECT_EQ(w->objects[0]->Faces[0].nL, 8);
        EXPECT_EQ(w->objects[1]->Faces[1].nL, 16);
        EXPECT_EQ(w->objects[2]->Faces[0].nL, -1);
        EXPECT_EQ(w->objects[1]->LightmapQueue.Length, 0);
        EXPECT_EQ(w->LightBSPCopies[0][0], nullptr);  // the copies are gone
    }
    // A kept scene is not lit: nothing is numbered and the size stays.
    w->KeepScene = 1;
    w->LightingMode = 1;
    for (int i = 0; i < 3; i++) w->objects[i]->Faces[0].nL = -1;
    w->LoadLightingWorkers(0);
    EXPECT_EQ(w->LightmapSize, 16);
    EXPECT_EQ(w->objects[0]->Faces[0].nL, -1);
    EXPECT_EQ(w->objects[1]->Faces[0].nL, -1);
    LM_WORKERS_OVERRIDE = 0;
    w->LightmapShadows = 0;
    w->KeepScene = 0;
}

// The load-time reset: the lightmaps of an earlier build go, the size is
// the scene's, the cache starts again without lightmaps 1 to 7, and the
// renderer's texture group is put back.
TEST_F(LightmapGL, LoadResetReleasesTheLightmapsAndKeepsTheTextureGroup) {
    w->InitLightmaps();
    Render.CreateNewLightmap();
    ASSERT_EQ(Lightmaps(), 9);
    Render.SetTextureGroup("scene group");
    w->LightmapSize = 32;
    w->InitLightmapsLoad();
    EXPECT_LT(Lightmaps(), 8);
    EXPECT_EQ(SIZE_LIGHTMAPS, 32);
    ASSERT_NE(Render.GetTextureGroup(), nullptr);
    EXPECT_STREQ(Render.GetTextureGroup(), "scene group");
    Render.SetTextureGroup(nullptr);
}

// FinalizeVertexBuffer builds the buffers from a drawing copy made
// elsewhere: the lightmapped word for an unsmoothed object, the smoothed
// word (regions numbered on the world object first) for smoothing mode 1,
// and the clone buffers for an object with morph keys.
TEST_F(LightmapGL, FinalizeBuildsTheBuffersOfAnExistingDrawingCopy) {
    auto word = [&](CObject3D *m, unsigned flags) {
        CVertexBuffer *vb = Render.CreateMultiGroupFrom(m, flags);
        const unsigned kept = vb ? vb->flags : 0u;
        if (vb) {
            vb->Release();
            delete vb;
        }
        return kept;
    };
    auto copyOf = [&](int n) {
        CObject3D *c = new CObject3D;
        c->Grid(2, 2, 2);
        c->Coo = w->objects[n]->Coo;
        c->Rot.Init(0, 0, 0);
        c->SetFaces();
        for (int f = 0; f < c->nFaces; f++) c->Faces[f].nL = 40;
        return c;
    };
    w->RenderMode = 0;
    const int plain = Quad(2, 2, MakeVector(0, 0, 0), 2);
    w->WorldMeshes2[plain] = copyOf(plain);
    const unsigned plainWord = word(w->WorldMeshes2[plain], 0x200687u);
    w->FinalizeVertexBuffer(plain);
    ASSERT_NE(w->WorldBuffers[plain], nullptr);
    EXPECT_EQ(w->WorldBuffers[plain]->flags, plainWord);
    EXPECT_NE(w->WorldReflectionVB[plain], nullptr);

    const int smoothed = Quad(2, 2, MakeVector(5, 0, 0), 2);
    w->WorldSmoothing[smoothed] = 1;
    w->WorldMeshes2[smoothed] = copyOf(smoothed);
    const unsigned smoothWord = word(w->WorldMeshes2[smoothed], 0x20008du);
    w->FinalizeVertexBuffer(smoothed);
    ASSERT_NE(w->WorldBuffers[smoothed], nullptr);
    EXPECT_EQ(w->WorldBuffers[smoothed]->flags, smoothWord);
    EXPECT_EQ(w->objects[smoothed]->Faces[0].nL, 1) << "one region, numbered from 1";
    for (int f = 0; f < w->WorldMeshes2[smoothed]->nFaces; f++)
        EXPECT_LT(w->WorldMeshes2[smoothed]->Faces[f].Tag, 8) << "masks cut back to their low bits";
    w->WorldSmoothing[smoothed] = 0;

    const int keyed = Quad(2, 2, MakeVector(10, 0, 0), 2);
    CObject3D *o = w->objects[keyed];
    o->nKeys = 1;
    o->VerticesKeys[0] = new CShortVertex[o->nVertices];
    for (int v = 0; v < o->nVertices; v++) o->VerticesKeys[0][v] = {o->Vertices[v].Stok, o->Vertices[v].Norm};
    const unsigned keyedWord = word(o, 0x1a9008du);
    w->FinalizeVertexBuffer(keyed);
    ASSERT_NE(w->WorldBuffers[keyed], nullptr);
    EXPECT_EQ(w->WorldBuffers[keyed]->flags, keyedWord);
    w->FinalizeVertexBuffer(-1);
    w->FinalizeVertexBuffer(w->nbObjects);
}

// The loader's buffer stage on a smoothed world object: the smoothed word
// with the reflection buffer, the masks given back their low bits, lit or
// not.
TEST_F(LightmapGL, LoaderBufferStageOfASmoothedObject) {
    for (int lighting : {0, 1}) {
        SCOPED_TRACE(lighting);
        w->LightingMode = lighting;
        w->CreateVertexBuffers = 1;
        const int n = Quad(2, 2, MakeVector(0, 0, 0), 2);
        w->WorldSmoothing[n] = 1;
        CObject3D *D = new CObject3D;
        D->Grid(2, 2, 2);
        D->Rot.Init(0, 0, 0);
        D->SetFaces();
        for (int f = 0; f < D->nFaces; f++) D->Faces[f].nL = 41, D->Faces[f].Tag = 5;
        w->WorldMeshes2[n] = D;
        CVertexBuffer *probe = Render.CreateMultiGroupFrom(D, 0x20008du);
        ASSERT_NE(probe, nullptr);
        const unsigned want = probe->flags;
        probe->Release();
        delete probe;
        w->VertexBufferCreations(WOX_LOAD_NO_EFFECTS);
        ASSERT_NE(w->WorldBuffers[n], nullptr);
        EXPECT_EQ(w->WorldBuffers[n]->flags, want);
        EXPECT_NE(w->WorldReflectionVB[n], nullptr);
        for (int f = 0; f < D->nFaces; f++) EXPECT_EQ(D->Faces[f].Tag, 5) << f;
        w->WorldSmoothing[n] = 0;
    }
    w->LightingMode = 0;
}
