// Emptying the scene and releasing single objects. Every table entry is
// either released (the owner: release, delete, null) or forgotten (a sharer:
// null only), so that each buffer and mesh is released exactly once.
#include "scene/scene_release.h"
#include "scene/wox.h"

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/skeleton.h"
#include "spatial/bsp_light.h"

#include <cstdlib>


void WOX::CleanImpostors() {
    // Every entry, counted or not: an empty one is skipped.
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        CObject3D *o = addedObjects[i];
        if (!o || o->Shared < 0) continue;
        // The buffers are the source object's: only the instance forgets them.
        AddedVB[i] = AddedEdgeVB[i] = nullptr;
        o->Shared = -1;
    }
}

void WOX::CleanKeepTextures() {
    CleanImpostors();
    ResetWorldObjectsAnd(0);
}

void WOX::CleanAllExceptObjects() {
    // Borrowed pointers go first, so that the releases below meet only
    // buffers that their entry owns.
    CleanImpostors();
    for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
        SRCleanWO(i);
        for (void *&p : AddedPlacements[i]) {
            free(p);
            p = nullptr;
        }
        AddedTag[i] = 0;
        if (AddedEdgeVB[i] == AddedVB[i]) AddedEdgeVB[i] = nullptr;
        FreeBuffer(AddedEdgeVB[i]);
        FreeBuffer(AddedVB[i]);
        FreeMesh(WorldMeshes2[i]);
        FreeMesh(WorldMeshes3[i]);
        if (skeletons[i]) {
            skeletons[i]->Free();
            delete skeletons[i];
            skeletons[i] = nullptr;
        }
        for (CNode *&node : NodeBuffers[i]) {
            delete node;
            node = nullptr;
        }
        WorldObjectKeyCount[i] = 0;
        FreeMesh(WorldPhysicMeshes[i]);
        FreeMesh(WorldPhysicVoidMeshes[i]);
        FreeMesh(AddedPhysicVoidMeshes[i]);
        FreeBuffer(AddedMorphVB[i]);
        FreeBuffer(LightmapVB[i]);
        FreeBuffer(VegetalShadowVB[i]);
        free(VegetalShadowData[i]);
        VegetalShadowData[i] = nullptr;
    }
    for (CBSPLight *&t : LightBSP) CBSPLight::Delete(t);
    CBSPLight::Delete(DayLightBSP);
}

void WOX::KillAdded(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    // The buffers first, while the mesh still tells whether they are
    // borrowed; Free releases the packed copy with the mesh.
    KillAddedVB(n);
    FreeMesh(addedObjects[n]);
}

void WOX::KillAddedVB(int n) {
    if (n < 0 || n >= WOX_MAX_OBJECTS) return;
    CObject3D *o = addedObjects[n];
    if (o && o->Shared >= 0) {
        // Borrowed from the object this one stands in for.
        AddedVB[n] = AddedEdgeVB[n] = nullptr;
        return;
    }
    if (AddedEdgeVB[n] == AddedVB[n]) AddedEdgeVB[n] = nullptr;
    FreeBuffer(AddedVB[n]);
    FreeBuffer(AddedEdgeVB[n]);
}

void WOX::Kill() {
    shaders_kill();
    if (API) API->ReleaseLightmaps();
}

void WOX::SetMode(int mode) {
    switch (mode) {
    case 666: LightmapOption = 1; break;
    case 667: LightmapOption = 0; break;
    case 668: Reflections = 1; break;
    case 669: Reflections = 0; break;
    default: VertexBufferMode = mode; break;
    }
}

void WOX::SetCleanSelectors(int wo, int woadd, int veg, int textures, int light) {
    CleanWorld = WrapSub(1, wo);
    CleanAdded = WrapSub(1, woadd);
    CleanVegetals = WrapSub(1, veg);
    CleanTextures = WrapSub(1, textures);
    CleanLight = WrapSub(1, light);
}
