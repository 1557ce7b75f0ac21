// The environment view: a reduced drawing of the scene around a point, for
// glass objects that show their surroundings and for scripts. Only the
// world objects of the point's visible set are drawn, lit by their own
// lights, the sun and the point lights that added objects carry (put in
// the renderer's free slots above nLights, which stays as it was), then the
// added objects standing in them, the light halos and the sun glow. The
// caller has selected and cleared the target; the view and a wide
// projection are set here, and Focal, the window size, the reflection
// matrix and the light count are given back at the end.
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/added_draw_common.h"
#include "scene/wox.h"
#include "scene/wox_lookups.h"

#include <initializer_list>
#include <utility>

namespace {

using added_draw::SetLightParameters;
using added_draw::ValidLight;

// (p, w) through m, divided by the result's w.
CVector4 Step(const CVector4 &p, const CMatrix &M) {
    const float *m = M.m;
    CVector4 r;
    r.x = p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12];
    r.y = p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13];
    r.z = p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14];
    r.w = p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15];
    if (r.w != 0.0f) {
        r.x /= r.w, r.y /= r.w, r.z /= r.w;
        r.w = 1.0f;
    }
    return r;
}

// One halo or glow quad of half size focal x scale / view depth at point
// P, also for a point behind the eye; nothing for a point in the eye's
// plane, whose size would divide by zero.
void GlowQuad(C3DAPIBASE *api, const CVector &P, float scale, float r, float g, float b) {
    const CVector4 v = Step(CVector4{P.x, P.y, P.z, 1.0f}, api->viewMatrix);
    if (v.z == 0.0f) return;
    const float s = api->focal * scale / v.z;
    const CVector4 screen = Step(Step(v, api->projectionMatrixGL), api->screenMatrix);
    const CVector4 depth = Step(Step(CVector4{v.x, -v.y, v.z - 0.4f, 1.0f}, api->projectionMatrixGL), api->screenMatrix);
    api->SetTexture(1022);
    api->SetParams({{RS_CULL, CULL_FRONT_CW}, {RS_BLEND, BLEND_HIGH}, {RS_BLEND, BLEND_TOGGLE_QUADS},
                    {RS_DEPTH, DEPTH_ON}});
    static_cast<C3DAPI *>(api)->QuadZ(depth.z, 0.0f, screen.x - s, screen.y - s, 2 * s, 2 * s, 0, 0, 1, 1, r, g, b,
                                      1.0f);
    api->SetParams(RS_BLEND, BLEND_TOGGLE_QUADS);
}

// The sun as a temporary light in slot k: at p - 100 x the unit daylight
// vector.
void PutSun(WOX *w, C3DAPIBASE *api, int k, const CVector &p, float attenuation, float range) {
    CVector d = w->DayLightVector;
    d.Normalise();
    api->SetLightPoint(k, p - d * 100.0f, w->DaylightColor[0], w->DaylightColor[1], w->DaylightColor[2], attenuation,
                       range);
}

