// Render-state built-ins: thin passes of script values to the renderer's
// state entry, for scripts that draw by themselves. The ones that change a
// state the pending 2D quads depend on draw those quads first.
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_hooks.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

int32_t NO_FULL_GPU_SHADOWS = 0;

namespace {

int FlushThenSet(int type, int value) {
    Render.Flush();
    Render.SetParams(type, value);
    return 0;
}

}  // namespace

int script_draw_added_clearstencil(Variable *params) {
    (void)params;
    Render.ClearStencilBuffer();
    return 0;
}

int script_draw_added_clearzbuffer(Variable *params) {
    (void)params;
    Render.ClearZBuffer();
    return 0;
}

int script_draw_added_clearrender(Variable *params) {
    (void)params;
    Render.ClearVideoAndZBuffer();
    return 0;
}

// Draw only where the stencil is not 0, depth writes off, depth bias 4.
int script_draw_added_bothstencil(Variable *params) {
    (void)params;
    Render.SetParams(RS_TARGET, PASS_BOTH);
    Render.SetParams(RS_STENCIL, STENCIL_NOT_ZERO);
    Render.SetParams(RS_POLYGON_OFFSET, 4);
    return 0;
}

// Back to plain drawing.
int script_draw_added_render(Variable *params) {
    (void)params;
    Render.SetParams(RS_TARGET, PASS_RENDER);
    Render.SetParams(RS_POLYGON_OFFSET, POLYGON_OFFSET_OFF);
    return 0;
}

int script_draw_added_zbias(Variable *params) {
    Render.SetParams(RS_POLYGON_OFFSET, params[0].int_value);
    return 0;
}

int script_machine_flush(Variable *params) {
    (void)params;
    Render.Flush();
    return 0;
}

int script_set_alpha_blending(Variable *params) { return FlushThenSet(6, params[0].int_value); }

int script_set_alpha_test(Variable *params) { return FlushThenSet(21, params[0].int_value); }

int script_zbuffer(Variable *params) { return FlushThenSet(1, params[0].int_value); }

int script_render(Variable *params) { return FlushThenSet(9, params[0].int_value); }

int script_stencil(Variable *params) { return FlushThenSet(12, params[0].int_value); }

// Culling on; front faces clockwise (5) or counter-clockwise (4).
int script_cullccw(Variable *params) {
    (void)params;
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    return 0;
}

int script_cullcw(Variable *params) {
    (void)params;
    Render.SetParams(RS_CULL, CULL_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CCW);
    return 0;
}

// Dynamic-light reach of the scene in use: 1 lights every world object, 0
// the objects the visibility recursion of depth N finds.
int script_full_draw(Variable *params) {
    SceneInUse()->DynLightFullDraw = params[0].int_value != 0 ? 1 : 0;
    return 0;
}

int script_recurs_niter_draw(Variable *params) {
    SceneInUse()->DynLightRecursion = params[0].int_value;
    return 0;
}

int script_machine_stencil_shadows(Variable *params) {
    NO_FULL_GPU_SHADOWS = params[0].int_value == 1 ? 1 : 0;
    return 0;
}

// 1: the quad built-ins set their own states and draw each quad at once.
int script_machine_state(Variable *params) {
    MACHINE_STATE = params[0].int_value == 1 ? 1 : 0;
    return 0;
}
