// Construction, destruction, resets and numbered switches of the scene.
#include "scene/scene_release.h"
#include "scene/vegetal.h"
#include "scene/wox.h"

#include "core/zero_block.h"
#include "mesh/alpha_tess.h"
#include "mesh/generator.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/scene_hooks.h"
#include "scene/skeleton.h"
#include "spatial/bsp_light.h"

#include <cstdlib>
#include <cstring>
#include <new>

WOX Scene;
WOX *ActualScene = &Scene;

bool SceneTexturePixels(int nt, const uint8_t **rgba, int *width, int *height) {
    if (nt < 0 || nt >= WOX_TEXTURE_SLOTS) return false;
    const TextureSlot &t = Scene.textures[nt];
    if (!t.used || !t.pixels || t.width <= 0 || t.height <= 0) return false;
    *rgba = t.pixels;
    *width = t.width;
    *height = t.height;
    return true;
}
WOX *ActualTextureScene = &Scene;

bool (*WOXGrowVegetals)(WOX *scene, CDataReader *block, int version, char *message, int messageSize) = nullptr;

CObject3D *ActualAddedObject(int add) {
    if (!ActualScene || add < 0 || add >= ActualScene->nbAddedObjects || add >= WOX_MAX_OBJECTS) return nullptr;
    return ActualScene->addedObjects[add];
}

namespace {

// The scene builds its light trees itself (scene/shadow_trees.cpp) and
// frees them itself.
void FreeTree(CBSPLight *&t) { CBSPLight::Delete(t); }

}  // namespace

void *WOX::operator new(size_t size) { return ZeroBlockNew(size); }

void WOX::operator delete(void *p) noexcept { ZeroBlockDelete(p); }

WOX::WOX() {
    // Zero storage needs none of the zero tables written (the member
    // initialisers of the large tables are left out for that reason).
    const bool fresh = ZeroBlockTake(this) || this == &Scene;
    if (!fresh) {
        memset(BoneSegments, 0, sizeof(BoneSegments));
        memset(nWorldNeighbours, 0, sizeof(nWorldNeighbours));
        memset(WorldNeighbours, 0, sizeof(WorldNeighbours));
        memset(WorldSmoothing, 0, sizeof(WorldSmoothing));
        memset(skeletons, 0, sizeof(skeletons));
        memset(NodeBuffers, 0, sizeof(NodeBuffers));
        memset(WorldObjectKeyCount, 0, sizeof(WorldObjectKeyCount));
        memset(objects, 0, sizeof(objects));
        memset(WorldMeshes2, 0, sizeof(WorldMeshes2));
        memset(WorldMeshes3, 0, sizeof(WorldMeshes3));
        memset(addedObjects, 0, sizeof(addedObjects));
        memset(WorldPhysicMeshes, 0, sizeof(WorldPhysicMeshes));
        memset(WorldPhysicVoidMeshes, 0, sizeof(WorldPhysicVoidMeshes));
        memset(AddedPhysicVoidMeshes, 0, sizeof(AddedPhysicVoidMeshes));
        memset(WorldBuffers, 0, sizeof(WorldBuffers));
        memset(WorldEdgeVB, 0, sizeof(WorldEdgeVB));
        memset(WorldReflectionVB, 0, sizeof(WorldReflectionVB));
        memset(WorldDynamicVB, 0, sizeof(WorldDynamicVB));
        memset(AddedVB, 0, sizeof(AddedVB));
        memset(AddedEdgeVB, 0, sizeof(AddedEdgeVB));
        memset(AddedMorphVB, 0, sizeof(AddedMorphVB));
        memset(VegetalShadowVB, 0, sizeof(VegetalShadowVB));
        memset(LightmapVB, 0, sizeof(LightmapVB));
        memset(VegetalShadowData, 0, sizeof(VegetalShadowData));
        memset(VegetalShadowSizes, 0, sizeof(VegetalShadowSizes));
        memset(LinkTable, 0, sizeof(LinkTable));
        memset(LightBSP, 0, sizeof(LightBSP));
        memset(LightBSPCopies, 0, sizeof(LightBSPCopies));
        memset(AddedPlacements, 0, sizeof(AddedPlacements));
        memset(Vegetals, 0, sizeof(Vegetals));
        memset(VegetalRecords, 0, sizeof(VegetalRecords));
        memset(LightShortlist, 0, sizeof(LightShortlist));
        memset(LightShortlistDistance, 0, sizeof(LightShortlistDistance));
        memset(nLightShortlist, 0, sizeof(nLightShortlist));
        memset(DrawClasses, 0, sizeof(DrawClasses));
        memset(VegetalShadowSide, 0, sizeof(VegetalShadowSide));
        memset(WorldAnimated, 0, sizeof(WorldAnimated));
        memset(AddedLightActive, 0, sizeof(AddedLightActive));
        memset(EnvObjects, 0, sizeof(EnvObjects));
        memset(WOCopies, 0, sizeof(WOCopies));
        memset(AddedCopies, 0, sizeof(AddedCopies));
        Clones.Clear();
    }
    // The clone records take their values when first reached (CloneTable);
    // then the values the initialisers above cannot express.
    memset(AddedVisible, 1, sizeof(AddedVisible));
    memset(WorldVisible, 1, sizeof(WorldVisible));
    memset(AddedAnimated, 1, sizeof(AddedAnimated));
    UnderwaterColor.Init(0.35f, 0.35f, 0.8f, 1.0f);
    Ambient.Init(0.1f, 0.1f, 0.1f, 1.0f);
    AmbientSecond.Init(0.1f, 0.1f, 0.1f, 1.0f);
    DayLightVector.Init(1.2f, 1.0f, -1.3f);
    DayLightVector.Normalise();
    WaterAspect.Init(1, 1, 1);
    ViewMatrix.Id();
    SceneMatrix.Id();
    ShadowRef.Id();
    SavedView.Id();
    for (CMatrix &m : ShadowRefFour) m.Id();
    for (int16_t &a : AlphaOverrideTable) a = 100;
    for (float &f : SoftShadowFalloff) f = 0.042f;
    SmoothingContext00.reset();
    SmoothingContextTex.reset();
    SmoothingContext1.reset();
    SmoothingContext2.reset();
    SmoothingContext4.reset();
    SmoothingContextAmbient.reset();
    EffectContext.reset();
    LightmapScratch = (char *)calloc(1, WOX_LIGHTMAP_SCRATCH);
    SetLowPrecision();
    // On zero storage every table SetToNull forgets is null already; only
    // the added objects' body kinds start at 6 ("FULLMESH").
    if (fresh) memset(AddedTag, 6, sizeof(AddedTag));
    else SetToNull();
    CleanUpdates();
}

