// The scene record: construction values, resets, numbered switches, links,
// inside files and the secondary-scene hand-over.
#include "scene_fixtures.h"

#include "mesh/object3d.h"
#include "scene/scene_file.h"
#include "scene/scene_source.h"
#include "scene/secondary_scene.h"
#include "scene/skeleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

TEST(SceneRecord, ConstructionValues) {
    auto w = NewScene();
    EXPECT_EQ(w->nbObjects, 0);
    EXPECT_EQ(w->nbAddedObjects, 0);
    EXPECT_EQ(w->nClones, 0);
    EXPECT_EQ(w->nLinks, 0);
    EXPECT_EQ(w->InsideFiles.Length, 0);
    EXPECT_EQ(w->SecondaryScenes.Length, 0);
    EXPECT_EQ(w->SecondaryScenes.CachedIndex, -1);
    for (const CloneRecord &c : w->Clones) {
        ASSERT_EQ(c.Object, -1);
        ASSERT_EQ(c.Scale.x, 1.0f);
        ASSERT_EQ(c.Shadow, 1);
        ASSERT_EQ(c.OwnPalette, 0);
        ASSERT_EQ(c.Shader, -1);
        ASSERT_EQ(c.ShadowedShader, -1);
        ASSERT_EQ(c.DrawEnviro, 1);
        ASSERT_EQ(c.Matrix.m[0], 1.0f);
    }
    struct {
        const char *name;
        double got, want;
    } rows[] = {
        {"graphics", (double)w->Graphics, 1},        {"surface", (double)w->Surface, 13},
        {"fog mode", (double)w->FogNumber, 1023},    {"underwater b", w->UnderwaterColor.b, 0.8f},
        {"ambient r", w->Ambient.r, 0.1f},           {"daylight b", w->DaylightColor[2], 0.9f},
        {"light range", w->LightRange, 12.0f},       {"node size", w->NodeDisplaySize, 0.3f},
        {"lightmap size", (double)w->LightmapSize, DEF_SIZE_LIGHTMAP_INIT},
        {"metaball %", (double)w->MetaballsPercent, 27}, {"metaball pot", (double)w->MetaballsPotential, 35},
        {"camera y", (double)w->CameraYDep, -512},   {"zoom", w->CameraZoom, 500000.0f},
        {"first sel", (double)w->firstSelectedWorldObject, -1},
        {"second sel", (double)w->secondSelectedWorldObject, -1},
        {"enviro mode", (double)w->EnviroTexture, -1}, {"lighting mode", (double)w->LightingMode, -1},
        {"enviro surface", (double)w->EnviroSurface, 50038}, {"render mode", (double)w->RenderMode, 1},
        {"lm intensity", w->LightmapIntensity, 1.0f}, {"shadow volume", w->ShadowVolumeLength, 4.0f},
        {"reflections", (double)w->Reflections, 1},  {"switch B", (double)w->LightmapSwitchB, 1},
        {"veg base", (double)w->VegetalShadowTextureBase, 1700}, {"raw in memory", (double)w->RawPixelsInMemory, 1},
        {"alpha table", (double)w->AlphaOverrideTable[223], 100}, {"reflection obj", (double)w->ReflectionObject, -1},
        {"enviro precalc", (double)w->EnviroPrecalc, -1}, {"pick w", (double)w->PickSurfaceWidth, -1},
        {"far", w->ZFar, 10000.0f},                  {"record form", (double)w->RecordForm, 1},
        {"water surface", (double)w->WaterSurface[1], 50043}, {"water param", w->WaterParams[3], 0.015f},
        {"override", (double)w->ShadowsMethodOverride, -1}, {"effect refs", (double)w->EffectReferences[127], -1},
        {"dyn mode", (double)w->DynLightRecursion, 2}, {"falloff", w->SoftShadowFalloff[1023], 0.042f},
        {"masks", (double)w->SceneIDGroups[3], 15},  {"visible", (double)w->WorldVisible[8191], 1},
    };
    for (auto &r : rows) EXPECT_FLOAT_EQ((float)r.got, (float)r.want) << r.name;
    EXPECT_NEAR(w->DayLightVector.Norme(), 1.0f, 1e-6f);
    EXPECT_LT(w->DayLightVector.z, 0.0f);
    EXPECT_NE(w->LightmapScratch, nullptr);
    EXPECT_EQ(w->HighPrecision, 0);
}

