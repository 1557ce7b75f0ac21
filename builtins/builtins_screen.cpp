// Screen built-ins: the size of the current render surface, the tile size of
// secondary surfaces and the screen's measures from the shell.
#include <cmath>

#include "platform/input.h"
#include "render/3d_api_base.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

int script_get_screen_x2(Variable *params) {
    (void)params;
    return Render.GetWidth();
}

int script_get_screen_x(Variable *params) { return script_get_screen_x2(params); }

int script_get_screen_y2(Variable *params) {
    (void)params;
    return Render.GetHeight();
}

int script_get_screen_y(Variable *params) { return script_get_screen_y2(params); }

int script_x_render(Variable *params) { return script_get_screen_x2(params); }

int script_y_render(Variable *params) { return script_get_screen_y2(params); }

// Secondary surfaces 0 to 15 (targets 50038 to 50053); 0 for anything else.
int script_get_sndsurf_size(Variable *params) {
    const int64_t k = (int64_t)params[0].int_value - 50038;
    if (k < 0 || k > 15) return 0;
    return Render.surfaceSize[k];
}

float script_get_screen_inches(Variable *params) {
    (void)params;
    return Inches;
}

float script_get_screen_dpi(Variable *params) {
    (void)params;
    return Inches_w;
}

float script_get_desktop_scale(Variable *params) {
    (void)params;
    return Render.renderScale * DesktopScale;
}

// Inches x 0.00049407117 x the pixel scale x the length of the two
// densities; 0 when both densities are 0.
float script_get_screen_scale(Variable *params) {
    (void)params;
    const float d = sqrtf(Inches_w * Inches_w + Inches_h * Inches_h);
    if (d == 0.0f) return 0.0f;
    return Inches * 0.00049407117f * Render.renderScale * d;
}