WOX::~WOX() {
    auto freeGenerator = [](CGenerator *&g) {
        if (!g) return;
        delete[] g->Vertices;
        delete[] g->Faces;
        g->Vertices = nullptr;  // released here: the destructor must not again
        g->Faces = nullptr;
        delete g;
        g = nullptr;
    };
    freeGenerator(Generator);
    for (CGenerator *&g : Generators) freeGenerator(g);
    freeGenerator(FixedObjects);
    FreePVS();
    free(RandomShadowTable);
    free(LightmapScratch);
    free(ScriptText);
    // Owned by the scene as well, and freed here so that a scene that is
    // destroyed without a last reset leaks nothing of what it read.
    free(Thumb);
    free(LegacyBlock);
    DeleteAllInsideFiles();
    // The slots' memory (not the renderer's textures, which may be gone).
    for (TextureSlot &t : textures) {
        free(t.png);
        free(t.jpeg2000);
        free(t.pixels);
        free(t.glowPixels);
        free(t.externalData);
        free(t.spare);
    }
    for (BumpSlot &b : bumps) {
        free(b.pixels);
        free(b.jpeg2000);
        free(b.spare);
    }
    // Only prepared records can own a palette.
    for (int i = 0, n = Clones.Prepared(); i < n; i++) {
        delete[] Clones[i].Palette;
        Clones[i].Palette = nullptr;
    }
}

void WOX::SetToNull() {
    // Forgets only: the owners have been released already (or, right after
    // construction, every pointer is null). The texture slots need nothing
    // here: a slot that the reset freed is an empty record again, and one
    // that the selectors keep is left whole. The script effects are
    // forgotten too (not released: a slot or a backup may still draw with
    // one).
    TextureShift = 0;
    for (CVertexBuffer *&e : ScriptShaders) e = nullptr;
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        if (CleanAdded) {
            for (void *&p : AddedPlacements[i]) p = nullptr;
            AddedTag[i] = 6;
            addedObjects[i] = nullptr;
            AddedVB[i] = AddedMorphVB[i] = nullptr;
        }
        if (CleanWorld) {
            skeletons[i] = nullptr;
            for (CNode *&n : NodeBuffers[i]) n = nullptr;
            WorldObjectKeyCount[i] = 0;
            objects[i] = WorldMeshes2[i] = WorldMeshes3[i] = nullptr;
            WorldPhysicMeshes[i] = WorldPhysicVoidMeshes[i] = AddedPhysicVoidMeshes[i] = nullptr;
            AddedEdgeVB[i] = nullptr;
            WorldBuffers[i] = WorldEdgeVB[i] = WorldReflectionVB[i] = WorldDynamicVB[i] = nullptr;
        }
        LightmapVB[i] = nullptr;
        if (CleanVegetals) {
            VegetalShadowVB[i] = nullptr;
            VegetalShadowData[i] = nullptr;
        }
    }
    // The light trees are the scene's own: released, not forgotten.
    for (CBSPLight *&t : LightBSP) FreeTree(t);
    FreeTree(DayLightBSP);
}

