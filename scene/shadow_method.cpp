// The change of a scene's shadows method at run time, and the shadow-edge
// buffers that only the stencil method (0) draws: building the missing ones
// of a scene, freeing them, and carrying both over to the secondary scenes
// registered with the scene.
//
// A world object gets an edge buffer here only when it morphs (its faces'
// winding reversed while the buffer is built, streams 0x128000D) or has a
// skeleton (streams 0x900D); both share the translated program of the
// provider scene's volume effect. An added object owns one unless it casts
// no shadow (attribute bit 8) or is an instance of another added object,
// which shows its source's buffers.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/draw_callbacks.h"
#include "scene/effect_set.h"
#include "scene/scene_release.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <cstring>

namespace {

WOX *SceneOfRecord(SecondaryScene *record) { return record ? record->scene : nullptr; }

// A new edge buffer of mesh o with the given streams, on renderer api,
// drawing with the program of `program` when it is given.
CVertexBuffer *EdgeBuffer(C3DAPIBASE *api, CObject3D *o, unsigned streams, bool reverse, CVertexBuffer *program) {
    CVertexBuffer *edges = new CVertexBuffer();
    edges->SetAPI(api);
    edges->api = api;
    if (reverse) o->InverseOrientation();
    edges->CreateDegeneratedEdgesDynamicMerged(o, streams);
    if (reverse) o->InverseOrientation();
    if (program) edges->CloneVertexProgram(program);
    return edges;
}

// The slots that CreateFullEdgesBuffers leaves as the secondary scene has
// them: the spot-light families (shadow-mapping forms, _SPOT, _SPM and
// _SPOTM members, soft forms included), the daylight-mix roles and the two
// ambient environment-mapped effects.
bool KeptBySecondary(const char *name) {
    if (strncmp(name, "SHADOWMAPPINGS", 14) == 0) return true;
    if (strstr(name, "_SPOT") || strstr(name, "_SPM")) return true;
    static const char *const kept[] = {"EFFECT_SCRIPT_BUMPWO_D_MIX", "EFFECT_SCRIPT_BUMPWO_D_MIX_MORPH",
                                       "EFFECT_SCRIPT_BUMP_ENVMAP_AMB", "EFFECT_SCRIPT_BUMP_ENVMAP_MORPH_AMB"};
    for (const char *k : kept)
        if (strcmp(name, k) == 0) return true;
    return false;
}

void CopyEdgeEffectSlots(WOX *to, WOX *from) {
#define WOX_COPY_EDGE_SLOT(name) \
    if (!KeptBySecondary(#name)) to->name = from->name;
    WOX_BUILTIN_EFFECT_SLOTS(WOX_COPY_EDGE_SLOT)
    WOX_ROLE_EFFECT_SLOTS(WOX_COPY_EDGE_SLOT)
#undef WOX_COPY_EDGE_SLOT
}

}  // namespace

void WOX::SetShadowVolumeLength(float length) { ShadowVolumeLength = length; }

void WOX::InitEdgesVertexBuffers(WOX *provider) {
    if (FullRendering != 1) return;
    if (!provider) provider = this;
    C3DAPIBASE *api = API;
    // Buffers are made on the scene's renderer: without one there is
    // nothing to draw them with.
    if (!api) return;
    for (int i = 0; i < Count(nbObjects); i++) {
        CObject3D *o = objects[i];
        if (!o || o->nVertices <= 0 || o->nFaces <= 0) continue;
        if (o->nKeys > 0 && !WorldEdgeVB[i])
            WorldEdgeVB[i] = EdgeBuffer(api, o, 0x128000d, true, provider->EFFECT_SCRIPT_SHADOW_MORPH);
        if (skeletons[i] && !WorldEdgeVB[i])
            WorldEdgeVB[i] = EdgeBuffer(api, o, 0x900d, false, provider->EFFECT_SCRIPT_SHADOWOBJTREE);
    }
    if (TAG_VERTEXBUFFER_SHADOWS_MERGED != 1) return;
    const int na = Count(nbAddedObjects);
    const bool stencil = api->CheckDevice(1);
    for (int i = 0; i < na; i++) {
        CObject3D *o = addedObjects[i];
        if (!o) continue;
        // An instance takes its source's entries as they stand at this point
        // of the walk (the table has no entry past its end).
        if (o->Shared >= 0) {
            const int s = o->Shared;
            AddedVB[i] = s < WOX_MAX_OBJECTS ? AddedVB[s] : nullptr;
            AddedEdgeVB[i] = s < WOX_MAX_OBJECTS ? AddedEdgeVB[s] : nullptr;
            o->EdgeOwner = nullptr;
            continue;
        }
        if (o->Attribut & 8) {
            if (o->EdgeOwner == o) FreeBuffer(AddedEdgeVB[i]);
            o->EdgeOwner = nullptr;
            AddedEdgeVB[i] = nullptr;
            continue;
        }
        if (!stencil) {
            if (o->EdgeOwner == o) FreeBuffer(AddedEdgeVB[i]);
            o->EdgeOwner = nullptr;
            AddedEdgeVB[i] = nullptr;
            continue;
        }
        if (AddedEdgeVB[i]) continue;
        if (o->nVertices <= 0 || o->nFaces <= 0) continue;
        const bool morph = o->nKeys > 0;
        AddedEdgeVB[i] = EdgeBuffer(api, o, morph ? 0x128000d : 0x300d, true,
                                    morph ? provider->EFFECT_SCRIPT_SHADOW_MORPH : nullptr);
        o->EdgeOwner = o;
    }
}

void WOX::FreeEdgesVertexBuffers(WOX *) {
    if (FullRendering != 1) return;
    for (int i = 0; i < Count(nbObjects); i++) {
        CObject3D *o = objects[i];
        if (o && (o->nKeys > 0 || skeletons[i])) FreeBuffer(WorldEdgeVB[i]);
    }
    for (int i = 0; i < Count(nbAddedObjects); i++) {
        CObject3D *o = addedObjects[i];
        if (!o) continue;
        if (o->Shared < 0) FreeBuffer(AddedEdgeVB[i]);
        else AddedEdgeVB[i] = nullptr;
        o->EdgeOwner = nullptr;
    }
}

void WOX::UpdateVertexBufferInChangeOfShadowsMethod(int method) {
    const int old = ShadowsMethod;
    if (method != old) {
        ShadowsMethod = method;
        shaders_init();
        if (method >= 0 && method < 4) ShadowsMethodUsed[method] = 1;
        if (FullRendering == 1) {
            if (old == 0) FreeEdgesVertexBuffers(this);
            if (method == 0) InitEdgesVertexBuffers(this);
            if (!IsSecondaryScene) {
                for (CElement<SecondaryScene *> *e = SecondaryScenes.First; e; e = e->next) {
                    WOX *other = SceneOfRecord(e->data);
                    if (!other || other == this) continue;
                    other->ShadowsMethod = method;
                    if (old == 0) other->FreeEdgesVertexBuffers(this);
                    if (method == 0) other->InitEdgesVertexBuffers(this);
                }
                SecondaryScenes.Current = nullptr;
            }
        }
    }
    // The effects follow in every case (shaders_init has shared them when
    // the method changed; a repeated method shares them again).
    if (!IsSecondaryScene) ShareShaders();
}

void WOX::CreateFullEdgesBuffers() {
    if (FullRendering == 1) {
        InitEdgesVertexBuffers(this);
        if (!IsSecondaryScene) {
            for (CElement<SecondaryScene *> *e = SecondaryScenes.First; e; e = e->next) {
                WOX *other = SceneOfRecord(e->data);
                if (other && other != this) other->InitEdgesVertexBuffers(this);
            }
            SecondaryScenes.Current = nullptr;
        }
    }
    if (IsSecondaryScene) return;
    for (CElement<SecondaryScene *> *e = SecondaryScenes.First; e; e = e->next) {
        WOX *other = SceneOfRecord(e->data);
        if (other && other != this) CopyEdgeEffectSlots(other, this);
    }
    SecondaryScenes.Current = nullptr;
}

void WOX::DeleteFullEdgesBuffers() {
    if (FullRendering != 1) return;
    FreeEdgesVertexBuffers(this);
    if (IsSecondaryScene) return;
    for (CElement<SecondaryScene *> *e = SecondaryScenes.First; e; e = e->next) {
        WOX *other = SceneOfRecord(e->data);
        if (other && other != this) other->FreeEdgesVertexBuffers(this);
    }
    SecondaryScenes.Current = nullptr;
}