// A record made in storage that held something else (not the zero block of
// its operator new, nor the global's static storage) still starts with every
// table as a fresh record has it.
TEST(SceneRecord, ConstructionInUsedStorageMatchesAFreshRecord) {
    auto fresh = NewScene();
    void *storage = ::operator new(sizeof(WOX));
    memset(storage, 0xA5, sizeof(WOX));
    WOX *used = ::new (storage) WOX;
#define SCENE_TABLE(m) {#m, (size_t)((const char *)&fresh->m - (const char *)fresh.get()), sizeof(fresh->m)}
    const struct {
        const char *name;
        size_t offset, size;
    } tables[] = {
        SCENE_TABLE(BoneSegments), SCENE_TABLE(nWorldNeighbours), SCENE_TABLE(WorldNeighbours),
        SCENE_TABLE(WorldSmoothing), SCENE_TABLE(skeletons), SCENE_TABLE(NodeBuffers),
        SCENE_TABLE(WorldObjectKeyCount), SCENE_TABLE(objects), SCENE_TABLE(WorldMeshes2),
        SCENE_TABLE(WorldMeshes3), SCENE_TABLE(addedObjects), SCENE_TABLE(WorldPhysicMeshes),
        SCENE_TABLE(WorldPhysicVoidMeshes), SCENE_TABLE(AddedPhysicVoidMeshes), SCENE_TABLE(WorldBuffers),
        SCENE_TABLE(WorldEdgeVB), SCENE_TABLE(WorldReflectionVB), SCENE_TABLE(WorldDynamicVB),
        SCENE_TABLE(AddedVB), SCENE_TABLE(AddedEdgeVB), SCENE_TABLE(AddedMorphVB),
        SCENE_TABLE(VegetalShadowVB), SCENE_TABLE(LightmapVB), SCENE_TABLE(VegetalShadowData),
        SCENE_TABLE(VegetalShadowSizes), SCENE_TABLE(LinkTable), SCENE_TABLE(LightBSP),
        SCENE_TABLE(LightBSPCopies), SCENE_TABLE(AddedPlacements), SCENE_TABLE(Vegetals),
        SCENE_TABLE(VegetalRecords), SCENE_TABLE(LightShortlist), SCENE_TABLE(LightShortlistDistance),
        SCENE_TABLE(nLightShortlist), SCENE_TABLE(DrawClasses), SCENE_TABLE(VegetalShadowSide),
        SCENE_TABLE(WorldAnimated), SCENE_TABLE(AddedLightActive), SCENE_TABLE(EnvObjects),
        SCENE_TABLE(WOCopies), SCENE_TABLE(AddedCopies), SCENE_TABLE(AddedTag),
        SCENE_TABLE(AddedVisible), SCENE_TABLE(WorldVisible), SCENE_TABLE(AddedAnimated),
        SCENE_TABLE(ScriptShaders), SCENE_TABLE(changed),
        SCENE_TABLE(AlphaOverrideTable), SCENE_TABLE(SoftShadowFalloff),
    };
#undef SCENE_TABLE
    for (const auto &t : tables)
        EXPECT_EQ(memcmp((const char *)fresh.get() + t.offset, (const char *)used + t.offset, t.size), 0) << t.name;
    // The clone records as they read, padding bytes included.
    for (int i = 0; i < WOX_MAX_CLONES; i++)
        ASSERT_EQ(memcmp(&fresh->Clones[i], &used->Clones[i], sizeof(CloneRecord)), 0) << "clone " << i;
    EXPECT_EQ(fresh->AddedTag[8191], 6);
    EXPECT_EQ(fresh->NodeBuffers[8191][127], nullptr);
    used->~WOX();
    ::operator delete(storage);
}

