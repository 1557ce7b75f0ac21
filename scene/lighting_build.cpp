// The frame of the static lighting: the eight base lightmaps every scene
// starts with, and the step-wise build that lights a scene one piece at a
// time: light trees first, then one bake step per world object, then one
// vertex-buffer step per world object. The lighting flag of the build is the
// scene's FullRendering (1: lit with lightmaps).
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_hooks.h"
#include "scene/wox.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The renderer's lightmaps released and restarted with the scene's size and
// three base colours (lightmap 0 made by the cache). False without a
// renderer.
bool RestartCache(WOX *w) {
    C3DAPIBASE *api = w->API;
    if (!api) return false;
    api->ReleaseLightmaps();
    api->SetParams(RS_LIGHTMAP_STREAMS, 8);
    SetLightMapSize(w->LightmapSize);
    const CRGBA &a = w->Ambient, &u = w->UnderwaterColor, &b = w->AmbientSecond;
    api->BeginLightmapsCache3(a.r, a.g, a.b, u.r * a.r, u.g * a.g, u.b * a.b, b.r, b.g, b.b);
    return true;
}

// Texture group kept aside while lightmaps are made. The renderer holds the
// caller's text, not a copy, so the same pointer is given back (a copy of
// ours would be gone with this record).
struct NoTextureGroup {
    C3DAPIBASE *api;
    const char *group = nullptr;
    explicit NoTextureGroup(C3DAPIBASE *a) : api(a) {
        if (!api) return;
        group = api->GetTextureGroup();
        api->SetTextureGroup(nullptr);
    }
    ~NoTextureGroup() {
        if (api) api->SetTextureGroup(group);
    }
};

}  // namespace

void WOX::InitLightmapsLoad() {
    NoTextureGroup keep(API);
    RestartCache(this);
}

void WOX::InitLightmaps() {
    const int L = LightmapSize;
    if (!API || L <= 0) {
        LightmapCounter = 8;
        return;
    }
    std::vector<unsigned char> scratch((size_t)L * L * 4);
    {
        NoTextureGroup keep(API);
        RestartCache(this);
        for (int k = 1; k < 8; k++) API->CreateNewLightmap();
        auto fill = [&](float r, float g, float b, unsigned char alpha) {
            const unsigned char c[4] = {(unsigned char)(int)(r * 255.0f), (unsigned char)(int)(g * 255.0f),
                                        (unsigned char)(int)(b * 255.0f), alpha};
            for (size_t i = 0; i < (size_t)L * L; i++) memcpy(&scratch[4 * i], c, 4);
        };
        const CRGBA &a = Ambient, &u = UnderwaterColor, &s = AmbientSecond;
        fill(a.r, a.g, a.b, 255);
        API->PatchLightmap(0, scratch.data());
        fill(u.r * a.r, u.g * a.g, u.b * a.b, 255);
        API->PatchLightmap(1, scratch.data());
        fill(127.0f / 255.0f, 127.0f / 255.0f, 0.0f, 255);
        for (size_t i = 0; i < (size_t)L * L; i++) scratch[4 * i] = scratch[4 * i + 1] = 127;
        API->PatchLightmap(2, scratch.data());
        fill(s.r, s.g, s.b, 255);
        API->PatchLightmap(3, scratch.data());
        std::fill(scratch.begin(), scratch.end(), 0);
        for (int k = 4; k < 8; k++) API->PatchLightmap(k, scratch.data());
    }
    LightmapCounter = 8;
}

void WOX::Init_CalculateLighting() {
    LightingStep = 0;
    if (API) API->ReleaseLightmaps();
    InitLightmaps();
    for (int i = 0; i < nbObjects && i < WOX_MAX_OBJECTS; i++)
        if (objects[i]) objects[i]->Calculate();
    CalcLinks();
    Boxes(-1);
}

bool WOX::Do_CalculateLighting() {
    const int k = LightingStep;
    LightingStep = k + 1;
    return Step(k);
}

bool WOX::Step(int k) {
    if (k == 0) CalculeBSPDayLight(LightingMode);
    if (FullRendering != 1) return true;
    const int NL = LightCount();
    const int N = nbObjects < WOX_MAX_OBJECTS ? nbObjects : WOX_MAX_OBJECTS;
    if (k < NL) {
        CalculeBSPLight(k, 1.0f, 1.0f);
        return false;
    }
    if (k < NL + N) {
        CreateLightmapWorldObject(k - NL);
        return false;
    }
    if (k >= NL + 2 * N) return true;
    const int j = k - NL - N;
    CObject3D *o = objects[j];
    if (!o || WorldObjectKeyCount[j] != 0) return false;
    if (skeletons[j]) CalculateBonesDrawingVertexBuffer(j);
    else if (o->nKeys != 0) CalculateVertexBufferWorldClones(j);
    else CreateVertexBuffer(j, LightmapShadows ? 0 : 1);
    return false;
}

bool WOX::LightAfterLoad(int loaded) {
    if (loaded != 0) return false;
    if (nbObjects <= 0 || FullRendering != 1) {
        FullRendering = 0;
        return false;
    }
    if (API) API->ReleaseLightmaps();
    InitLightmaps();
    CompleteBumpMap();
    if (KeepScene) return false;
    Init_CalculateLighting();
    // Every step either finishes or moves on; the step count is bounded by
    // the lights and objects.
    while (!Do_CalculateLighting()) {
    }
    for (int j = 0; j < nbAddedObjects && j < WOX_MAX_OBJECTS; j++) CreateVertexBufferAdded(j);
    return true;
}
