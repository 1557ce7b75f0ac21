// The planar reflection pass: before a frame or a one-shot render draws the
// scene, IsExteriorReflection looks for a visible exterior reflector (a
// world object of kind 2 with Reflect above 0 and its plane in Planes[0]),
// prepares the area that the mirrored view will cover and loads the mirror
// of its plane as the renderer's reflection matrix; the caller draws the
// scene mirrored and calls CloseGrugeReflection before the direct draw.
//
// Two routes: the stencil mirror (water effect off) marks every reflector in
// the stencil, clears those pixels to black at the quad batch's depth and
// leaves the renderer drawing only where the stencil holds 1; the water
// route draws the mirrored view into the water effect's surface.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/draw_callbacks.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <initializer_list>
#include <utility>

namespace {

bool Reflector(const CObject3D *o) { return o && o->Env == 2 && o->Reflect > 0; }

CMatrix PlacedMatrix(const CObject3D *o) {
    CMatrix m;
    m.Id();
    m.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
    m.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
    return m;
}

void ResetSmoothingContexts(WOX *w) {
    struct {
        CContextEffectParameters *context;
        ContextDecisionFunction fn;
    } contexts[] = {{&w->SmoothingContext00, smoothing_set00}, {&w->SmoothingContextTex, smoothing_settex},
                    {&w->SmoothingContext1, smoothing_set1},   {&w->SmoothingContext2, smoothing_set2},
                    {&w->SmoothingContext4, smoothing_set4},   {&w->SmoothingContextAmbient, smoothing_set_ambient}};
    for (auto &c : contexts) {
        c.context->reset();
        c.context->setContextFunction(c.fn);
    }
}

}  // namespace

