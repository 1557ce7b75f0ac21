// Small lit scenes of the lightmap tests, built in code: flat quads (one
// patch each), boxes, point lights held by the renderer (no OpenGL needed
// for the worker bake) and readers of the queued images.
#pragma once

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "services_fixtures.h"

#include <vector>

struct LightmapScene : ServicesScene {
    LightmapScene() {
        w->LightmapSize = 16;
        SIZE_LIGHTMAPS = 16;
        w->Ambient.Init(0, 0, 0);
        w->AmbientSecond.Init(0, 0, 0);
        w->UnderwaterColor.Init(0, 0, 0);
        w->LightmapCounter = 8;
        w->LightmapQuality = 2;  // every patch at full size unless a test says otherwise
    }
    ~LightmapScene() { SIZE_LIGHTMAPS = 16; }
    // A flat quad of sx x sz units in y = 0 (one patch) at p, ObjectKind env,
    // its six light slots empty.
    int Quad(float sx, float sz, CVector p, int env = 1, int n = 1) {
        CObject3D *o = new CObject3D;
        o->Grid(sx, sz, n);
        o->Coo = p;
        o->Rot.Init(0, 0, 0);
        o->Env = env;
        o->SetFaces();
        o->CalculateNormals(-1);
        for (int l = 0; l < 16; l++) o->Lights[l] = -1;
        const int k = w->nbObjects++;
        w->objects[k] = o;
        return k;
    }
    int Box(float sx, float sy, float sz, CVector p, int env = 1) {
        CObject3D *o = new CObject3D;
        o->Cube2(sx, sy, sz);
        o->Coo = p;
        o->Rot.Init(0, 0, 0);
        o->Env = env;
        o->SetFaces();
        o->CalculateNormals(-1);
        for (int l = 0; l < 16; l++) o->Lights[l] = -1;
        const int k = w->nbObjects++;
        w->objects[k] = o;
        return k;
    }
    int PointLight(CVector p, CVector colour, float attenuation, float range) {
        const int k = Light(p.x, p.y, p.z);
        api->lights[k].colour = colour;
        api->lights[k].attenuation = attenuation;
        api->lights[k].range = range;
        return k;
    }
    // Numbers and bakes world object n as worker 0 does.
    void Bake(int n) {
        w->CreateLightmapWorldObject1(n);
        w->CreateLightmapWorldObject2(0, n);
    }
    // Element e (0 to 6 images 1 to 7, 7 the direction) of patch g (from 1)
    // of object n's queue.
    const LightmapQueueElement &Image(int n, int g, int e) { return O(n)->LightmapQueue[8 * (g - 1) + e]; }
    // Texel (x, y) of a queued image.
    const unsigned char *Texel(int n, int g, int e, int x, int y) {
        const LightmapQueueElement &q = Image(n, g, e);
        const int side = w->LightmapSize * q.kind / 4;
        return q.pixels + 4 * (y * side + x);
    }
};
