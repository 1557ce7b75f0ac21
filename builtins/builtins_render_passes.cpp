// Render-pass built-ins: texture stages, script-effect bindings, scene
// render switches, reflections, the environment texture, shadow passes of a
// chosen light, the four-map shadow surfaces and the render targets,
// viewports and settings scripts compose their own frames with.
//
// Stage numbers 0 to 7, script-effect slots 0 to 63, secondary surfaces 0 to
// 19 (render targets 50038 to 50057) and light slots 0 to 1023 each pass one
// range check; a number outside its table does nothing.
#include "frame/frame_draw.h"
#include "frame/render_scene.h"
#include "frame/vertex_updates.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/effect_set.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_effects.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_quads.h"
#include "builtins/builtins_scene_control.h"
#include "builtins/builtins_secondary.h"
#include "script/script_types.h"

#include <cmath>

namespace {

// Distance of the four shadow-map directions from the tetrahedron's centre.
const float FOURTY_LENGTH = 0.204124153f;

bool StageNumber(int stage) { return stage >= 0 && stage < RENDER_STAGES; }

void BindStage(int stage, int nt) {
    switch (stage) {
    case 0: Render.SetTexture(nt); break;
    case 1: Render.SetTexture2(nt); break;
    case 2: Render.SetTexture3(nt); break;
    case 3: Render.SetTexture4(nt); break;
    case 4: Render.SetTexture5(nt); break;
    case 5: Render.SetTexture6(nt); break;
    case 6: Render.SetTexture7(nt); break;
    case 7: Render.SetTexture8(nt); break;
    default: break;
    }
}

// Surface of four-map shadow NS at a quality: 8 + NS for quality 2, 12 + NS
// for 1, 16 + NS otherwise. NS is not checked: the renderer answers for a
// surface it does not have. Sums of a script's numbers wrap as the machine's
// do.
int FourtySurface(int NS, int quality) {
    return WrapAdd(NS, quality == 2 ? 8 : (quality == 1 ? 12 : 16));
}

CMatrix ReflectionABCD(float a, float b, float c, float d) {
    CMatrix m;
    m.Id();
    m.Reflection(a, b, c, d);
    return m;
}

// Reflection across the plane through P with normal N; identity when either
// argument cannot be read.
bool ReflectionPN(Variable *params, CMatrix *out) {
    CVector P, N;
    if (!ArgVector(params[0], &P) || !ArgVector(params[1], &N)) return false;
    *out = ReflectionABCD(N.x, N.y, N.z, -(N.x * P.x + N.y * P.y + N.z * P.z));
    return true;
}

// The frame's camera, full render viewport and projection, and MVIEW.
void ShadowPassView(WOX *s) {
    s->SetCamera(Camera, Target);
    Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.SetProjection(RENDERX, RENDERY);
    Render.LoadViewMatrix(MVIEW);
}

float Distance(const CVector &a, const CVector &b) {
    const CVector d = a - b;
    return sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
}

void SurfaceViewport() {
    Render.SetViewport(0, 0, Render.GetWidth(), Render.GetHeight());
    Render.LoadViewMatrix(MVIEW);
}

}  // namespace

// --- Texture stages and script effects ----------------------------------------

int script_set_textureoff(Variable *) {
    Render.SetParams(RS_STAGE0, STAGE_OFF);
    return 0;
}

int script_set_texture(Variable *params) {
    const int stage = params[0].int_value;
    if (StageNumber(stage)) BindStage(stage, ScriptTextureNumber(params[1].int_value));
    return 0;
}

int script_set_texture_enviro(Variable *params) {
    const int stage = params[0].int_value;
    if (StageNumber(stage)) BindStage(stage, SceneInUse()->EnviroTexture);
    return 0;
}

int script_settexshdmap(Variable *params) {
    const int stage = params[0].int_value;
    if (StageNumber(stage)) BindStage(stage, WrapSub(SceneInUse()->ShadowMapTexture, params[1].int_value));
    return 0;
}