// The world objects of the visible set with the lights of the scene and of
// the added objects in slots base to top - 1 (steps 7.1 to 7.5).
void DrawWorld(WOX *w, C3DAPIBASE *api, bool placed, int base, int top) {
    const int nw = Count(w->nbObjects);
    for (int i = 0; i < nw; i++) {
        CObject3D *o = w->objects[i];
        if (!o || o->PVSStep == 0) continue;
        CMatrix M;
        if (placed) {
            M = o->World;
        } else {
            M.Id();
            M.RotationDegre(o->Rot.x, o->Rot.y, o->Rot.z);
            M.Translation(o->Coo.x, o->Coo.y, o->Coo.z);
        }
        api->LoadWorldMatrix(M);
        api->SetParams({{RS_CULL, o->Env != 0 ? CULL_FRONT_CCW : CULL_FRONT_CW}, {RS_LIGHTING, LIGHTING_OFF},
                        {RS_DEPTH, DEPTH_ON}});
        CVertexBuffer *vb = w->WorldBuffers[i];
        const bool smoothing = w->WorldSmoothing[i] != 0;
        if (!smoothing) {
            DrawBuffer(api, vb);
        } else {
            CVertexBuffer *A = w->EFFECT_SCRIPT_AMBIENT;
            if (A) {
                api->SetEffect(A);
                api->SetEffectContext(&w->SmoothingContextAmbient);
                api->SetParams(RS_CULL, CULL_FRONT_CW);
                A->setMatrixViewProj("VIEWPROJ");
                A->setMatrix("REFLEC", Identity());
                A->setMatrix("WORLD", M);
                A->setRGB("Ambient", o->Env == 2 ? w->Ambient : w->AmbientSecond);
                DrawBuffer(api, vb);
            }
            for (CVertexBuffer *e : {w->EFFECT_SCRIPT_BUMPWO, w->EFFECT_SCRIPT_BUMPWO_D})
                if (e) {
                    e->setMatrixViewProj("VIEWPROJ");
                    e->setMatrix("WORLD", M);
                    e->setMatrix("REFLEC", api->reflectionMatrix);
                }
            CContextEffectParameters *contexts[3] = {&w->SmoothingContext1, &w->SmoothingContext2,
                                                     &w->SmoothingContext4};
            CVertexBuffer *E = w->EFFECT_SCRIPT_BUMPWO;
            int first = 0;
            if (o->Env == 2) {
                // An exterior object takes the sun through its first index;
                // a real light there is not used.
                first = 1;
                CVertexBuffer *D = w->EFFECT_SCRIPT_BUMPWO_D;
                // The sun takes the first slot above the added-object
                // lights, which it would otherwise overwrite.
                if (o->Lights[0] == -666 && D && top >= 0 && top < RENDER_MAX_LIGHTS) {
                    const int k = top;
                    api->SetEffect(D);
                    api->SetEffectContext(&w->SmoothingContext1);
                    PutSun(w, api, k, o->Coo, 0.002f, 50.0f);
                    const CLightSlot &s = api->lights[k];
                    D->setVector("Light", s.position);
                    D->setRGB("Color", s.colour.x, s.colour.y, s.colour.z);
                    D->setFloat("Attenuation", s.attenuation > 0.0f ? 1.0f / s.attenuation : 0.0f);
                    DrawBuffer(api, vb);
                }
            }
            if (E) {
                api->SetEffect(E);
                for (int l = first; l < 3; l++) {
                    const int L = o->Lights[l];
                    if (!ValidLight(L)) continue;
                    api->SetEffectContext(contexts[l]);
                    SetLightParameters(E, api, L);
                    DrawBuffer(api, vb);
                }
            }
            EndEffect(api);
        }
        CVertexBuffer *E = w->EFFECT_SCRIPT_BUMPWO;
        for (int k = base; k < top && E; k++) {
            api->SetEffect(E);
            api->SetEffectContext(&w->SmoothingContext00);
            E->setMatrixViewProj("VIEWPROJ");
            E->setMatrix("REFLEC", Identity());
            SetLightParameters(E, api, k);
            api->SetParams({{RS_SUBPASSES, SUBPASSES_ALL}, {RS_CULL, CULL_FRONT_CW}});
            E->setMatrix("WORLD", M);
            DrawBuffer(api, smoothing ? vb : w->WorldDynamicVB[i]);
            EndEffect(api);
        }
    }
}

// Added-object lights of the visible set in the free slots from nLights on
// (nLights unchanged); the slot after the last one filled.
int PutAddedLights(WOX *w, C3DAPIBASE *api) {
    const int nw = Count(w->nbObjects), na = Count(w->nbAddedObjects);
    int k = api->nLights < 0 ? 0 : api->nLights;
    for (int j = 0; j < na && k < RENDER_MAX_LIGHTS; j++) {
        CObject3D *o = w->addedObjects[j];
        if (!o || o->Light[0].attenuation <= 0.0f) continue;
        const int c = o->ContainingWorld;
        if (c < 0 || c >= nw || !w->objects[c] || w->objects[c]->PVSStep == 0) continue;
        const ObjectLight &L = o->Light[0];
        api->SetLightPoint(k++, L.position * o->World, L.color.r, L.color.g, L.color.b, L.attenuation, L.range);
    }
    return k;
}

void Halos(C3DAPIBASE *api, int top) {
    for (int k = 0; k < top && k < RENDER_MAX_LIGHTS; k++) {
        const CLightSlot &s = api->lights[k];
        GlowQuad(api, s.position, 0.5f, (s.colour.x + 1) / 2, (s.colour.y + 1) / 2, (s.colour.z + 1) / 2);
    }
}

// Steps 2 to 5: the visible set from eye and the view towards `towards`.
void StartView(WOX *w, C3DAPIBASE *api, const CVector &eye, const CVector &towards, int depth) {
    const int nw = Count(w->nbObjects);
    for (int i = 0; i < nw; i++)
        if (w->objects[i]) w->objects[i]->PVSStep = 0;
    api->focal = 160.0f;
    if (nw > 0) {
        const int start = w->WO_w(eye);
        if (start >= 0 && start < nw && w->objects[start]) w->Recurs_pPVS(-1, start, 0, depth);
    }
    CMatrix view;
    view.Id();
    view.View(eye, towards - eye, 0);
    api->LoadViewMatrix(view);
}

}  // namespace

