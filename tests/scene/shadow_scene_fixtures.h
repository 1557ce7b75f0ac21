// The shadow tests' scene on a real OpenGL context (SDL's offscreen driver
// on Mesa): a 64 x 64 window with the twelve shadow-map surfaces, one full
// effect set made once per suite (method 3 builds every variant, the
// volumes' included), a white texture in slot 0 and a flat bump map in slot
// 224; and the floor and face set-up their scenes share.
#pragma once

#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "tests/render/gl_test_window.h"

#include <vector>

// Opens the window and builds the effect set into `set`; false without an
// OpenGL context.
inline bool OpenShadowEffectWindow(int side, WOX *&set) {
    if (!OpenTestWindow(64, 64) || Render.InitVideoWindowed(WX, WY, 32) != 1) return false;
    for (int k = 8; k < 20; k++) Render.setupRenderTexture(k, side, side);
    set = new WOX();
    set->API = &Render;
    set->ShadowsMethod = 3;
    set->shaders_init();
    std::vector<unsigned char> white(4 * 16, 255), flat(4 * 16, 255);
    for (int i = 0; i < 16; i++) flat[4 * i] = flat[4 * i + 1] = 128;
    Render.CreateTexture(0, 4, 4, (char *)white.data(), 4, 4, 1);
    Render.CreateTexture(224, 4, 4, (char *)flat.data(), 4, 4, 1);
    return true;
}

inline void CloseShadowEffectWindow(WOX *&set) {
    if (set) {
        set->shaders_kill();
        delete set;
        set = nullptr;
    }
    Render.FreeVideo();
    CloseTestWindow();
}

// Every face of o untextured (texture 0), without lightmap, lit by the
// lights of all three slots.
inline void ShadowLitFaces(CObject3D *o) {
    for (int k = 0; k < o->nFaces; k++) {
        CFace &F = o->Faces[k];
        F.nT = F.nT2 = 0;
        F.Ref = 0;
        F.nL = -1;
        F.Tag = 7;
    }
}

// A floor mesh of n x n cells, side `size`, in the plane y = 0 with its top
// facing up (toward smaller y): untextured faces without lightmap, mapped
// once over the whole floor, normals made.
inline CObject3D *FloorGridMesh(int n, float size) {
    CObject3D *o = new CObject3D;
    o->Init((n + 1) * (n + 1), 2 * n * n);
    for (int j = 0; j <= n; j++)
        for (int i = 0; i <= n; i++) {
            CVertex &v = o->Vertices[j * (n + 1) + i];
            v.Stok.Init(-size / 2 + size * i / n, 0, -size / 2 + size * j / n);
            v.Map.x = (float)i / n, v.Map.y = (float)j / n;
        }
    int f = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            const int a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            o->Faces[f++].Init(a, c, b);
            o->Faces[f++].Init(a, d, c);
        }
    for (int k = 0; k < o->nFaces; k++) {
        CFace &F = o->Faces[k];
        F.nT = F.nT2 = 0;
        F.Ref = 0;
        F.nL = -1;
        for (int c = 0; c < 3; c++) F.MapCorner[c] = o->Vertices[c == 0 ? F.i0 : c == 1 ? F.i1 : F.i2].Map;
    }
    o->SetFaces();
    o->CalculateNormals(-1);
    return o;
}

// The floor of the shadow scenes: world object 0 of w, of kind env, 24 x 24
// in 16 x 16 cells, lit by the lights of all three slots and holding lights
// l0 and l1, with its drawing buffer.
inline CObject3D *ShadowFloor(WOX *w, int env, int l0, int l1) {
    const float size = 24.0f;
    CObject3D *o = FloorGridMesh(16, size);
    ShadowLitFaces(o);
    o->Coo.Init(0, 0, 0);
    o->World.Id();
    o->Env = env;
    o->Visible = 1;
    o->Radius = o->CalculateRadius();
    o->CalculateOptimalRadius();
    o->Lights[0] = l0, o->Lights[1] = l1, o->Lights[2] = -1;
    const float box[6] = {-size / 2, size / 2, -0.01f, 0.01f, -size / 2, size / 2};
    for (int k = 0; k < 6; k++) o->Box[k] = o->Bounds[k] = box[k];
    w->objects[0] = o;
    w->nbObjects = 1;
    w->WorldVisible[0] = 1;
    w->WorldSmoothing[0] = 1;
    w->WorldBuffers[0] = Render.CreateMultiGroupFrom(o, 0x8D);
    return o;
}
