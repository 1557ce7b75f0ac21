// Scene clearing (each buffer released once, shared ones forgotten, the
// "SceneClean" selectors), the light choice of added objects, the link
// table's operations and renumbering, and CPU skinning.
#include "scene_fixtures.h"

#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/housekeeping.h"
#include "scene/skeleton.h"
#include "scene/wox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include "tests/mesh_test_helpers.h"

namespace {

CObject3D *Mesh() {
    CObject3D *o = new CObject3D();
    o->Cube(1, 1, 1);
    return o;
}

}  // namespace

// Under ASan a second release of any buffer or mesh fails these tests.
TEST(SceneClean, CleanTwiceAndSharedBuffersReleasedOnce) {
    auto w = NewScene();
    w->nbObjects = 2;
    w->objects[0] = Mesh();
    w->objects[1] = Mesh();
    CVertexBuffer *both = new CVertexBuffer;
    w->WorldBuffers[0] = w->WorldEdgeVB[0] = both;  // edge buffer is the main one
    w->WorldDynamicVB[0] = new CVertexBuffer;
    w->WorldBuffers[1] = new CVertexBuffer;
    w->WorldEdgeVB[1] = new CVertexBuffer;
    w->WorldMeshes2[1] = Mesh();
    w->nbAddedObjects = 2;
    w->addedObjects[0] = Mesh();
    w->addedObjects[1] = Mesh();
    w->AddedVB[0] = new CVertexBuffer;
    w->AddedVB[1] = w->AddedVB[0];  // an instance of object 0
    w->addedObjects[1]->Shared = 0;
    w->setlink(0, 1, V(1, 0, 0));
    w->Generator = new CGenerator(10, 10);
    // A script effect is forgotten, not released.
    CVertexBuffer *script = new CVertexBuffer;
    w->ScriptShaders[3] = script;
    w->Clean();
    EXPECT_EQ(w->ScriptShaders[3], nullptr);
    delete script;
    w->Clean();
    EXPECT_EQ(w->nbObjects, 0);
    EXPECT_EQ(w->nbAddedObjects, 0);
    EXPECT_EQ(w->nLinks, 0);
    EXPECT_EQ(w->Generator, nullptr);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(w->objects[i], nullptr);
        EXPECT_EQ(w->WorldBuffers[i], nullptr);
        EXPECT_EQ(w->WorldEdgeVB[i], nullptr);
        EXPECT_EQ(w->AddedVB[i], nullptr);
    }
    EXPECT_EQ(w->AddedTag[0], 6);
}

// Clean restores the group settings the scene file stores, so that a scene
// saved after a reset holds none of the previous scene's.
TEST(SceneClean, CleanRestoresTheStoredGroupSettings) {
    auto w = NewScene();
    w->SceneID = 2;
    w->firstSelectedWorldObject = 4;
    w->secondSelectedWorldObject = 5;
    for (int g = 0; g < 4; g++) {
        w->SceneIDGroups[g] = 3;
        w->GroupSelections[g] = 7 + g;
        w->GroupEditTargets[g] = (uint8_t)(1 + g);
    }
    w->Clean();
    EXPECT_EQ(w->SceneID, 0);
    EXPECT_EQ(w->firstSelectedWorldObject, -1);
    EXPECT_EQ(w->secondSelectedWorldObject, -1);
    for (int g = 0; g < 4; g++) {
        EXPECT_EQ(w->SceneIDGroups[g], 15) << g;
        EXPECT_EQ(w->GroupSelections[g], 0) << g;
        EXPECT_EQ(w->GroupEditTargets[g], 0) << g;
    }
}

TEST(SceneClean, SRCleanWOReleasesSharedEdgeBufferOnce) {
    auto w = NewScene();
    CVertexBuffer *vb = new CVertexBuffer;
    w->WorldBuffers[3] = w->WorldEdgeVB[3] = vb;
    w->WorldDynamicVB[3] = new CVertexBuffer;
    w->SRCleanWO(3);
    EXPECT_EQ(w->WorldBuffers[3], nullptr);
    EXPECT_EQ(w->WorldEdgeVB[3], nullptr);
    EXPECT_EQ(w->WorldDynamicVB[3], nullptr);
    w->SRCleanWO(3);  // nothing left
    w->SRCleanWO(-1);
    w->SRCleanWO(WOX_MAX_OBJECTS);
}