int script_settexshdmap_sqn(Variable *params) {
    const int stage = params[0].int_value;
    // -(k + 1), the colour texture of surface k.
    if (StageNumber(stage)) BindStage(stage, ~FourtySurface(params[1].int_value, params[2].int_value));
    return 0;
}

int script_set_shaders_reset(Variable *params) {
    const int n = params[0].int_value;
    if (!ScriptEffectSlotNumber(n)) return -1;
    if (CVertexBuffer *e = ScriptEffect(n)) e->resetAssignation();
    return 0;
}

int script_set_shaders_association(Variable *params) {
    CVertexBuffer *e = ScriptEffect(params[0].int_value);
    if (e && params[1].string_value) e->setTextureAssociation(params[1].string_value, params[2].int_value);
    return 0;
}

int script_setmulti(Variable *params) {
    CVertexBuffer *e = ScriptEffect(params[0].int_value);
    if (e && params[1].string_value) e->setVector(params[1].string_value, VECTOR_MULTI);
    return 0;
}

int script_setlight(Variable *params) {
    CVertexBuffer *e = ScriptEffect(params[0].int_value);
    if (e && params[1].string_value) e->setVector(params[1].string_value, SceneInUse()->ShadowLightPosition);
    return 0;
}

int script_setref(Variable *params) {
    CVertexBuffer *e = ScriptEffect(params[0].int_value);
    const int n = params[1].int_value;
    const char *name = params[2].string_value;
    if (!e || !name) return 0;
    WOX *s = SceneInUse();
    if (n < 0) e->setMatrix(name, s->ShadowRef);
    else if (n < 4) e->setMatrix(name, s->ShadowRefFour[n]);
    return 0;
}

// --- Scene renders and switches ---------------------------------------------------

// The scene in use drawn once into the current surface; a scene module draws
// with its own textures, lightmaps and clones, and the renderer's own are
// put back afterwards.
int script_renderscene(Variable *params) {
    const bool module = SCENEMODULE != nullptr;
    if (module) SecondarySwitchRenderer(SCENEMODULE);
    RenderScene(params[0].int_value == 1);
    if (module) SecondarySwitchRendererBack();
    return 0;
}

int script_renderscene_shadows(Variable *params) {
    const int old = STENCILSHADOW_MANIA;
    STENCILSHADOW_MANIA = params[1].int_value;
    RenderScene(params[0].int_value == 1);
    STENCILSHADOW_MANIA = old;
    return 0;
}


int script_renderscene_activedaylight(Variable *params) {
    SceneInUse()->RenderDaylight = params[0].int_value == 1 ? 1 : 0;
    return 0;
}

int script_renderscene_activelights(Variable *params) {
    SceneInUse()->RenderLights = params[0].int_value == 1 ? 1 : 0;
    return 0;
}

// The method only: no effect or buffer is rebuilt.
int script_toggle_shadow_method(Variable *params) {
    Scene.ShadowsMethod = params[0].int_value;
    return 0;
}

int script_method_staticlights(Variable *params) {
    Scene.ShadowsMethodOverride = params[0].int_value;
    return 0;
}

int script_method_dynamiclights(Variable *params) {
    Scene.DynamicLightsMethod = params[0].int_value;
    return 0;
}

int script_renderscene_daylight(Variable *) {
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    SceneInUse()->DrawDayLight();
    return 0;
}

int script_renderscene_daylight_vector(Variable *params) {
    CVector p;
    if (!ArgVector(params[0], &p)) return 0;
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    SceneInUse()->DrawLightVector(p);
    return 0;
}

int script_forcescale(Variable *params) {
    SceneInUse()->WaterScaling = params[0].int_value;
    return 0;
}

int script_scaleparticles(Variable *params) {
    SCALING_PARTICLES_OFFSCREEN =
        params[0].int_value == 1 && RENDERX != 0 ? (float)Render.windowWidth / (float)RENDERX : 1.0f;
    return 0;
}