namespace {

// A clone record as a scene starts with it, spelt out: zero bytes, the
// identity matrix, scale 1, no object, shadow and glass-environment
// switches on, no shaders.
CloneRecord StartClone() {
    CloneRecord c;
    memset((void *)&c, 0, sizeof(c));
    for (int k = 0; k < 16; k++) c.Matrix.m[k] = k % 5 == 0 ? 1.0f : 0.0f;
    c.Scale.Init(1, 1, 1);
    c.Object = c.Shader = c.ShadowedShader = -1;
    c.Shadow = c.DrawEnviro = 1;
    return c;
}

bool IsStartClone(const CloneRecord &c) {
    static const CloneRecord start = StartClone();
    return memcmp((const void *)&c, (const void *)&start, sizeof(c)) == 0;
}

}  // namespace

// The clone records read the same however they are reached (in any order,
// through the const table, by walking the table) and in any storage; the
// reset and the destructor reach every record that was written.
TEST(SceneRecord, CloneRecordsReadAsStartedWhateverReachesThem) {
    struct Case {
        const char *name;
        bool usedStorage;
        void (*reach)(WOX *w);
    } cases[] = {
        {"ascending", false, [](WOX *w) { for (int i = 0; i < WOX_MAX_CLONES; i++) (void)w->Clones[i].Object; }},
        {"descending", false, [](WOX *w) { for (int i = WOX_MAX_CLONES - 1; i >= 0; i--) (void)w->Clones[i].Object; }},
        {"a far one first", true, [](WOX *w) { (void)w->Clones[3000].Object; }},
        {"const", true, [](WOX *w) { (void)static_cast<const WOX *>(w)->Clones[WOX_MAX_CLONES - 1].Object; }},
        {"walked", false, [](WOX *w) { for (const CloneRecord &c : w->Clones) (void)c.Object; }},
        {"nothing", true, [](WOX *) {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        void *storage = k.usedStorage ? ::operator new(sizeof(WOX)) : nullptr;
        if (storage) memset(storage, 0x5A, sizeof(WOX));
        WOX *w = storage ? ::new (storage) WOX : new WOX;
        k.reach(w);
        const CloneRecord *first = &w->Clones[0];
        for (int i = 0; i < WOX_MAX_CLONES; i++) {
            ASSERT_EQ(&w->Clones[i], first + i) << i;
            ASSERT_TRUE(IsStartClone(w->Clones[i])) << i;
        }
        // Written records, the reset, and palettes that only the destructor
        // frees (a leak would be reported).
        CloneRecord &c = w->Clones[700];
        c.Object = 4, c.Position.Init(1, 2, 3), c.Matrix.m[1] = 5.0f;
        c.Palette = new CMatrix[2];
        w->nClones = 701;
        w->resetClones();
        EXPECT_EQ(w->nClones, 0);
        EXPECT_EQ(c.Object, -1);
        EXPECT_EQ(c.Position.x, 0.0f);
        EXPECT_EQ(c.Palette, nullptr);
        EXPECT_EQ(c.Matrix.m[1], 5.0f);  // the reset leaves the matrix
        w->Clones[900].Palette = new CMatrix[3];
        w->Clones[4095].Palette = new CMatrix[1];
        if (storage) {
            w->~WOX();
            ::operator delete(storage);
        } else {
            delete w;
        }
    }
}

// Threads that reach clone records at once each find their record in its
// start state and keep what they write into it.
TEST(CloneTableThreads, RecordsReachedAtOnceArePreparedOnce) {
    const int kThreads = 4, kRounds = 20;
    for (int round = 0; round < kRounds; round++) {
        auto w = NewScene();
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&w, &waiting, t] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0) {
                }
                // Each thread its own records, spread over the table.
                for (int i = t; i < WOX_MAX_CLONES; i += 97 * kThreads) {
                    CloneRecord &c = w->Clones[(i * 31) % WOX_MAX_CLONES];
                    c.Position.Init((float)t, (float)i, 1.0f);
                }
            });
        for (std::thread &t : threads) t.join();
        for (int t = 0; t < kThreads; t++)
            for (int i = t; i < WOX_MAX_CLONES; i += 97 * kThreads) {
                const CloneRecord &c = w->Clones[(i * 31) % WOX_MAX_CLONES];
                ASSERT_EQ(c.Position.x, (float)t) << "round " << round << " record " << (i * 31) % WOX_MAX_CLONES;
                ASSERT_EQ(c.Position.y, (float)i);
                ASSERT_EQ(c.Object, -1);
            }
    }
}