TEST(SceneClean, ImpostorsForgetAndSourcesKeepTheirBuffers) {
    auto w = NewScene();
    w->nbAddedObjects = 3;
    for (int i = 0; i < 3; i++) w->addedObjects[i] = Mesh();
    CVertexBuffer *vb = new CVertexBuffer, *edge = new CVertexBuffer;
    w->AddedVB[0] = w->AddedVB[2] = vb;
    w->AddedEdgeVB[0] = w->AddedEdgeVB[2] = edge;
    w->addedObjects[2]->Shared = 0;
    w->CleanImpostors();
    EXPECT_EQ(w->AddedVB[0], vb);
    EXPECT_EQ(w->AddedEdgeVB[0], edge);
    EXPECT_EQ(w->AddedVB[2], nullptr);
    EXPECT_EQ(w->AddedEdgeVB[2], nullptr);
    EXPECT_EQ(w->addedObjects[2]->Shared, -1);
    // Killing the instance leaves the source's buffers; killing the source
    // releases them.
    w->AddedVB[2] = vb;
    w->addedObjects[2]->Shared = 0;
    w->KillAdded(2);
    EXPECT_EQ(w->addedObjects[2], nullptr);
    EXPECT_EQ(w->AddedVB[0], vb);
    w->KillAdded(0);
    EXPECT_EQ(w->AddedVB[0], nullptr);
    EXPECT_EQ(w->AddedEdgeVB[0], nullptr);
    w->KillAdded(0);
    w->Clean();
}

TEST(SceneClean, AllExceptObjectsKeepsTheMeshes) {
    auto w = NewScene();
    w->nbObjects = 1;
    w->nbAddedObjects = 1;
    CObject3D *wo = Mesh(), *add = Mesh();
    w->objects[0] = wo;
    w->addedObjects[0] = add;
    w->WorldBuffers[0] = new CVertexBuffer;
    w->WorldMeshes2[0] = Mesh();
    w->AddedVB[0] = w->AddedEdgeVB[0] = new CVertexBuffer;
    w->LightmapVB[0] = new CVertexBuffer;
    w->CleanAllExceptObjects();
    EXPECT_EQ(w->objects[0], wo);
    EXPECT_EQ(w->addedObjects[0], add);
    EXPECT_EQ(w->WorldBuffers[0], nullptr);
    EXPECT_EQ(w->WorldMeshes2[0], nullptr);
    EXPECT_EQ(w->AddedVB[0], nullptr);
    EXPECT_EQ(w->AddedEdgeVB[0], nullptr);
    EXPECT_EQ(w->LightmapVB[0], nullptr);
    w->Clean();
}

TEST(SceneClean, SelectorsKeepWhatTheySay) {
    auto w = NewScene();
    w->nbObjects = 1;
    w->nbAddedObjects = 1;
    w->objects[0] = Mesh();
    w->addedObjects[0] = Mesh();
    uint8_t *px = (uint8_t *)calloc(16, 1);
    w->textures[2].used = 1;
    w->textures[2].pixels = px;
    w->textures[2].width = w->textures[2].height = 2;
    // Keep the world objects and the textures.
    w->SetCleanSelectors(1, 0, 0, 1, 0);
    EXPECT_EQ(w->CleanWorld, 0);
    EXPECT_EQ(w->CleanAdded, 1);
    EXPECT_EQ(w->CleanTextures, 0);
    w->Clean();
    EXPECT_NE(w->objects[0], nullptr);
    EXPECT_EQ(w->nbObjects, 1);
    EXPECT_EQ(w->addedObjects[0], nullptr);
    EXPECT_EQ(w->nbAddedObjects, 0);
    EXPECT_EQ(w->textures[2].used, 1);
    EXPECT_EQ(w->textures[2].pixels, px);
    w->SetCleanSelectors(0, 0, 0, 0, 0);
    w->Clean();
    EXPECT_EQ(w->objects[0], nullptr);
    EXPECT_EQ(w->textures[2].used, 0);
}