void WOX::SetLowPrecision() {
    SMALLF = 0.00001f;
    SMALLF2 = 0.001f;
    SMALLF3 = 0.01f;
    HighPrecision = 0;
}

void WOX::SetHighPrecision() {
    SMALLF = 0.000001f;
    SMALLF2 = 0.00001f;
    SMALLF3 = 0.001f;
    HighPrecision = 1;
}

void WOX::CleanUpdates() { memset(changed, 0, sizeof(changed)); }

void WOX::Clean() {
    TextureShift = 0;
    firstSelectedWorldObject = secondSelectedWorldObject = -1;
    // The group settings the scene file stores: a scene saved after a
    // reset must not carry the previous scene's selections.
    SceneID = 0;
    for (int g = 0; g < 4; g++) {
        SceneIDGroups[g] = 15;
        GroupSelections[g] = 0;
        GroupEditTargets[g] = 0;
    }
    CleanImpostors();
    auto freeGenerator = [](CGenerator *&g) {
        if (!g) return;
        delete[] g->Vertices;
        delete[] g->Faces;
        g->Vertices = nullptr;
        g->Faces = nullptr;
        delete g;
        g = nullptr;
    };
    freeGenerator(Generator);
    for (CGenerator *&g : Generators) freeGenerator(g);
    free(LegacyBlock);
    LegacyBlock = nullptr;
    memset(Comment, 0, sizeof(Comment));
    ResetWorldObjectsAndTextures();
    SetToNull();
    memset(WorldVisible, 1, sizeof(WorldVisible));
    for (float &f : SoftShadowFalloff) f = 0.042f;
    IsSecondaryScene = 0;
}

// Slot n's texture and bump map: their images and packed forms (the raw
// pixels only with pixelsToo) and their renderer textures; both records
// end empty.
void WOX::FreeTextureSlot(int n, int pixelsToo) {
    TextureSlot &t = textures[n];
    if (t.used) {
        free(t.png);
        free(t.externalData);
        free(t.jpeg2000);
        free(t.spare);
        if (pixelsToo) free(t.pixels);
        free(t.glowPixels);
        t = TextureSlot();
        if (API) {
            API->FreeTexture(n);
            API->FreeTexture(n + 448);
            if (SunShadedBumps) API->FreeTexture(n + 1344);
        }
    }
    BumpSlot &b = bumps[n];
    if (b.used) {
        if (pixelsToo) free(b.pixels);
        free(b.jpeg2000);
        b = BumpSlot();
        if (API) {
            API->FreeTexture(n + 224);
            API->FreeTexture(n + 672);
            API->FreeTexture(n + 1120);
        }
    }
    t.used = b.used = 0;
}

void WOX::FreeTextureSlots(int pixelsToo) {
    for (int n = 0; n < WOX_TEXTURE_SLOTS; n++) FreeTextureSlot(n, pixelsToo);
}

void WOX::FreeTexture(int n) {
    if (n < 0 || n >= WOX_TEXTURE_SLOTS) return;
    FreeTextureSlot(n, KeepRawPixels == 0);
}

void WOX::FreeVegetals(bool onlyOwned) {
    for (int i = 0; i < nVegetals && i < WOX_MAX_OBJECTS; i++) {
        const bool owned = !onlyOwned || !VegetalRecords[i] || *(int32_t *)VegetalRecords[i] == 0;
        if (owned)
            for (CVegetal *&p : Vegetals[i])
                if (p) FreeVegetal(p);
        // The stored record belongs to the scene whatever the plant objects
        // share: forgetting it would lose it at every load.
        free(VegetalRecords[i]);
        VegetalRecords[i] = nullptr;
        Vegetals[i][0] = Vegetals[i][1] = nullptr;
    }
    nVegetals = 0;
}