TEST(SceneRecord, SetParamsTable) {
    auto w = NewScene();
    struct {
        int n;
        int32_t WOX::*field;
        int want;
    } rows[] = {
        {1, &WOX::LightmapSwitchA, 1},  {3, &WOX::LightmapSwitchB, 0},   {5, &WOX::LightmapSwitchC, 1},
        {6, &WOX::SunShadedBumps, 1},   {7, &WOX::ShadowPass, 0},        {13, &WOX::VegetalShadowSize, -1},
        {11, &WOX::KeepRawPixels, 1},   {29, &WOX::KeepRawPixels, 555},  {14, &WOX::AlphaOverride, 1},
        {26, &WOX::DynamicLightBuffers, 0}, {18, &WOX::VegetalShadowMode, 666}, {21, &WOX::VegetalShadowMode, 1332},
        {19, &WOX::ShadowMethodSwitch, 1}, {23, &WOX::ApproximateVegetalShadows, 1},
        {25, &WOX::CreateVertexBuffers, 0}, {28, &WOX::ConeVolumes, 0},
    };
    for (auto &r : rows) {
        w->SetParams(r.n);
        EXPECT_EQ((*w).*(r.field), r.want) << "switch " << r.n;
    }
    w->SetParams(2);
    EXPECT_EQ(w->LightmapSwitchA, 0);
    EXPECT_EQ(w->LightmapSwitchC, 0);
    w->SetParams(30);
    w->SetParams(32);
    w->SetParams(34);
    EXPECT_EQ(w->WaterEffect, 1);
    EXPECT_EQ(w->DayLightSpot, 1);
    EXPECT_EQ(w->ShowInstances, 0);
    // Numbers outside the table change nothing.
    auto fresh = NewScene();
    fresh->SetParams(0);
    fresh->SetParams(36);
    EXPECT_EQ(fresh->LightmapSwitchA, 0);
    EXPECT_EQ(fresh->LightmapSwitchB, 1);
    EXPECT_EQ(fresh->ShowInstances, 1);
}

namespace {

CObject3D *Box(float x, float y, float z, float size, int status) {
    CObject3D *o = new CObject3D();
    o->Cube(size, size, size);
    o->Coo.Init(x, y, z);
    o->Rot.Init(0, 0, 0);
    o->Env = status;
    o->Calculate();
    return o;
}

}  // namespace