TEST(SceneClean, SetModeOptions) {
    auto w = NewScene();
    EXPECT_EQ(w->LightmapOption, 0);
    EXPECT_EQ(w->Reflections, 1);
    EXPECT_EQ(w->VertexBufferMode, 1);
    w->SetMode(666);
    w->SetMode(669);
    w->SetMode(3);
    EXPECT_EQ(w->LightmapOption, 1);
    EXPECT_EQ(w->Reflections, 0);
    EXPECT_EQ(w->VertexBufferMode, 3);
    w->SetMode(667);
    w->SetMode(668);
    EXPECT_EQ(w->LightmapOption, 0);
    EXPECT_EQ(w->Reflections, 1);
    EXPECT_EQ(w->VertexBufferMode, 3);
}

TEST(TextureSlot, FreeSlotAndRefusedUploads) {
    auto w = NewScene();
    EXPECT_EQ(w->GetIndexTextureNotUsed(), 0);
    for (int n = 0; n < 5; n++) w->textures[n].used = 1;
    EXPECT_EQ(w->GetIndexTextureNotUsed(), 5);
    for (TextureSlot &t : w->textures) t.used = 1;
    EXPECT_EQ(w->GetIndexTextureNotUsed(), -1);
    for (TextureSlot &t : w->textures) t.used = 0;
    char *px = (char *)malloc(16);
    EXPECT_FALSE(w->UploadTexture(-1, px, 2, 2));
    EXPECT_FALSE(w->UploadTexture(WOX_TEXTURE_SLOTS, px, 2, 2));
    EXPECT_FALSE(w->UploadTexture(0, px, 0, 2));
    EXPECT_FALSE(w->UploadTexture(0, px, 2, -1));
    EXPECT_FALSE(w->UploadTexture(0, px, 1 << 20, 1 << 20));
    EXPECT_EQ(w->textures[0].used, 0);
    ASSERT_TRUE(w->UploadTexture(7, px, 2, 2));  // the slot owns it now
    EXPECT_EQ(w->textures[7].used, 1);
    EXPECT_EQ(w->textures[7].width, 2);
    EXPECT_EQ(w->GetIndexTextureNotUsed(), 0);
    // A second upload into the slot frees the first image.
    ASSERT_TRUE(w->UploadTexture(7, (char *)malloc(4), 1, 1));
    w->CompleteBumpMap();
    EXPECT_EQ(w->bumps[7].used, 1);
    EXPECT_EQ(w->bumps[7].width, 16);
    EXPECT_EQ(w->bumps[6].used, 0);
    w->ReloadBumpMaps();
}

TEST(TextureSlot, CompleteBumpMapLeavesExistingBumps) {
    auto w = NewScene();
    uint8_t *own = (uint8_t *)calloc(4, 1);
    w->textures[1].used = 1;
    w->bumps[1].used = 1;
    w->bumps[1].pixels = own;
    w->bumps[1].width = w->bumps[1].height = 2;
    w->bumps[3].used = 1;  // a bump slot without a texture
    w->bumps[3].pixels = (uint8_t *)calloc(4, 1);
    w->bumps[3].width = w->bumps[3].height = 2;
    w->textures[4].used = 1;
    w->CompleteBumpMap();
    EXPECT_EQ(w->bumps[1].pixels, own);
    EXPECT_EQ(w->bumps[1].width, 2);
    EXPECT_EQ(w->bumps[3].width, 2);
    EXPECT_EQ(w->bumps[4].used, 1);
    EXPECT_EQ(w->bumps[4].width, 16);
    EXPECT_EQ(w->bumps[4].pixels[255], 0);
    EXPECT_EQ(w->bumps[0].used, 0);
}

namespace {

// Added object 0 inside world object 0, whose lights are l0, l1, l2, with
// renderer light k at (k, 0, 0) and the point at the origin.
struct LightCase {
    int l[3];
    int nearest, second;
};

}  // namespace