void WOX::CleanAll_Obj_Vb() {
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = addedObjects[i];
        if (o && o->Shared >= 0) {
            AddedVB[i] = AddedEdgeVB[i] = nullptr;
            o->Shared = -1;
        }
    }
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        if (CleanAdded) {
            FreeBuffer(AddedVB[i]);
            FreeBuffer(AddedEdgeVB[i]);
            FreeBuffer(AddedMorphVB[i]);
            FreeMesh(addedObjects[i]);
            for (void *&p : AddedPlacements[i]) {
                free(p);
                p = nullptr;
            }
            AddedTag[i] = 0;
            FreeMesh(AddedPhysicVoidMeshes[i]);
        }
        if (CleanWorld) {
            if (WorldReflectionVB[i] == WorldBuffers[i]) WorldReflectionVB[i] = nullptr;
            // The edge buffer may be the main buffer itself: released once.
            if (WorldEdgeVB[i] == WorldBuffers[i]) WorldEdgeVB[i] = nullptr;
            FreeBuffer(WorldReflectionVB[i]);
            FreeBuffer(WorldBuffers[i]);
            FreeBuffer(WorldEdgeVB[i]);
            FreeBuffer(WorldDynamicVB[i]);
            FreeMesh(objects[i]);
            FreeMesh(WorldMeshes2[i]);
            FreeMesh(WorldMeshes3[i]);
            FreeMesh(WorldPhysicMeshes[i]);
            FreeMesh(WorldPhysicVoidMeshes[i]);
            if (skeletons[i]) {
                skeletons[i]->Free();
                delete skeletons[i];
                skeletons[i] = nullptr;
            }
            // Every attached node, not only the first 32: a file may attach
            // up to the table's 128.
            for (CNode *&n : NodeBuffers[i]) {
                delete n;
                n = nullptr;
            }
            WorldObjectKeyCount[i] = 0;
        }
        FreeBuffer(LightmapVB[i]);
        if (CleanVegetals) {
            FreeBuffer(VegetalShadowVB[i]);
            free(VegetalShadowData[i]);
            VegetalShadowData[i] = nullptr;
        }
    }
    for (CBSPLight *&t : LightBSP) FreeTree(t);
    FreeTree(DayLightBSP);
    if (CleanWorld) nbObjects = 0;
    if (CleanAdded) nbAddedObjects = 0;
    firstSelectedWorldObject = secondSelectedWorldObject = -1;
}

namespace {

// Steps 1 to 5 of the two scene resets.
void ResetCommon(WOX *w, bool insideFiles) {
    w->TextureShift = 0;
    if (insideFiles) w->DeleteAllInsideFiles();
    for (LinkEntry &l : w->LinkTable) l.parent = l.count = 0;
    w->nLinks = 0;
    w->SecondaryScenes.Free();
    w->LightmapSize = DEF_SIZE_LIGHTMAP_INIT;
    w->InitLightmaps();
    w->FullRendering = w->ReservedWord = w->EdgeDisplay = 0;
    w->CleanAll_Obj_Vb();
}

}  // namespace

void WOX::ResetWorldObjectsAndTextures() {
    ResetCommon(this, CleanInsideFiles != 0);
    if (CleanVegetals && nVegetals > 0) FreeVegetals(false);
    if (CleanLight) {
        if (!IsSecondaryScene && API) API->nLights = 0;
        nLights = 0;
    }
    if (CleanWorld) nbObjects = 0;
    if (CleanAdded) nbAddedObjects = 0;
    if (CleanTextures) {
        const int pixels = KeepRawPixels == 0 || KeepRawPixels == 555;
        FreeTextureSlots(pixels);
    }
    // Lightmap lists of world objects that survived (world-objects switch
    // off) are dropped with the lightmaps themselves.
    for (int i = 0; i < nbObjects && i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = objects[i];
        if (!o || WorldSmoothing[i] != 0 || skeletons[i] || WorldObjectKeyCount[i] || o->nKeys) continue;
        o->Lightmap = nullptr;
    }
}

void WOX::ResetWorldObjectsAnd(int texturesToo) {
    ResetCommon(this, true);
    // Every plant goes with the scene: one only forgotten here would keep
    // its meshes and buffers for good.
    FreeVegetals(false);
    if (!IsSecondaryScene && API) API->nLights = 0;
    nLights = 0;
    nbObjects = 0;
    nbAddedObjects = 0;
    if (texturesToo) FreeTextureSlots(KeepRawPixels == 0);
}