TEST(SceneRecord, ResetsFreeObjectsSlotsAndFiles) {
    auto w = NewScene();
    w->objects[0] = Box(0, 0, 0, 1, 1);
    w->nbObjects = 1;
    w->addedObjects[0] = Box(0, 0, 0, 1, 1);
    w->nbAddedObjects = 1;
    for (int k = 0; k < WOX_MAX_NODES; k++) w->NodeBuffers[0][k] = nullptr;
    w->textures[5].used = 1;
    w->textures[5].pixels = (uint8_t *)malloc(16);
    w->bumps[5].used = 1;
    w->bumps[5].pixels = (uint8_t *)malloc(4);
    w->SavingInsideFile("a.txt", "abc", 3);
    w->setlink(0, 1, CVector{1, 2, 3});
    // Textures switch off: the slots survive the reset.
    w->CleanTextures = 0;
    w->ResetWorldObjectsAndTextures();
    EXPECT_EQ(w->nbObjects, 0);
    EXPECT_EQ(w->nbAddedObjects, 0);
    EXPECT_EQ(w->objects[0], nullptr);
    EXPECT_EQ(w->InsideFiles.Length, 0);
    EXPECT_EQ(w->nLinks, 0);
    EXPECT_EQ(w->textures[5].used, 1);
    w->CleanTextures = 1;
    w->ResetWorldObjectsAndTextures();
    EXPECT_EQ(w->textures[5].used, 0);
    EXPECT_EQ(w->bumps[5].used, 0);
    // ResetWorldObjectsAnd(0) keeps the slots and frees the inside files.
    w->textures[7].used = 1;
    w->SavingInsideFile("b", "x", 1);
    w->ResetWorldObjectsAnd(0);
    EXPECT_EQ(w->textures[7].used, 1);
    EXPECT_EQ(w->InsideFiles.Length, 0);
    w->textures[7].used = 0;
    // The high-quality lighting reset frees the copies.
    w->WorldMeshes2[3] = Box(0, 0, 0, 1, 1);
    w->WorldMeshes3[3] = Box(0, 0, 0, 1, 1);
    w->ResetWorldObjectsAndTexturesSuperRendu();
    EXPECT_EQ(w->WorldMeshes2[3], nullptr);
    EXPECT_EQ(w->WorldMeshes3[3], nullptr);
}

TEST(SceneRecord, CalcLinksAndDistances) {
    auto w = NewScene();
    // A chain of touching unit boxes along x, and one far away.
    for (int i = 0; i < 7; i++) w->objects[i] = Box((float)i, 0, 0, 1, 0);
    w->objects[7] = Box(100, 0, 0, 1, 0);
    w->nbObjects = 8;
    w->CalcLinks();
    EXPECT_EQ(w->nWorldNeighbours[0], 1);
    EXPECT_EQ(w->WorldNeighbours[0][0], 1);
    EXPECT_EQ(w->nWorldNeighbours[3], 2);
    for (int a = 0; a < 8; a++)
        for (int k = 0; k < w->nWorldNeighbours[a]; k++) {
            const int b = w->WorldNeighbours[a][k];
            bool back = false;
            for (int j = 0; j < w->nWorldNeighbours[b]; j++) back |= w->WorldNeighbours[b][j] == a;
            EXPECT_TRUE(back) << a << " -> " << b;
        }
    // The isolated box lists itself twice.
    EXPECT_EQ(w->nWorldNeighbours[7], 2);
    EXPECT_EQ(w->WorldNeighbours[7][0], 7);
    EXPECT_EQ(w->DistanceLinkWO(-1, 2, 2, 0), 0);
    EXPECT_EQ(w->DistanceLinkWO(-1, 0, 3, 0), 3);
    EXPECT_EQ(w->DistanceLinkWO(-1, 0, 5, 0), 5);
    EXPECT_EQ(w->DistanceLinkWO(-1, 0, 6, 0), -1);  // six steps
    EXPECT_EQ(w->DistanceLinkWO(-1, 0, 7, 0), -1);
    w->ResetWorldObjectsAnd(0);
}

TEST(SceneRecord, CalcLinksExteriorGapIsNotLinked) {
    auto w = NewScene();
    // Two flat exterior slabs side by side: continuous ground links them.
    auto slab = [](float x, float width) {
        CObject3D *o = new CObject3D();
        o->Cube(width, 0.2f, 1);
        o->Coo.Init(x, 0, 0);
        o->Rot.Init(0, 0, 0);
        o->Env = 2;
        o->Calculate();
        return o;
    };
    w->objects[0] = slab(0, 1);
    w->objects[1] = slab(1, 1);
    w->nbObjects = 2;
    w->CalcLinks();
    bool linked = false;
    for (int k = 0; k < w->nWorldNeighbours[0]; k++) linked |= w->WorldNeighbours[0][k] == 1;
    EXPECT_TRUE(linked);
    w->ResetWorldObjectsAnd(0);
    // Narrow slabs 2 apart whose boxes still meet through a thin bridge-free
    // gap: their vertices are far apart, so the touch test fails first and
    // the box-centre test decides (centre outside): not linked.
    w->objects[0] = slab(0, 1);
    w->objects[1] = slab(3, 1);
    w->nbObjects = 2;
    w->CalcLinks();
    for (int k = 0; k < w->nWorldNeighbours[0]; k++) EXPECT_NE(w->WorldNeighbours[0][k], 1);
    w->ResetWorldObjectsAnd(0);
}