TEST(ObjectData, NearestLightsOfAddedObject) {
    auto w = NewScene();
    w->API = &Render;
    w->objects[0] = Mesh();
    w->addedObjects[0] = Mesh();
    w->addedObjects[0]->ContainingWorld = 0;
    CLightSlot saved[10];
    for (int k = 0; k < 10; k++) {
        saved[k] = Render.lights[k];
        Render.lights[k].position = V((float)k, 0, 0);
    }
    Render.lights[4].position = V(-3, 0, 0);  // as far as light 3
    // At the same distance from the origin, though their squares differ.
    Render.lights[8].position = V(1.9f, 0.000346f, 0);
    Render.lights[9].position = V(1.9f, 0, 0);
    const LightCase cases[] = {
        {{-1, 5, -1}, 5, -1},  // the second of one light: the nearer absent
        {{3, 4, -1}, 3, 4},    // tie: the first, then the other
        {{1, 2, 3}, 1, 2},     // distances 1, 2, 3
        {{3, 2, 1}, 1, 2},     // distances 3, 2, 1
        {{2, 1, 3}, 1, 2},
        {{-1, -1, -1}, -1, -1},
        {{6, 7, 1}, 1, 6},
        {{3, 4, 1}, 1, 4},     // l2 nearest and l0, l1 tied: the other one
        {{8, 9, -1}, 8, 9},    // ties of the distances themselves
        {{8, 8, 9}, 8, 8},
    };
    for (const LightCase &c : cases) {
        for (int k = 0; k < 3; k++) w->objects[0]->Lights[k] = c.l[k];
        EXPECT_EQ(w->GetLightAdded(0, V(0, 0, 0)), c.nearest) << c.l[0] << c.l[1] << c.l[2];
        EXPECT_EQ(w->GetLightAddedSnd(0, V(0, 0, 0)), c.second) << c.l[0] << c.l[1] << c.l[2];
    }
    EXPECT_EQ(w->GetLightAdded(1, V(0, 0, 0)), -1);  // no such added object
    EXPECT_EQ(w->GetLightAdded(-5, V(0, 0, 0)), -1);
    for (int k = 0; k < 10; k++) Render.lights[k] = saved[k];
    w->API = nullptr;
    w->Clean();
}

TEST(ObjectData, RenderDataWithoutEffect) {
    auto w = NewScene();
    w->objects[0] = Mesh();
    CObject3D *src = Mesh();
    w->DynamicLightBuffers = 0;
    w->SetWordObjectDynamicDataRenderStuffs(0, 0);
    EXPECT_EQ(w->WorldDynamicVB[0], nullptr);
    w->CreateVertexBufferc(0, 0, src);  // mode 0: nothing
    EXPECT_EQ(w->WorldMeshes2[0], nullptr);
    src->Coo = V(1, 2, 3);
    src->Lights[0] = 7;
    src->Faces[0].Tag = 3;
    src->Faces[0].nL = 4;
    src->Faces[1].Tag = 0;
    src->Faces[1].nL = 4;
    src->Faces[2].Tag = 1;
    src->Faces[2].nL = 4;
    w->CreateVertexBufferc(0, 1, src);
    EXPECT_EQ(src->Faces[0].nL, 7);
    EXPECT_EQ(src->Faces[0].Aux, 5);
    EXPECT_EQ(src->Faces[1].nL, 0);
    EXPECT_EQ(src->Faces[2].nL, 4);
    ASSERT_NE(w->WorldMeshes2[0], nullptr);
    EXPECT_EQ(w->WorldMeshes3[0], nullptr);
    EXPECT_EQ(w->WorldMeshes2[0]->Coo.z, 3.0f);
    EXPECT_EQ(w->WorldMeshes2[0]->Lights[0], 7);
    EXPECT_EQ(w->WorldMeshes2[0]->nFaces, src->nFaces);
    w->CreateVertexBufferc(0, 1, src);  // made again: the first is released
    // With detail meshes both are made; without, the detail mesh stays.
    w->DetailMeshes = 1;
    w->CreateVertexBufferc(0, 1, src);
    CObject3D *detail = w->WorldMeshes3[0];
    ASSERT_NE(detail, nullptr);
    w->DetailMeshes = 0;
    w->CreateVertexBufferc(0, 1, src);
    EXPECT_EQ(w->WorldMeshes3[0], detail);
    w->FreeWordObjectDynamicDataRenderStuffs(0);
    src->Free();
    delete src;
    w->Clean();
}

