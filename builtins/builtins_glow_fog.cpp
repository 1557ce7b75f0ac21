// Glow and shadow settings of scene scripts, and the script-drawn glow pass.
// The settings are only stored: the frame loop, the frame drawing, the scene
// draw and the shadow passes read them when they next run. (The fog
// settings and the shadow length live with the frame's and the shadows'
// own built-ins in app/.)
#include "frame/frame_draw.h"
#include "render/3d_api_base.h"
#include "render/glow_settings.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_draw.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

namespace {

// Texture shift of the glow versions of the textures.
const int GLOW_TEXTURE_SHIFT = 448;
// Render targets of the glow pass: the script draws into secondary surface
// 1, the glow of it lands in secondary surface 2.
const int GLOW_DRAW_TARGET = 50039, GLOW_RESULT_TARGET = 50040;

void SetTextureShift(WOX *s, int shift) {
    s->TextureShift = shift;
    Render.SetTextureTranslate(shift);
}

}  // namespace

int script_set_glow(Variable *params) {
    MEGA_GLOW = params[0].int_value;
    MEGA_GLOW_FOCUS = params[1].int_value;
    return 0;
}

int script_set_glow_misc(Variable *params) {
    GLOW_PARAM_VALUE_MISC = params[0].float_value;
    GLOW_PARAM_VALUE_MISC_K = params[1].float_value;
    return 0;
}

int script_set_glow_texture_shift(Variable *params) {
    TEXTURESHIFT = params[0].int_value == 1 ? GLOW_TEXTURE_SHIFT : 0;
    return 0;
}

int script_set_glow_texture_shift_reload(Variable *params) {
    const bool on = params[0].int_value == 1;
    SceneInUse()->ShiftTexture(on);
    TEXTURESHIFT = on ? GLOW_TEXTURE_SHIFT : 0;
    return 0;
}

// The named function draws into secondary surface 1; its glow goes into
// secondary surface 2 (render target 50040, returned); drawing then goes
// back to the target in use before. A missing function or a glow of 0 (a
// strength that is not finite) draws nothing and returns 0.
int script_draw_glow(Variable *params) {
    const float d = (float)params[0].int_value * GLOW_PARAM_VALUE_MISC_K;
    const int focus = params[1].int_value;
    Fonction *f = ScriptFunctionNamed(params[2].string_value);
    if (!f || d == 0.0f) return 0;
    const int target = Render.states.getState("J");
    const int shadows = STENCILSHADOW_MANIA;
    WOX *s = SceneInUse();
    SetTextureShift(s, TEXTURESHIFT);
    Render.SetParams(RS_TARGET, GLOW_DRAW_TARGET);
    Render.SetParams(RS_SURFACES, SURFACES_WINDOW_ASPECT);
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.ClearVideoAndZBuffer();
    Render.SetProjection(RENDERX, RENDERY);
    Render.LoadViewMatrix(MVIEW);
    scale_rendertarget = 1;
    secondary_rendertarget = GLOW_DRAW_TARGET;
    Fonction *caller = function_in_execution;
    f->intExecute(nullptr, nullptr);
    function_in_execution = caller;
    Render.Flush();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_SURFACES, SURFACES_SQUARE_ASPECT);
    Render.SetParams(RS_TARGET, GLOW_RESULT_TARGET);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_ALPHA_TEST, STATE_DISABLE);
    Render.SetTexture(-2);
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.Glow(0, 0, (float)Render.GetWidth(), (float)Render.GetHeight(), 1.0f / d, focus, GLOW_PARAM_VALUE_MISC,
                RENDERY ? (float)RENDERX / (float)RENDERY : 1.0f);
    Render.SetParams(RS_BLEND, BLEND_OFF);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    const int back = target == STATE_ABSENT ? RENDER_TARGET_WINDOW : target;
    scale_rendertarget = back == RENDER_TARGET_WINDOW ? 0 : 1;
    secondary_rendertarget = back;
    WOX *drawing = s->API ? s : &Scene;
    drawing->BackToDrawingSurface(back);
    STENCILSHADOW_MANIA = shadows;
    SetTextureShift(s, 0);
    return GLOW_RESULT_TARGET;
}

int script_set_shadows_soft_penumbra(Variable *params) {
    const int nl = params[0].int_value;
    if (nl >= 0 && nl < WOX_SOFT_SHADOW_LIGHTS) SceneInUse()->SoftShadowFalloff[nl] = params[1].float_value;
    return 0;
}

int script_set_shadows_glow(Variable *params) {
    SHADOWS_GLOW = params[0].int_value;
    return 0;
}

// -1 gives the finest maps (precision 2), 0 precision 1, 1 the coarsest (0).
int script_set_shadowmapping_precision(Variable *params) {
    WOX *s = SceneInUse();
    switch (params[0].int_value) {
    case -1: s->ShadowMapPrecision = 2; break;
    case 0: s->ShadowMapPrecision = 1; break;
    case 1: s->ShadowMapPrecision = 0; break;
    default: break;
    }
    return 0;
}

int script_set_shadowmapping_lowrender(Variable *params) {
    LOWRENDERBOOL = params[0].int_value != 0 ? 1 : 0;
    return 0;
}

int script_set_shadows(Variable *params) {
    STENCILSHADOW_MANIA = params[0].int_value;
    return 0;
}

int script_reset_shaders(Variable *) { return 0; }