// An exterior box x0..x1 by 0..height, with a vertical sliver at x = sliver
// (none when below x0) that can reach a neighbour across a gap.
static CObject3D *ExteriorBoxLinkRow(float x0, float x1, float height, float sliver) {
    CObject3D cube;
    cube.CubeWorld(x0, 0, -0.5f, x1, height, 0.5f);
    const bool extra = sliver < x0;
    CObject3D *o = new CObject3D();
    o->Init(cube.nVertices + (extra ? 3 : 0), cube.nFaces + (extra ? 1 : 0));
    for (int i = 0; i < cube.nVertices; i++) o->Vertices[i].Stok = cube.Vertices[i].Stok;
    for (int f = 0; f < cube.nFaces; f++) {
        o->Faces[f] = CFace();
        o->Faces[f].Init(cube.Faces[f].i0, cube.Faces[f].i1, cube.Faces[f].i2);
    }
    if (extra) {
        const int v = cube.nVertices;
        o->Vertices[v].Stok.Init(sliver, 0, -0.5f);
        o->Vertices[v + 1].Stok.Init(sliver, height, -0.5f);
        o->Vertices[v + 2].Stok.Init(sliver, 0, 0.5f);
        o->Faces[cube.nFaces] = CFace();
        o->Faces[cube.nFaces].Init(v, v + 1, v + 2);
    }
    cube.Free();
    return PlacedWorldMesh(o, 2);
}

TEST(SceneRecord, ExteriorNeighboursAcrossAGap) {
    // Two touching exterior boxes with a gap between their centres. The
    // probe segment runs from 1 below a box up by the larger height: at
    // height 1 it ends on the bottom faces' plane, crosses nothing, and the
    // pair is linked; higher, it crosses them and the gap unlinks the pair.
    const struct Row {
        float height;
        bool linked;
    } rows[] = {{0.5f, true}, {1.0f, true}, {1.5f, false}, {3.0f, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.height);
        auto w = NewScene();
        w->objects[0] = ExteriorBoxLinkRow(0, 1, r.height, 1e9f);
        w->objects[1] = ExteriorBoxLinkRow(1.6f, 2.6f, r.height, 1.05f);
        w->nbObjects = 2;
        ASSERT_TRUE(w->objects[0]->Linked(w->objects[1]));
        w->CalcLinks();
        EXPECT_EQ(w->LinkOk(0, 1), r.linked);
        bool linked = false;
        for (int k = 0; k < w->nWorldNeighbours[0]; k++) linked |= w->WorldNeighbours[0][k] == 1;
        EXPECT_EQ(linked, r.linked);
        w->ResetWorldObjectsAnd(0);
    }
}

TEST(SceneRecord, LinkTableOperations) {
    Scene.nLinks = 0;
    Scene.setlink(3, 4, CVector{1, 0, 0});
    Scene.setlink(3, 5, CVector{0, 2, 0});
    Scene.setlink(3, 5, CVector{9, 9, 9});  // already there
    EXPECT_EQ(Scene.nLinks, 1);
    EXPECT_EQ(Scene.LinkTable[0].count, 2);
    EXPECT_EQ(Ancestor(5), 3);
    EXPECT_EQ(Ancestor(3), -1);
    EXPECT_EQ(Pivotfc(3, 5).y, 2.0f);
    EXPECT_EQ(Pivotfc(4, 5).y, 0.0f);
    Scene.unlink(3, 4);
    EXPECT_EQ(Scene.LinkTable[0].children[0], 5);
    Scene.unlink(3, 5);
    EXPECT_EQ(Scene.nLinks, 0);
    for (int i = 0; i < WOX_MAX_LINKS + 3; i++) Scene.setlink(i, 1, CVector{0, 0, 0});
    EXPECT_EQ(Scene.nLinks, WOX_MAX_LINKS);
    Scene.nLinks = 0;
}

