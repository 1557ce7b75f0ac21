// Small drawing services of the scene: the sun glow (textured additive
// screen quads where the sun direction meets the screen), the return to a
// drawing surface after drawing into another one, the render set-up of a
// surface, the inverse-culling flag of the mirrored reflection, the
// reflection-plane query and the water plane handed to a physics
// environment.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/shadow_passes.h"
#include "scene/wox.h"

namespace {

// p (w = 1) through the matrices in order, dividing by w after each.
CVector Through(CVector p, const CMatrix *const *m, int n) {
    CVector4 v;
    v.Init(p);
    for (int i = 0; i < n; i++) v = Homogeneous(v, *m[i]);
    return MakeVector(v.x, v.y, v.z);
}

struct Projected {
    float sx, sy;  // screen position
    float z;       // view depth
    float depth;   // depth of the quads
};

Projected Project(C3DAPIBASE *api, const CVector &S, float delta) {
    const CMatrix *all[4] = {&api->reflectionMatrix, &api->viewMatrix, &api->projectionMatrixGL, &api->screenMatrix};
    const CVector s = Through(S, all, 4);
    const CVector V = Through(S, all, 2);
    const CMatrix *last[2] = {&api->projectionMatrixGL, &api->screenMatrix};
    const CVector q = Through(MakeVector(V.x, -V.y, V.z + delta), last, 2);
    return Projected{s.x, s.y, V.z, q.z};
}

inline C3DAPI *Quads(C3DAPIBASE *api) { return static_cast<C3DAPI *>(api); }

CVector Unit(CVector v) {
    v.Normalise();
    return v;
}

}  // namespace

// The large glow for a sun in direction s (unit, toward the sun), alpha a.
static void LargeGlow(WOX *w, const CVector &s, float a) {
    C3DAPIBASE *api = w->API;
    const Projected p = Project(api, w->CameraEye + s * 100.0f, -0.4f);
    if (!(p.z > 0.0f)) return;
    const float h = w->DayLightScale * 64.0f * api->focal / p.z;
    api->SetTexture(1022);
    api->SetParams(RS_CULL, CULL_FRONT_CW);
    api->SetParams(RS_BLEND, BLEND_HIGH);
    api->SetParams(RS_DEPTH, DEPTH_ON);
    api->SetParams(RS_DEPTH, DEPTH_WRITEOFF);
    const float *c = w->DaylightColor;
    Quads(api)->QuadZ(p.depth, 1.0f, p.sx - h, p.sy - h, 2 * h, 2 * h, 0, 0, 1, 1, c[0], c[1], c[2], a);
    if (w->InverseCulling)
        for (int i = 0; i < 2; i++)
            Quads(api)->QuadZ(p.depth, 1.0f, p.sx - 2 * h, p.sy - 2 * h, 4 * h, 4 * h, 0, 0, 1, 1, 1, 1, 1, a);
    api->Flush();
}

void WOX::DrawDayLight() {
    if (!API) return;
    const CVector v = Unit(CameraTarget - CameraEye);
    const CVector s = Unit(-DayLightVector);
    float a = DotProduct(v, s);
    if (a < 0.0f) a = 0.0f;
    API->SetParams(RS_TARGET, PASS_RENDER);
    API->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    API->SetParams(RS_STAGE0, STAGE_OFF);
    API->SetParams(RS_STAGE1, STAGE_OFF);
    API->SetParams(RS_STAGE0, STAGE_ON);
    LargeGlow(this, s, a);
    if (!InverseCulling) {
        const Projected p = Project(API, CameraEye - DayLightVector * 5.0f, 0.0f);
        if (p.z > 0.0f) {
            const float h = DayLightScale * 16.0f * API->focal / p.z;
            API->SetTexture(1022);
            API->SetParams(RS_CULL, CULL_FRONT_CW);
            API->SetParams(RS_BLEND, BLEND_HIGH);
            API->SetParams(RS_DEPTH, DEPTH_OFF);
            const float *c = DaylightColor;
            Quads(API)->QuadZ(p.depth, 1.0f, p.sx - h, p.sy - h, 2 * h, 2 * h, 0, 0, 1, 1, c[0], c[1], c[2], a);
            API->Flush();
        }
    }
    API->SetParams(RS_DEPTH, DEPTH_ON);
}

void WOX::DrawLightVector(CVector point) {
    if (!API) return;
    const CVector v = Unit(CameraTarget - CameraEye);
    const CVector s = Unit(point - CameraEye);
    float a = DotProduct(v, s);
    if (a < 0.0f) a = 0.0f;
    API->SetParams(RS_TARGET, PASS_RENDER);
    API->SetParams(RS_STAGE0, STAGE_OFF);
    API->SetParams(RS_STAGE1, STAGE_OFF);
    API->SetParams(RS_STAGE0, STAGE_ON);
    LargeGlow(this, s, a);
    API->SetParams(RS_DEPTH, DEPTH_ON);
}

void WOX::BackToDrawingSurface(int n) {
    if (!API) return;
    API->SetParams(RS_TARGET, n);
    if (n == RENDER_TARGET_WINDOW) {
        if (API->windowWidth > 0) {
            API->SetViewport(0, 0, API->windowWidth, API->windowHeight);
            API->SetProjection(API->windowWidth, API->windowHeight);
        } else {
            API->SetProjection();
        }
    } else {
        API->SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
        API->SetProjection(API->windowWidth, API->windowHeight);
    }
}

namespace {

// Normal mode; limited to the marked mirror (stencil 1) when asked.
void SurfaceStencilSetUp(C3DAPIBASE *api, bool mirrorOnly) {
    if (!api) return;
    api->SetParams(RS_TARGET, PASS_RENDER);
    if (mirrorOnly) {
        api->SetParams(RS_TARGET, PASS_BOTH);
        api->SetParams(RS_STENCIL, STENCIL_EQUAL_ONE);
    }
}

}  // namespace

void WOX::SetRenderTarget() { SurfaceStencilSetUp(API, InverseCulling != 0); }

// The shadow and lighting stages draw the water effect's mirrored view
// everywhere, and fall back to the global renderer.
void ShadowSurfaceSetUp(WOX *w) {
    SurfaceStencilSetUp(w->API ? w->API : TheClass3DAPI, w->InverseCulling && !w->WaterEffect);
}

void WOX::SetInverseCulling(bool on) { InverseCulling = on ? 1 : 0; }

bool WOX::ReflectionPlane() { return ReflectionPlaneFound != 0; }