int script_scaleparticles2(Variable *params) {
    SCALING_PARTICLES_OFFSCREEN = params[0].float_value;
    return 0;
}

// --- Reflections ----------------------------------------------------------------

int script_renderscene_reflection(Variable *params) {
    CMatrix m;
    if (ReflectionPN(params, &m)) saREFLECTION = m;
    return 0;
}

int script_renderscene_reflection_abcd(Variable *params) {
    saREFLECTION = ReflectionABCD(params[0].float_value, params[1].float_value, params[2].float_value,
                                  params[3].float_value);
    return 0;
}

int script_renderscene_noreflection(Variable *) {
    saREFLECTION.Id();
    return 0;
}

int script_renderscene_reflection_builtin(Variable *params) {
    CMatrix m;
    if (ReflectionPN(params, &m)) Render.LoadReflectionMatrix(m);
    return 0;
}

int script_renderscene_reflection_builtin_abcd(Variable *params) {
    Render.LoadReflectionMatrix(ReflectionABCD(params[0].float_value, params[1].float_value,
                                               params[2].float_value, params[3].float_value));
    return 0;
}

int script_renderscene_noreflection_builtin(Variable *) {
    CMatrix m;
    m.Id();
    Render.LoadReflectionMatrix(m);
    return 0;
}

// --- Environment ----------------------------------------------------------------

int script_drawing_enviro(Variable *params) {
    SceneInUse()->DrawEachEnviro = params[0].int_value == 1 ? 1 : 0;
    return 0;
}

int script_setenviroprecalc(Variable *params) {
    WOX *s = SceneInUse();
    const int nt = params[0].int_value;
    s->EnviroTexture = nt < 0 ? s->EnviroPrecalc : nt;
    return 0;
}

// --- Shadow passes ----------------------------------------------------------------

// Shadows of a light the script gives: a directional one along p, or a
// point light in the first free slot, drawn only when the camera is inside
// its range or the light passes the occlusion test.
int script_rendershadow(Variable *params) {
    CVector p, c;
    if (!ArgVector(params[0], &p) || !ArgVector(params[1], &c)) return -1;
    const float att = params[2].float_value, range = params[3].float_value;
    const bool stencil = params[4].int_value != 0;
    const int details = params[5].int_value;
    WOX *s = SceneInUse();
    ShadowPassView(s);
    if (params[6].int_value != 0) return s->DrawDynamicLightShadowingOne(p, c, stencil, details);
    if (Distance(Camera, p) >= range && !s->OcclusionShd(p, 0.5f * range)) return -1;
    const int slot = Render.nLights;
    if (slot < 0 || slot >= RENDER_MAX_LIGHTS) return -1;
    Render.SetLightPoint(slot, p, c.x, c.y, c.z, att, range);
    const int result = s->DrawDynamicLightShadowing(slot, stencil, details);
    Render.nLights = slot;
    return result;
}

// Shadows of light slot `light`, or of the sun when it is negative (no
// occlusion test then).
int script_rendershadowbuiltin(Variable *params) {
    const int light = params[0].int_value;
    const bool stencil = params[1].int_value != 0;
    const int details = params[2].int_value;
    if (light >= RENDER_MAX_LIGHTS) return 0;
    WOX *s = SceneInUse();
    ShadowPassView(s);
    if (light < 0) {
        const float *c = s->DaylightColor;
        return s->DrawDynamicLightShadowingOne(s->DayLightVector, MakeVector(c[0], c[1], c[2]), stencil, details);
    }
    const CLightSlot &l = Render.lights[light];
    if (Distance(Camera, l.position) >= l.range && !s->OcclusionShd(l.position, 0.5f * l.range)) return 0;
    return s->DrawDynamicLightShadowing(light, stencil, details);
}

// --- Four-map surfaces, render targets and settings --------------------------------