TEST(SceneRecord, InsideFiles) {
    auto w = NewScene();
    w->SavingInsideFile("dir/a.png", "12345", 5);
    w->SavingInsideFile("other/a.png", "67", 2);
    w->SavingInsideFile("b.wav", "x", 1);
    ASSERT_NE(w->LoadingInsideFile("a.png"), nullptr);
    EXPECT_EQ(w->LoadingInsideFile("a.png")->size, 5);  // the first added
    EXPECT_EQ(w->LoadingInsideFile("dir/a.png"), nullptr);
    EXPECT_TRUE(w->DeleteInsideFile("a.png"));
    EXPECT_EQ(w->LoadingInsideFile("a.png")->size, 2);
    w->SavingInsideFile("b.wav", "yz", 2);  // replaces
    EXPECT_EQ(w->InsideFiles.Length, 2);
    EXPECT_EQ(w->LoadingInsideFile("b.wav")->size, 2);
    EXPECT_FALSE(w->DeleteInsideFile("none"));
    w->DeleteAllInsideFiles();
    EXPECT_EQ(w->InsideFiles.First, nullptr);
    EXPECT_EQ(w->InsideFiles.Last, nullptr);

    // Quoted names of a script become inside files; names that leave the
    // scene folder and the last unclosed name do not.
    const std::string dir = TempPath("inside/");
    (void)system(("mkdir -p " + dir + "sub").c_str());
    WriteFile(dir + "sub/data.txt", {'h', 'i'});
    WriteFile(TempPath("secret.txt"), {'s'});
    snprintf(directory_getall, sizeof(directory_getall), "%s", dir.c_str());
    w->GetAllScriptInsideFiles("load(\"sub/data.txt\"); x(\"../scene_test_secret.txt\"); y(\"/etc/passwd\"); \"sub/data.txt");
    directory_getall[0] = 0;
    EXPECT_EQ(w->InsideFiles.Length, 1);
    ASSERT_NE(w->LoadingInsideFile("data.txt"), nullptr);
    EXPECT_EQ(w->LoadingInsideFile("data.txt")->size, 2);
    w->DeleteAllInsideFiles();
}

TEST(SceneRecord, SourceHelpers) {
    EXPECT_EQ(std::string(binaire(1)), "1" + std::string(31, '0'));
    EXPECT_EQ(std::string(binaire(0)), std::string(32, '0'));
    EXPECT_EQ(std::string(binaire(0x80000000u)), std::string(31, '0') + "1");
    EXPECT_STREQ(TRUNK("a/b\\c.wox"), "c.wox");
    EXPECT_STREQ(TRUNK2("plain"), "plain");
    char image[] = {'a', 'b', 'c', 0, 'd', 'e'};
    SetWOXTemporaryFile(image, sizeof(image));
    char buf[8];
    // From memory the result is size x count: the bytes copied.
    EXPECT_EQ(Myfread(buf, 2, 0, nullptr), 0);
    EXPECT_EQ(Myfread(buf, 0, 3, nullptr), 0);
    EXPECT_EQ(Myfread(buf, 4, 1, nullptr), 4);
    EXPECT_EQ(MyFILEError, 0);
    EXPECT_EQ(Myfread(buf, 4, 1, nullptr), 2);  // two bytes left: the image's end stops the read
    EXPECT_EQ(MyFILEError, 1);
    EXPECT_EQ(memcmp(buf, "de", 2), 0);
    SetWOXTemporaryFile(image, sizeof(image));
    char *s = fgetstrz(nullptr);
    EXPECT_STREQ(s, "abc");
    free(s);
    s = fgetstrz(nullptr);  // the image ends the string
    EXPECT_STREQ(s, "de");
    free(s);
    SetWOXTemporaryFile(nullptr);
}

