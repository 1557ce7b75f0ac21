// Small scenes of the scene-services tests: world and added objects with
// hand-set boxes and positions, neighbour links, and a renderer holding
// point lights (no OpenGL needed).
#pragma once

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/scene_hooks.h"
#include "scene/wox.h"
#include "scene_fixtures.h"
#include "spatial/bsp_light.h"

#include <memory>

struct ServicesScene {
    std::unique_ptr<WOX, ResetScene> w = OwnedScene();
    std::unique_ptr<C3DAPIBASE> api{new C3DAPIBASE};

    ServicesScene() {
        w->API = api.get();
        api->nLights = 0;
    }
    ~ServicesScene() {
        for (CBSPLight *&t : w->LightBSP) CBSPLight::Delete(t);
        CBSPLight::Delete(w->DayLightBSP);
        w->API = nullptr;
    }

    // World object with the box [x0, x1] x [y0, y1] x [z0, z1], positioned at
    // the box centre unless a position is given.
    int World(float x0, float x1, float y0, float y1, float z0, float z1, int env = 1) {
        CObject3D *o = new CObject3D;
        const float b[6] = {x0, x1, y0, y1, z0, z1};
        for (int k = 0; k < 6; k++) o->Box[k] = b[k];
        o->Coo.Init(0.5f * (x0 + x1), 0.5f * (y0 + y1), 0.5f * (z0 + z1));
        o->Env = env;
        const int n = w->nbObjects++;
        w->objects[n] = o;
        return n;
    }
    int Added(CVector p, float half) {
        CObject3D *o = new CObject3D;
        o->Coo = p;
        const float b[6] = {p.x - half, p.x + half, p.y - half, p.y + half, p.z - half, p.z + half};
        for (int k = 0; k < 6; k++) o->Box[k] = b[k];
        const int n = w->nbAddedObjects++;
        w->addedObjects[n] = o;
        return n;
    }
    void Link(int a, int b) {
        w->WorldNeighbours[a][w->nWorldNeighbours[a]++] = (int16_t)b;
        w->WorldNeighbours[b][w->nWorldNeighbours[b]++] = (int16_t)a;
    }
    int Light(float x, float y, float z) {
        const int k = api->nLights++;
        api->lights[k].position.Init(x, y, z);
        return k;
    }
    // An empty shadow tree for light k held by world object h.
    void Holder(int k, int h) {
        if (!w->LightBSP[k]) w->LightBSP[k] = new CBSPLight;
        w->LightBSP[k]->LightObject = h;
    }
    CObject3D *O(int i) { return w->objects[i]; }
    CObject3D *A(int i) { return w->addedObjects[i]; }
};