int script_setsurfshdmap(Variable *params) {
    const int NS = params[0].int_value, quality = params[1].int_value, scale = params[2].int_value;
    const int t = WrapAdd(RENDER_TARGET_SURFACE0, FourtySurface(NS, quality));
    scale_rendertarget = scale;
    secondary_rendertarget = t;
    Render.SetParams(RS_TARGET, t);
    Render.SetParams(RS_SURFACES, scale == 0 ? SURFACES_SQUARE_ASPECT : SURFACES_WINDOW_ASPECT);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.ClearVideoAndZBuffer();
    Render.SetProjection();
    SurfaceViewport();
    return 0;
}

int script_getviewvector_fourty(Variable *params) {
    const float r2 = sqrtf(2.0f), r6 = sqrtf(6.0f);
    static const float dirs[4][3] = {{-r2 / 3.0f, -1.0f / 3.0f, r6 / 3.0f},
                                     {-r2 / 3.0f, -1.0f / 3.0f, -r6 / 3.0f},
                                     {2.0f * r2 / 3.0f, -1.0f / 3.0f, 0.0f},
                                     {0.0f, 1.0f, 0.0f}};
    const int n = params[0].int_value;
    if (n < 0 || n > 3) return 0;
    CVector d = MakeVector(dirs[n][0], dirs[n][1], dirs[n][2]) * FOURTY_LENGTH;
    d.Normalise();
    SetArgVector(params[1], d);
    return 0;
}

int script_getcentervector_fourty(Variable *params) {
    SetArgVector(params[1], MakeVector(0.0f, -FOURTY_LENGTH, 0.0f));
    return 0;
}

int script_rendertarget(Variable *params) {
    // The number is not checked: the renderer answers for a target it does
    // not have.
    const int secondary = params[0].int_value, scale = params[1].int_value;
    scale_rendertarget = scale > 0 ? 1 : 0;
    secondary_rendertarget = secondary;
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_TARGET, secondary);
    Render.SetParams(RS_SURFACES, scale == 0 ? SURFACES_SQUARE_ASPECT : SURFACES_WINDOW_ASPECT);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    SCALING_PARTICLES_OFFSCREEN = 1.0f;
    Render.nearPlane = FRONT;
    Render.farPlane = BACK;
    int w = RENDERX, h = RENDERY;
    if (secondary == RENDER_TARGET_WINDOW) {
        Render.SetProjection(RENDERX, RENDERY);
    } else {
        Render.ClearVideoAndZBuffer();
        if (scale == 2) Render.SetProjection(RENDERX, RENDERY);
        else Render.SetProjection();
        w = Render.GetWidth();
        h = Render.GetHeight();
    }
    Render.SetViewport(0, 0, w, h);
    Render.LoadViewMatrix(MVIEW);
    return 0;
}

// Back to the window: the prototype has no argument that names a target.
int script_rendertarget_dynamic(Variable *) {
    Scene.BackToDrawingSurface(RENDER_TARGET_WINDOW);
    Render.LoadViewMatrix(MVIEW);
    return 0;
}

// The viewport runs from (x, y) to (w, h).
int script_setviewportXYWH(Variable *params) {
    const int x = params[0].int_value, y = params[1].int_value, w = params[2].int_value, h = params[3].int_value;
    Render.SetProjection(w, h);
    Render.SetViewport(x, y, w, h);
    Render.LoadViewMatrix(MVIEW);
    return 0;
}

int script_rendersettings(Variable *) {
    Render.SetProjection(RENDERX, RENDERY);
    Render.SetViewport(0, 0, RENDERX, RENDERY);
    Render.LoadViewMatrix(MVIEW);
    return 0;
}

int script_rendertotexture(Variable *) {
    Render.END();
    Render.ClearVideoAndZBuffer();
    Render.SetProjection();
    Render.LoadViewMatrix(MVIEW);
    UpdateFrame(false);
    Render.BEGIN();
    return 0;
}