bool WOX::IsExteriorReflection() {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    const CRGBA ambient = Ambient;
    ResetSmoothingContexts(this);
    ReflectionPlaneFound = 0;
    const int nw = Count(nbObjects);
    if (!api || nw == 0) return false;

    int chosen = -1;
    for (int i = 0; i < nw && chosen < 0; i++) {
        CObject3D *o = objects[i];
        if (o && o->Visible && Reflector(o) && OcclusionWO(i, 1)) chosen = i;
    }
    if (chosen < 0) return false;
    CObject3D *R = objects[chosen];
    api->LoadWorldMatrix(PlacedMatrix(R));
    // The mirror is taken about the plane with a unit normal: a longer one
    // would also scale the mirrored scene.
    CPlane plane = R->Planes[0];
    plane.Normalise();
    const float s = plane.Distance(CameraEye);

    if (s > 0.0f) {
        // The camera sees the reflector from its back: no mirror, the
        // reflectors are drawn once more and the stencil left empty.
        ReflectionPlaneFound = 1;
        api->SetParams({{RS_CULL, CULL_FRONT_CW}, {RS_LIGHTING, LIGHTING_OFF}, {RS_SUBPASSES, SUBPASSES_BLENDED},
                        {RS_DEPTH, DEPTH_ON}, {RS_DEPTH, DEPTH_ALWAYS}, {RS_TARGET, PASS_STENCIL},
                        {RS_TARGET, PASS_BOTH_WRITE_Z}});
        api->LoadReflectionMatrix(Identity());
        for (int j = 0; j < nw; j++) {
            CObject3D *o = objects[j];
            if (!Reflector(o)) continue;
            api->LoadWorldMatrix(PlacedMatrix(o));
            DrawBuffer(api, WorldBuffers[j]);
        }
        api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
        api->ClearStencilBuffer();
        api->SetParams({{RS_TARGET, PASS_RENDER}, {RS_STENCIL, STENCIL_ALWAYS}});
        return false;
    }

    // Without a stencil buffer neither the marking nor the water surface is
    // prepared: the mirrored view is drawn over the whole target.
    const bool stencil = api->CheckDevice(1);
    if (stencil && WaterEffect) {
        SavedRenderTarget = api->states.getState("J");
        api->SetParams(RS_TARGET, WaterSurface[1]);
        api->ClearVideoAndZBuffer();
        api->SetParams(RS_SURFACES, (WaterScaling || SavedRenderTarget == RENDER_TARGET_WINDOW)
                                        ? SURFACES_WINDOW_ASPECT
                                        : SURFACES_SQUARE_ASPECT);
        api->SetParams(RS_ALPHA_TEST, STATE_DISABLE);
        api->SetViewport(0, 0, api->GetWidth(), api->GetHeight());
        if (WaterScaling) api->SetProjection(api->windowWidth, api->windowHeight);
        else api->SetProjection();
        api->LoadViewMatrix(ViewMatrix);
    } else if (stencil) {
        api->ClearStencilBuffer();
        api->SetAmbient(ambient.r, ambient.g, ambient.b);
        api->SetParams(RS_DEPTH, DEPTH_LESSEQUAL);
        for (int j = 0; j < nw; j++) {
            CObject3D *o = objects[j];
            if (!Reflector(o)) continue;
            const CMatrix M = PlacedMatrix(o);
            api->LoadWorldMatrix(M);
            api->SetParams({{RS_CULL, CULL_FRONT_CCW}, {RS_LIGHTING, LIGHTING_OFF}, {RS_SUBPASSES, SUBPASSES_BLENDED},
                            {RS_DEPTH, DEPTH_ON}, {RS_TARGET, PASS_STENCIL}, {RS_STENCIL, STENCIL_SET_ONE}});
            CVertexBuffer *A = WorldSmoothing[j] ? EFFECT_SCRIPT_AMBIENT : nullptr;
            if (A) {
                api->SetEffect(A);
                api->SetEffectContext(&SmoothingContextAmbient);
                api->SetParams(RS_CULL, CULL_FRONT_CW);
                A->setMatrixViewProj("VIEWPROJ");
                A->setMatrix("REFLEC", Identity());
                A->setMatrix("WORLD", M);
                A->setRGB("Ambient", ambient);
            }
            DrawBuffer(api, WorldBuffers[j]);
            if (A) {
                api->SetEffect(nullptr);
                api->SetEffectContext(nullptr);
            }
        }
        // Black at the quad batch's depth over the marked pixels wherever
        // something nearer was drawn, then drawing restricted to the marks.
        api->SetParams({{RS_BLEND, BLEND_OFF}, {RS_CULL, CULL_FRONT_CW}, {RS_DEPTH, DEPTH_ON},
                        {RS_TARGET, PASS_BOTH_WRITE_Z}, {RS_STENCIL, STENCIL_EQUAL_ONE}, {RS_DEPTH, DEPTH_GREATER},
                        {RS_STAGE0, STAGE_OFF}});
        static_cast<C3DAPI *>(api)->Quad0(0, 0, (float)api->GetWidth(), (float)api->GetHeight(), 0, 0, 1, 1, 0, 0, 0);
        api->SetParams({{RS_TARGET, PASS_BOTH}, {RS_STENCIL, STENCIL_EQUAL_ONE}, {RS_CULL, CULL_FRONT_CW},
                        {RS_SUBPASSES, SUBPASSES_ALL}, {RS_LIGHTING, LIGHTING_OFF}, {RS_DEPTH, DEPTH_ON},
                        {RS_DEPTH, DEPTH_LESSEQUAL}, {RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF}});
    }
    CMatrix mirror;
    mirror.Id();
    mirror.Reflection(plane.a, plane.b, plane.c, plane.d);
    api->LoadReflectionMatrix(mirror);
    return true;
}

void WOX::CloseGrugeReflection() {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (api && WaterEffect) {
        BackToDrawingSurface(SavedRenderTarget);
        api->LoadViewMatrix(ViewMatrix);
        api->SetParams({{RS_DEPTH, DEPTH_ON}, {RS_DEPTH, DEPTH_LESSEQUAL}, {RS_TARGET, PASS_RENDER},
                        {RS_STENCIL, STENCIL_ALWAYS}});
    }
    ResetSmoothingContexts(this);
}