void WOX::DrawEnviro(CVector towards, int n) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api || n < 0 || n >= WOX_MAX_OBJECTS || !addedObjects[n]) return;
    CObject3D *self = addedObjects[n];
    const CVector E = self->Coo;
    const CMatrix reflection = api->reflectionMatrix;
    const int h = api->states.getState("h");
    api->SetParams(RS_TARGET, PASS_RENDER);
    api->LoadReflectionMatrix(Identity());
    api->SetParams({{RS_ALPHA_TEST, STATE_DISABLE}, {RS_ENV_LAYERS, ENV_LAYERS_TWO}});
    const float focal = api->focal;
    const int width = api->windowWidth, height = api->windowHeight;
    const int lights = api->nLights;
    StartView(this, api, E, towards, 1);
    api->SetProjection(256, 256);
    const int base = api->nLights;
    const int top = PutAddedLights(this, api);
    DrawWorld(this, api, true, base, top);

    const int nw = Count(nbObjects), na = Count(nbAddedObjects);
    for (int j = 0; j < na; j++) {
        CObject3D *o = addedObjects[j];
        if (j == n || !o || (o->Env & 4)) continue;
        const int c = o->ContainingWorld;
        if (c < 0 || c >= nw || !objects[c] || objects[c]->PVSStep == 0 || objects[c]->Env != 0) continue;
        LightPass = -1;
        DrawAdded(j, o->Coo, o->World, Identity(), -1, -1, 0, 0, nullptr, this);
    }
    api->SetParams({{RS_CULL, CULL_FRONT_CW}, {RS_BLEND, BLEND_HIGH}, {RS_DEPTH, DEPTH_OFF}});
    api->LoadWorldMatrix(Identity());
    api->SetParams(RS_STAGE1, STAGE_OFF);
    Halos(api, top);
    api->nLights = base;
    const int c = self->ContainingWorld;
    const bool outside = c < 0 || c >= nw || !objects[c];
    if (outside || objects[c]->Env == 2) GlowQuad(api, E - DayLightVector, 12.0f, 1, 1, 1);
    api->Flush();
    api->focal = focal;
    api->windowWidth = width, api->windowHeight = height;
    api->nLights = lights;
    api->SetParams({{RS_DEPTH, DEPTH_ON}, {RS_BLEND, BLEND_OFF}});
    if (h == 21) api->SetParams({{RS_TARGET, PASS_BOTH}, {RS_STENCIL, STENCIL_EQUAL_ONE}, {RS_CULL, CULL_FRONT_CW},
                                 {RS_SUBPASSES, SUBPASSES_ALL}, {RS_LIGHTING, LIGHTING_OFF}, {RS_DEPTH, DEPTH_ON},
                                 {RS_DEPTH, DEPTH_LESSEQUAL}, {RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF}});
    api->LoadReflectionMatrix(reflection);
}

void WOX::DrawEnviro(CVector towards, CVector eye, int depth) {
    C3DAPIBASE *api = API ? API : TheClass3DAPI;
    if (!api) return;
    const CMatrix reflection = api->reflectionMatrix;
    api->SetParams({{RS_ALPHA_TEST, STATE_DISABLE}, {RS_ENV_LAYERS, ENV_LAYERS_TWO}});
    const float focal = api->focal;
    const int width = api->windowWidth, height = api->windowHeight;
    const int lights = api->nLights;
    StartView(this, api, eye, towards, depth);
    api->SetProjection(256, 256);
    const int base = api->nLights;
    const int top = PutAddedLights(this, api);
    DrawWorld(this, api, false, base, top);

    const int nw = Count(nbObjects), na = Count(nbAddedObjects);
    for (int j = 0; j < na; j++) {
        CObject3D *o = addedObjects[j];
        if (!o || AddedVisible[j] != 1 || !o->Visible) continue;
        const int c = o->ContainingWorld;
        const bool inside = c >= 0 && c < nw && objects[c];
        if (inside && ((o->Env & 4) || !objects[c]->Visible)) continue;
        const CVector point = o->Coo + o->OptimalRadius;
        api->SetParams(RS_CULL, CULL_FRONT_CW);
        CVector lowered = point;
        lowered.y += 0.5f;
        // The sun's slot lies above the added-object lights (their halos
        // are drawn below).
        const int k = top;
        if (nw == 0 && ((o->Attribut & 3) == 2 || o->Shared >= 0) && k >= 0 && k < RENDER_MAX_LIGHTS &&
            ExteriorLighted(lowered)) {
            PutSun(this, api, k, point, 0.000025f, 5000.0f);
            DrawAddedExt(j, k, point, o->World, api->reflectionMatrix, -1, 0, 0, nullptr, this);
        } else {
            LightPass = -1;
            DrawAdded(j, point, o->World, Identity(), -1, -1, 0, 0, nullptr, this);
        }
    }
    api->SetParams({{RS_SUBPASSES, SUBPASSES_ALL}, {RS_CULL, CULL_FRONT_CW}, {RS_BLEND, BLEND_HIGH},
                    {RS_DEPTH, DEPTH_OFF}});
    api->LoadWorldMatrix(Identity());
    api->SetParams(RS_STAGE1, STAGE_OFF);
    Halos(api, top);
    api->nLights = base;
    GlowQuad(api, eye - DayLightVector * 100.0f, 4.0f, 1, 1, 1);
    api->Flush();
    api->focal = focal;
    api->windowWidth = width, api->windowHeight = height;
    api->nLights = lights;
    api->SetParams({{RS_DEPTH, DEPTH_ON}, {RS_BLEND, BLEND_OFF}});
    api->LoadReflectionMatrix(reflection);
}
