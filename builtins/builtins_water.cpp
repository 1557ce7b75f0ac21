// The water effect's settings, the daylight sun switches and the random
// table of renderer texture 999: these built-ins only write settings and
// tables, which the scene draw and the effects read.
//
// Random table (app/main_init.h): 256 x 256 texels of 4 bytes, R random, G
// the R plane shifted by (PRIME1, PRIME2) with wrap-around, B and A 0.
#include "core/random_table.h"
#include "frame/frame_draw.h"
#include "frame/frame_resources.h"
#include "frame/vertex_updates.h"
#include "render/3d_api_base.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cstring>

// Ken Perlin's reference permutation of 0 to 255 (visible to the tests).
extern const int perm[256];
const int perm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

namespace {

WOX *InUse() { return SceneInUse(); }

// Byte of the texel (x, y): coordinates are masked to 0 to 255, so any
// number a script gives reads inside the table.
int Texel(int x, int y, int channel) { return ptr_rand[4 * (256 * (y & 255) + (x & 255)) + channel]; }

}  // namespace

// ---------------------------------------------------------------------------
// Water effect.

int script_set_water_effect(Variable *params) {
    InUse()->SetParams(params[0].int_value == 1 ? 30 : 31);
    return 0;
}

int script_set_water_effect_aspect(Variable *params) {
    InUse()->WaterAspect = MakeVector(params[0].float_value, -params[1].float_value, TIME_WATER);
    return 0;
}

int script_set_water_effect_params_move(Variable *params) {
    WOX *w = InUse();
    w->WaterParams[0] = params[0].float_value;
    w->WaterParams[1] = params[1].float_value;
    return 0;
}

int script_set_water_effect_params_wave(Variable *params) {
    WOX *w = InUse();
    w->WaterParams[2] = params[0].float_value;
    w->WaterParams[3] = params[1].float_value;
    return 0;
}

int script_set_water_effect_params_speed(Variable *params) {
    WOX *w = InUse();
    for (int k = 0; k < 3; k++) w->WaterParams2[k] = params[k].float_value;
    return 0;
}

int script_set_water_effect_params_hypnosis(Variable *params) {
    InUse()->WaterParams2[3] = params[0].float_value;
    return 0;
}

int script_set_water_effect_params_speed2(Variable *params) {
    WOX *w = InUse();
    for (int k = 0; k < 3; k++) w->WaterParams3[k] = params[k].float_value;
    return 0;
}

int script_set_water_effect_params_hypnosis2(Variable *params) {
    InUse()->WaterParams3[3] = params[0].float_value;
    return 0;
}

int script_set_water_effect_params_reset(Variable *) {
    // The second speed and hypnosis keep their values.
    WOX *w = InUse();
    const float first[4] = {0.05f, 0.01f, 0.03f, 0.015f};
    const float second[4] = {8, 1, 5, 5};
    memcpy(w->WaterParams, first, sizeof first);
    memcpy(w->WaterParams2, second, sizeof second);
    return 0;
}

int script_set_water_effect_details(Variable *params) {
    WOX *w = InUse();
    const bool detailed = params[0].int_value == 1;
    w->WaterSurface[0] = detailed ? -6 : -8;
    w->WaterSurface[1] = detailed ? 50043 : 50045;
    return 0;
}

// ---------------------------------------------------------------------------
// Daylight sun.

int script_set_daylight_spot(Variable *params) {
    InUse()->SetParams(params[0].int_value == 1 ? 32 : 33);
    return 0;
}

int script_set_daylight_scale(Variable *params) {
    InUse()->DayLightScale = params[0].float_value;
    return 0;
}

// ---------------------------------------------------------------------------
// Random table.

int script_texture_rand(Variable *) {
    Render.FreeTexture(999);
    Render.SetParams(RS_TEXTURE_CREATION, TEXTURE_MIPMAPS_OFF);
    Render.CreateTexture(999, 256, (char *)ptr_rand, 256, 0);
    return 0;
}

int script_reset_rand(Variable *) {
    memcpy(ptr_rand, ptr_rand_backup, RANDOM_TEXTURE_BYTES);
    return 0;
}

int script_raz_rand(Variable *) {
    pos_RAND = 0;
    return 0;
}

// N passes of R = perm[R] are the permutation raised to the power N: each
// value moves N steps along its cycle, so any N costs one pass.
int script_shake_rand(Variable *params) {
    const int N = params[0].int_value;
    if (N > 0) {
        int power[256];
        bool seen[256] = {};
        for (int start = 0; start < 256; start++) {
            if (seen[start]) continue;
            int cycle[256], length = 0;
            for (int v = start; !seen[v]; v = perm[v]) {
                seen[v] = true;
                cycle[length++] = v;
            }
            for (int i = 0; i < length; i++) power[cycle[i]] = cycle[(int)((i + (long)N) % length)];
        }
        for (int i = 0; i < 256 * 256; i++) ptr_rand[4 * i] = (uint8_t)power[ptr_rand[4 * i]];
    }
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const int gx = (x + PRIME1) & 255, gy = (y + PRIME2) & 255;
            ptr_rand[4 * (256 * gy + gx) + 1] = ptr_rand[4 * (256 * y + x)];
        }
    return 0;
}

int script_get_prime_rand_texture1(Variable *params) { return Texel(params[0].int_value, params[1].int_value, 0); }

int script_get_prime_rand_texture2(Variable *params) { return Texel(params[0].int_value, params[1].int_value, 1); }