// No file is opened while the memory cursor is set; the disk test looks at
// the disk only; the block copies move the cursor by size x count.
TEST(SceneRecord, FileOpeningAndBlockCopies) {
    const std::string path = TempPath("source_helpers.bin");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("xyz", f);
    fclose(f);
    EXPECT_TRUE(WOXfexist(path.c_str()));
    EXPECT_FALSE(WOXfexist((path + ".none").c_str()));
    EXPECT_FALSE(WOXfexist(nullptr));
    char image[] = {'a', 'b'};
    SetWOXTemporaryFile(image, sizeof(image));
    EXPECT_EQ(Myfopen(path.c_str(), "rb"), nullptr);
    SetWOXTemporaryFile(nullptr);
    FILE *g = Myfopen(path.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(fgetc(g), 'x');
    Myfclose(g);
    EXPECT_EQ(Myfopen((path + ".none").c_str(), "rb"), nullptr);
    remove(path.c_str());

    char buffer[16];
    int pos = 0;
    const int32_t values[3] = {7, -2, 40000};
    memwrite((void *)values, 4, 3, buffer, &pos);
    EXPECT_EQ(pos, 12);
    int32_t back[3] = {0, 0, 0};
    pos = 4;
    memread(back, 4, 2, buffer, &pos);
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(back[0], -2);
    EXPECT_EQ(back[1], 40000);
    EXPECT_EQ(back[2], 0);
}

TEST(SceneRecord, SecondarySceneListAndClones) {
    auto main = NewScene();
    auto sub = NewScene();
    SecondaryScene a, b;
    a.scene = sub.get();
    main->registerSecondaryScene(&a);
    main->registerSecondaryScene(&b);
    main->registerSecondaryScene(&a);
    main->deleteSecondaryScene(&a);
    ASSERT_EQ(main->SecondaryScenes.Length, 2);
    EXPECT_EQ(main->SecondaryScenes.First->data, &b);
    main->deleteSecondaryScene(nullptr);
    EXPECT_EQ(main->SecondaryScenes.Length, 2);

    // A push before any pop makes the table; clones with a source are saved.
    sub->nClones = 3;
    sub->Clones[1].Object = 7;
    sub->Clones[1].Position.Init(1, 2, 3);
    sub->ScenePosition.Init(4, 5, 6);
    pushDataClones(&a);
    ASSERT_NE(a.clones, nullptr);
    EXPECT_EQ(a.clones[0], nullptr);
    ASSERT_NE(a.clones[1], nullptr);
    EXPECT_EQ(a.nClones, 3);
    sub->Clones[1].Position.Init(0, 0, 0);
    sub->Clones[0].Object = 9;
    sub->ScenePosition.Init(0, 0, 0);
    popDataClones(&a);
    EXPECT_EQ(sub->Clones[1].Position.y, 2.0f);
    EXPECT_EQ(sub->Clones[0].Object, -1);
    EXPECT_EQ(sub->ScenePosition.z, 6.0f);

    CVertexBuffer *const fake = (CVertexBuffer *)main.get();
    main->EFFECT_SCRIPT_BUMP = fake;
    main->SHADOWMAPPING = fake;
    sub->SHADOWZBUFFER = fake;
    WOX_SPOT_MAP_EFFECT_SLOT = &WOX::SHADOWZBUFFER;
    MOVWOXSHADERS(sub.get(), main.get());
    WOX_SPOT_MAP_EFFECT_SLOT = nullptr;
    EXPECT_EQ(sub->EFFECT_SCRIPT_BUMP, fake);
    EXPECT_EQ(sub->SHADOWMAPPING, fake);
    EXPECT_EQ(sub->SHADOWZBUFFER, fake);  // the kept slot
    main->EFFECT_SCRIPT_BUMP = main->SHADOWMAPPING = nullptr;
    sub->EFFECT_SCRIPT_BUMP = sub->SHADOWMAPPING = sub->SHADOWZBUFFER = nullptr;
}