void WOX::SetParams(int n) {
    switch (n) {
    case 1: LightmapSwitchA = 1; break;
    case 2: LightmapSwitchA = 0; LightmapSwitchC = 0; break;
    case 3: LightmapSwitchB = 0; break;
    case 4: LightmapSwitchB = 1; break;
    case 5: LightmapSwitchC = 1; break;
    case 6: SunShadedBumps = 1; break;
    case 7: ShadowPass = 0; break;
    case 8: ShadowPass = 1; break;
    case 9: VegetalShadowSize = 1; break;
    case 10: VegetalShadowSize = 0; break;
    case 11: KeepRawPixels = 1; break;
    case 12: KeepRawPixels = 0; break;
    case 13: VegetalShadowSize = -1; break;
    case 14: AlphaOverride = 1; break;
    case 15: AlphaOverride = 0; break;
    case 16: DynamicLightBuffers = 1; break;
    case 17: VegetalShadowMode = 0; break;
    case 18: VegetalShadowMode = 666; break;
    case 19: ShadowMethodSwitch = 1; break;
    case 20: ShadowMethodSwitch = 0; break;
    case 21: VegetalShadowMode = 1332; break;
    case 22: ApproximateVegetalShadows = 0; break;
    case 23: ApproximateVegetalShadows = 1; break;
    case 24: CreateVertexBuffers = 1; break;
    case 25: CreateVertexBuffers = 0; break;
    case 26: DynamicLightBuffers = 0; break;
    case 27: ConeVolumes = 1; break;
    case 28: ConeVolumes = 0; break;
    case 29: KeepRawPixels = 555; break;
    case 30: WaterEffect = 1; break;
    case 31: WaterEffect = 0; break;
    case 32: DayLightSpot = 1; break;
    case 33: DayLightSpot = 0; break;
    case 34: ShowInstances = 0; break;
    case 35: ShowInstances = 1; break;
    default: break;
    }
}

void WOX::SetThumb(char *data, int size) {
    free(Thumb);
    Thumb = data;
    ThumbSize = data ? size : 0;
}

void WOX::SetAutoSavingFileName(char *path) {
    // The caller's text itself, which the caller keeps alive.
    AutoSavingFileName = path;
}

void WOX::SetAutoSavingParameters(bool precalc, int selector, bool lightmapForm, int flags) {
    AutoSaving.precalc = precalc ? 1 : 0;
    AutoSaving.selector = selector;
    AutoSaving.lightmapForm = lightmapForm ? 1 : 0;
    AutoSaving.flags = flags;
}

void WOX::CleanRRD() {
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = addedObjects[i];
        if (o && o->Shared >= 0) {
            AddedVB[i] = AddedEdgeVB[i] = nullptr;
            o->Shared = -1;
        }
    }
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        if (WorldReflectionVB[i] == WorldBuffers[i]) WorldReflectionVB[i] = nullptr;
        if (WorldEdgeVB[i] == WorldBuffers[i]) WorldEdgeVB[i] = nullptr;
        FreeBuffer(WorldEdgeVB[i]);
        FreeBuffer(WorldReflectionVB[i]);
        FreeBuffer(WorldBuffers[i]);
        FreeBuffer(AddedVB[i]);
        FreeBuffer(AddedEdgeVB[i]);
        FreeBuffer(AddedMorphVB[i]);
        FreeBuffer(WorldDynamicVB[i]);
        FreeBuffer(LightmapVB[i]);
        FreeBuffer(VegetalShadowVB[i]);
        FreeMesh(WorldMeshes2[i]);
        FreeMesh(WorldMeshes3[i]);
        FreeMesh(WorldPhysicMeshes[i]);
        FreeMesh(WorldPhysicVoidMeshes[i]);
        free(VegetalShadowData[i]);
        VegetalShadowData[i] = nullptr;
    }
    FreeTree(DayLightBSP);
    for (CBSPLight *&t : LightBSP) FreeTree(t);
    for (int k = 0; k < WOX_WORKERS; k++) {
        FreeTree(DayLightBSPCopies[k]);
        for (CBSPLight *&t : LightBSPCopies[k]) FreeTree(t);
    }
    auto freeGenerator = [](CGenerator *&g) {
        if (!g) return;
        delete[] g->Vertices;
        delete[] g->Faces;
        g->Vertices = nullptr;  // released here: the destructor must not again
        g->Faces = nullptr;
        delete g;
        g = nullptr;
    };
    freeGenerator(Generator);
    for (CGenerator *&g : Generators) freeGenerator(g);
}

void WOX::ResetWorldObjectsAndTexturesSuperRendu() {
    TextureShift = 0;
    CleanRRD();
    InitLightmaps();
}