TEST(Links, SetAndUnlink) {
    auto w = NewScene();
    w->setlink(3, 5, V(1, 0, 0));
    w->setlink(3, 5, V(9, 9, 9));
    ASSERT_EQ(w->nLinks, 1);
    EXPECT_EQ(w->LinkTable[0].count, 1);
    EXPECT_EQ(w->LinkTable[0].offsets[0].x, 1.0f);
    // A link of another kind to the same parent joins its entry, which
    // keeps its kind.
    w->setlink(3, 6, V(0, 0, 0), 1.0f);
    ASSERT_EQ(w->nLinks, 1);
    EXPECT_EQ(w->LinkTable[0].mode, 0);
    ASSERT_EQ(w->LinkTable[0].count, 2);
    EXPECT_EQ(w->LinkTable[0].children[1], 6);
    EXPECT_EQ(w->unlink(3, 6), 1);
    EXPECT_EQ(w->LinkTable[0].count, 1);
    // A world parent's entry of its own.
    w->setlink(30, 6, V(0, 0, 0), 1.0f);
    ASSERT_EQ(w->nLinks, 2);
    EXPECT_EQ(w->LinkTable[1].mode, 1);
    EXPECT_EQ(w->unlink(8, 5), 0);
    EXPECT_EQ(w->unlinkWorld(8, 6), 0);
    // (4, 7, 9) less 7 is (4, 9) with 9's offset.
    w->setlink(1, 4, V(4, 0, 0));
    w->setlink(1, 7, V(7, 0, 0));
    w->setlink(1, 9, V(9, 0, 0));
    EXPECT_EQ(w->unlink(1, 7), 1);
    const LinkEntry &e = w->LinkTable[2];
    ASSERT_EQ(e.count, 2);
    EXPECT_EQ(e.children[0], 4);
    EXPECT_EQ(e.children[1], 9);
    EXPECT_EQ(e.offsets[1].x, 9.0f);
    EXPECT_EQ(w->unlink(1, 42), 1);  // not a child: entry kept
    w->setlink(20, 1, V(0, 0, 0));
    w->setlink(20, 2, V(0, 0, 0));
    EXPECT_EQ(w->unlink(20, 1), 1);  // one child left: the entry stays
    EXPECT_EQ(w->unlink(20, 2), 666);
    // The only child of entry 0 goes: the last entry takes its place whole.
    EXPECT_EQ(w->unlink(3, 5), 666);
    ASSERT_EQ(w->nLinks, 2);
    EXPECT_EQ(w->LinkTable[0].parent, 1);
    EXPECT_EQ(w->LinkTable[0].count, 2);
    EXPECT_EQ(w->LinkTable[0].offsets[1].x, 9.0f);
    EXPECT_EQ(w->unlink(30, 6), 0);  // only a world link there
    EXPECT_EQ(w->unlinkWorld(30, -1), 666);
    EXPECT_EQ(w->nLinks, 1);
    // Limits: a 33rd child and a 257th entry are refused.
    for (int c = 0; c < 40; c++) w->setlink(50, 100 + c, V(0, 0, 0));
    EXPECT_EQ(w->LinkTable[1].count, WOX_LINK_CHILDREN);
    for (int p = 0; p < 300; p++) w->setlink(1000 + p, 1, V(0, 0, 0));
    EXPECT_EQ(w->nLinks, WOX_MAX_LINKS);
}

// An entry of the given kind appended to the link table as a scene file
// may hold it (setlink puts a parent's links of both kinds in one entry).
static void AppendLinkEntry(WOX *w, int parent, int mode, std::initializer_list<int> children) {
    LinkEntry &l = w->LinkTable[w->nLinks++];
    l.parent = (int16_t)parent;
    l.mode = mode;
    l.count = 0;
    for (int c : children) {
        l.children[l.count] = (int16_t)c;
        l.offsets[l.count] = V((float)c, 0, 0);
        l.count++;
    }
}

TEST(Links, UpdateLinksRemovesEveryReference) {
    auto w = NewScene();
    w->nbAddedObjects = 6;
    w->setlink(2, 4, V(0, 0, 0));
    w->setlink(1, 2, V(0, 0, 0));
    w->setlink(1, 3, V(0, 0, 0));
    AppendLinkEntry(w.get(), 2, 1, {1});  // world link: not touched
    EXPECT_EQ(w->SingleUpdateLinks(2), 666);
    w->UpdateLinks(2);
    EXPECT_EQ(w->SingleUpdateLinks(2), 0);
    for (int i = 0; i < w->nLinks; i++) {
        const LinkEntry &l = w->LinkTable[i];
        if (l.mode != 0) continue;
        EXPECT_NE(l.parent, 2);
        for (int k = 0; k < l.count; k++) EXPECT_NE(l.children[k], 2);
    }
    int worldEntries = 0;
    for (int i = 0; i < w->nLinks; i++) worldEntries += w->LinkTable[i].mode != 0 && w->LinkTable[i].parent == 2;
    EXPECT_EQ(worldEntries, 1);
}

// One clean-up step, for each kind on the same table: the entry where n is
// the parent goes whole (666); where n is a child, it leaves the entry
// (1 while other children stay, 666 when the entry empties); links of the
// other kind are never touched; 0 when nothing of the kind names n.
TEST(Links, SingleCleanUpStepOfEachKind) {
    struct Step {
        bool world;
        int n;
        int answer;
        int links;  // entries left
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"world parent", {{true, 2, 666, 3}, {true, 2, 0, 3}}},
        {"world child of two entries", {{true, 7, 1, 4}, {true, 7, 666, 3}, {true, 7, 0, 3}}},
        {"world only child", {{true, 9, 666, 3}, {true, 9, 0, 3}}},
        {"added parent", {{false, 2, 666, 3}, {false, 2, 0, 3}}},
        {"added child", {{false, 4, 666, 3}, {false, 4, 0, 3}}},
        {"no link of that kind", {{true, 4, 0, 4}, {false, 7, 0, 4}, {false, 9, 0, 4}, {true, 33, 0, 4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto w = NewScene();
        w->setlink(2, 4, V(0, 0, 0));            // added: 2 -> 4
        AppendLinkEntry(w.get(), 2, 1, {7, 8});  // world: 2 -> 7, 8
        w->setlink(5, 9, V(3, 0, 0), 1.0f);      // world: 5 -> 9
        ASSERT_EQ(w->nLinks, 3);
        w->setlink(6, 7, V(4, 0, 0), 1.0f);      // world: 6 -> 7
        ASSERT_EQ(w->nLinks, 4);
        for (const Step &s : c.steps) {
            const int answer = s.world ? w->SingleUpdateLinksWorld(s.n) : w->SingleUpdateLinks(s.n);
            EXPECT_EQ(answer, s.answer) << "n " << s.n;
            EXPECT_EQ(w->nLinks, s.links) << "n " << s.n;
        }
        // Whatever went, nothing of the kind still names what was cleared,
        // and the other kind's links all stay.
        int added = 0, world = 0;
        for (int i = 0; i < w->nLinks; i++) {
            const LinkEntry &l = w->LinkTable[i];
            for (int k = 0; k < l.count; k++) {
                (l.mode != 0 ? world : added)++;
                for (const Step &s : c.steps)
                    if (s.answer != 0 && s.world == (l.mode != 0)) {
                        EXPECT_NE(l.parent, s.n);
                        EXPECT_NE(l.children[k], s.n);
                    }
            }
        }
        bool touchedWorld = false, touchedAdded = false;
        for (const Step &s : c.steps)
            if (s.answer != 0) (s.world ? touchedWorld : touchedAdded) = true;
        if (!touchedWorld) {
            EXPECT_EQ(world, 4);
        }
        if (!touchedAdded) {
            EXPECT_EQ(added, 1);
        }
    }
}

TEST(Links, DeletingAnAddedObjectRenumbersOnce) {
    Scene.Clean();
    Scene.nbAddedObjects = 5;
    for (int i = 0; i < 5; i++) Scene.addedObjects[i] = Mesh();
    Scene.setlink(1, 4, V(0, 0, 0));
    Scene.setlink(3, 2, V(0, 0, 0));
    DeleteAddedbyNum(2);
    EXPECT_EQ(Scene.nbAddedObjects, 4);
    ASSERT_EQ(Scene.nLinks, 1);
    EXPECT_EQ(Scene.LinkTable[0].parent, 1);
    ASSERT_EQ(Scene.LinkTable[0].count, 1);
    EXPECT_EQ(Scene.LinkTable[0].children[0], 2);  // the object moved into 2
    Scene.Clean();
}

TEST(Links, TagAddedLinkStopsOnALoop) {
    auto w = NewScene();
    w->nbAddedObjects = 3;
    for (int i = 0; i < 3; i++) w->addedObjects[i] = Mesh();
    w->setlink(0, 1, V(0, 0, 0));
    w->setlink(1, 2, V(0, 0, 0));
    w->setlink(2, 0, V(0, 0, 0));
    w->TagAddedLink(1, 0);
    EXPECT_EQ(w->addedObjects[0]->LinkDepth, 1);
    EXPECT_EQ(w->addedObjects[1]->LinkDepth, 2);
    EXPECT_EQ(w->addedObjects[2]->LinkDepth, 3);
    w->Clean();
}

TEST(Links, DOFrameSkinsWithTwoBones) {
    auto w = NewScene();
    CObject3D *o = new CObject3D();
    o->Init(3, 1);
    o->Vertices[0].Stok = V(1, 0, 0);
    o->Vertices[1].Stok = V(0, 1, 0);
    o->Vertices[2].Stok = V(0, 0, 1);
    o->Vertices[0].Bones[0] = 0;
    o->Vertices[1].Bones[0] = 1;
    o->Vertices[2].Bones[0] = 1;
    o->Faces[0].Init(0, 1, 2);
    o->SetFaces();
    w->objects[0] = o;
    w->nbObjects = 1;
    CTree *t = new CTree();
    t->AllocMatrices(2);
    // Bone 0: translation (10, 0, 0). Bone 1: a quarter turn about z (x to
    // y, y to -x) then translation (0, 0, 5).
    t->Palette[0].m[12] = 10;
    CMatrix &m = t->Palette[1];
    m.m[0] = 0; m.m[1] = 1; m.m[4] = -1; m.m[5] = 0;
    m.m[14] = 5;
    w->skeletons[0] = t;
    w->DOFrame(0);
    const CVector a = o->Vertices[0].Calc, b = o->Vertices[1].Calc, c = o->Vertices[2].Calc;
    EXPECT_FLOAT_EQ(a.x, 11);
    EXPECT_FLOAT_EQ(a.y, 0);
    EXPECT_FLOAT_EQ(b.x, -1);
    EXPECT_FLOAT_EQ(b.y, 0);
    EXPECT_FLOAT_EQ(b.z, 5);
    EXPECT_FLOAT_EQ(c.x, 0);
    EXPECT_FLOAT_EQ(c.z, 6);
    // The face normal follows the world positions: (c - a) x (b - a).
    const CVector e1 = b - a, e2 = c - a;
    const CVector n = o->Faces[0].NormCalc;
    const float nx = e2.y * e1.z - e2.z * e1.y, ny = e2.z * e1.x - e2.x * e1.z, nz = e2.x * e1.y - e2.y * e1.x;
    const float len = sqrtf(nx * nx + ny * ny + nz * nz);
    const float nl = sqrtf(n.x * n.x + n.y * n.y + n.z * n.z);
    ASSERT_GT(nl, 0.0f);
    EXPECT_NEAR(n.x / nl, nx / len, 1e-4f);
    EXPECT_NEAR(n.y / nl, ny / len, 1e-4f);
    EXPECT_NEAR(n.z / nl, nz / len, 1e-4f);
    w->Clean();
}

// FreeTexture empties texture slot n and bump slot n, their images freed
// unless the raw pixels are kept for the side file.
TEST(TextureSlot, FreeTextureEmptiesBothSlots) {
    for (int keep : {0, 1}) {
        auto w = NewScene();
        w->KeepRawPixels = keep;
        uint8_t *px = (uint8_t *)calloc(16, 1), *heights = (uint8_t *)calloc(4, 1);
        TextureSlot &t = w->textures[3];
        t.used = 1;
        t.pixels = px;
        t.width = t.height = 2;
        t.png = (char *)malloc(8);
        t.kind = 2;
        w->bumps[3].used = 1;
        w->bumps[3].pixels = heights;
        w->bumps[3].width = w->bumps[3].height = 2;
        w->textures[4].used = 1;
        w->FreeTexture(3);
        EXPECT_EQ(t.used, 0) << keep;
        EXPECT_EQ(t.pixels, nullptr) << keep;
        EXPECT_EQ(t.png, nullptr) << keep;
        EXPECT_EQ(t.kind, 0) << keep;
        EXPECT_EQ(w->bumps[3].used, 0) << keep;
        EXPECT_EQ(w->bumps[3].pixels, nullptr) << keep;
        EXPECT_EQ(w->textures[4].used, 1) << "the other slots stay";
        w->textures[4].used = 0;
        w->FreeTexture(-1);
        w->FreeTexture(WOX_TEXTURE_SLOTS);
        if (keep) {  // the side file's owner frees the kept images
            free(px);
            free(heights);
        }
    }
}

// CleanKeepTextures drops the objects and the lights and keeps the texture
// slots with their images.
TEST(SceneClean, CleanKeepTexturesKeepsTheSlots) {
    auto w = NewScene();
    w->nbObjects = 1;
    w->nbAddedObjects = 1;
    w->objects[0] = Mesh();
    w->addedObjects[0] = Mesh();
    w->nLights = 2;
    uint8_t *px = (uint8_t *)calloc(16, 1);
    w->textures[2].used = 1;
    w->textures[2].pixels = px;
    w->textures[2].width = w->textures[2].height = 2;
    w->CleanKeepTextures();
    EXPECT_EQ(w->objects[0], nullptr);
    EXPECT_EQ(w->addedObjects[0], nullptr);
    EXPECT_EQ(w->nbObjects, 0);
    EXPECT_EQ(w->nbAddedObjects, 0);
    EXPECT_EQ(w->nLights, 0);
    EXPECT_EQ(w->textures[2].used, 1);
    EXPECT_EQ(w->textures[2].pixels, px);
    w->FreeTextureSlots(1);
}

// The loader's "bump map void" stage saves the scene under the auto-save
// name with the auto-save parameters: the raw form asked for reads back
// uncompressed with the same objects.
TEST(SceneClean, AutoSaveStageUsesItsParameters) {
    const std::string path = TempPath("autosave_out.wox");
    remove(path.c_str());
    auto w = NewScene();
    w->nbObjects = 1;
    w->objects[0] = Mesh();
    w->SetAutoSavingFileName((char *)path.c_str());
    w->SetAutoSavingParameters(false, 0, false, WOX_SAVE_RAW);
    w->BumpMapVoidStage();
    auto again = NewScene();
    ASSERT_GE(again->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    ASSERT_EQ(again->nbObjects, 1);
    EXPECT_EQ(again->objects[0]->nVertices, w->objects[0]->nVertices);
    EXPECT_EQ(again->Header.compression, 0) << "the raw form asked for";
    // The default parameters give the packed form.
    w->SetAutoSavingParameters(false, 0, false, 0);
    w->BumpMapVoidStage();
    auto packed = NewScene();
    ASSERT_GE(packed->Load((char *)path.c_str(), WOX_LOAD_NO_EFFECTS), 0) << WOXFileMessage;
    ASSERT_FALSE(WOXFileRefused()) << WOXFileMessage;
    EXPECT_NE(packed->Header.compression, 0);
    w->SetAutoSavingFileName(nullptr);
    w->Clean();
    again->Clean();
    packed->Clean();
    remove(path.c_str());
}

// One clean-up step of the world links: a parent entry goes (666), a child
// is unlinked (1 while other children stay), and added links are not the
// world twin's business.
TEST(Links, SingleUpdateOfTheWorldLinks) {
    auto w = NewScene();
    w->setlink(2, 4, V(0, 0, 0), 1.0f);
    w->setlink(1, 2, V(0, 0, 0), 1.0f);
    w->setlink(1, 3, V(0, 0, 0), 1.0f);
    w->setlink(7, 2, V(0, 0, 0));  // an added link
    EXPECT_EQ(w->SingleUpdateLinksWorld(2), 666);  // entry of parent 2 removed
    EXPECT_EQ(w->SingleUpdateLinksWorld(2), 1);    // 2 unlinked from parent 1, 3 stays
    EXPECT_EQ(w->SingleUpdateLinksWorld(2), 0);
    int added = 0;
    for (int i = 0; i < w->nLinks; i++) {
        const LinkEntry &l = w->LinkTable[i];
        if (l.mode == 0) {
            added += l.parent == 7 && l.count == 1 && l.children[0] == 2;
            continue;
        }
        EXPECT_NE(l.parent, 2);
        for (int k = 0; k < l.count; k++) EXPECT_NE(l.children[k], 2);
    }
    EXPECT_EQ(added, 1);
    EXPECT_EQ(w->SingleUpdateLinks(2), 666);  // the added twin reaches the added link, its only child
}
