// Environment probes and reflections for scene scripts: renders of the
// scene around a point into textures (through the frame drawing's probe and
// reflection renders), the probe cross image that scripts fill tile by tile
// from secondary surfaces, its latitude-longitude map handed to script
// buffers, and the view of one cube face.
#include "frame/probes.h"
#include "frame/realtime_probe.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_media.h"
#include "script/script_types.h"

#include <cstdlib>
#include <cstring>

namespace {

// Largest tile side of a script's probe image.
const int PROBE_MAX_BASE = 4096;
const int PROBE_FIRST_SURFACE = 50038, PROBE_LAST_SURFACE = 50061;

Fonction *ProbeFunctionNamed(const char *name) {
    Fonction *f = function_in_execution;
    if (!f || !name || !f->function_table) return nullptr;
    const int n = f->QuelleFonction(name);
    if (n < 0 || n >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return f->function_table[n];
}

CVector ProbeVector(const Variable &v) {
    CVector p;
    p.Init(0, 0, 0);
    ArgVector(v, &p);
    return p;
}

void ProbeRelease() {
    free(probic.data);
    probic = {nullptr, 0, 0, 0, 0};
}

// Copies a size x size map into the buffer named by `name`, transposed
// when asked; 0 when the buffer is missing or too small.
int ProbeMapToBuffer(int size, const char *name, bool transpose) {
    size_t capacity = 0, bytes = 0;
    unsigned char *buffer = ScriptBufferNamed(name, &capacity);
    if (!buffer) return 0;
    // A negative size is given back with nothing copied.
    if (size < 0) return size;
    // A map needs two columns at least: its longitude step divides by the
    // width less one.
    if (size < 2 || size > PROBE_MAX_BASE || !ScriptPixelBytes(size, size, 4, capacity, &bytes)) return 0;
    unsigned char *map = CalculateEnvMapFromProbe(size);
    if (!map) return 0;
    if (!transpose) {
        memcpy(buffer, map, bytes);
    } else {
        for (int i = 0; i < size; i++)
            for (int j = 0; j < size; j++) {
                const unsigned char *s = map + 4 * ((size_t)j * size + i);
                unsigned char *d = buffer + 4 * ((size_t)i * size + j);
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = 255;
            }
    }
    free(map);
    return size;
}

}  // namespace

int script_create_texture_with_probe(Variable *params) {
    return CreateNewTextureProbe(-1, ProbeVector(params[0]), nullptr);
}

int script_modify_texture_with_probe(Variable *params) {
    CreateNewTextureProbe(params[0].int_value, ProbeVector(params[1]), nullptr);
    return 0;
}

int script_create_texture_with_probe_own(Variable *params) {
    return CreateNewTextureProbe(-1, ProbeVector(params[0]), ProbeFunctionNamed(params[1].string_value));
}

int script_modify_texture_with_probe_own(Variable *params) {
    CreateNewTextureProbe(params[0].int_value, ProbeVector(params[1]), ProbeFunctionNamed(params[2].string_value));
    return 0;
}

int script_create_texture_with_refl(Variable *params) {
    return CreateNewTextureReflection(-1, ProbeVector(params[0]), ProbeVector(params[1]), nullptr, 0);
}

int script_modify_texture_with_refl(Variable *params) {
    CreateNewTextureReflection(params[0].int_value, ProbeVector(params[1]), ProbeVector(params[2]), nullptr, 0);
    return 0;
}

int script_create_texture_with_refl_own(Variable *params) {
    return CreateNewTextureReflection(-1, ProbeVector(params[0]), ProbeVector(params[1]),
                                      ProbeFunctionNamed(params[2].string_value), 0);
}

int script_modify_texture_with_refl_own(Variable *params) {
    CreateNewTextureReflection(params[0].int_value, ProbeVector(params[1]), ProbeVector(params[2]),
                               ProbeFunctionNamed(params[3].string_value), 0);
    return 0;
}

int script_realtime_secondary_with_probe(Variable *params) {
    return DrawSecondaryProbe(params[0].int_value, params[1].int_value, ProbeVector(params[2]), nullptr);
}

int script_realtime_secondary_with_probe_owner(Variable *params) {
    return DrawSecondaryProbe(params[0].int_value, params[1].int_value, ProbeVector(params[2]),
                              ProbeFunctionNamed(params[3].string_value));
}

// The face of an orientation text: "+y" 4, "+x" 2, "-y" 5, "-x" 3, "-z" 1,
// anything else 0 (+z); letters in either case.
static int ProbeFaceOfText(const char *o) {
    if (!o || !o[0]) return 0;
    const char c = o[1] | 0x20;
    if (o[0] == '+') return c == 'y' ? 4 : (c == 'x' ? 2 : 0);
    if (o[0] == '-') return c == 'y' ? 5 : (c == 'x' ? 3 : (c == 'z' ? 1 : 0));
    return 0;
}

float script_set_view_with_probe(Variable *params) {
    const CVector pos = ProbeVector(params[0]);
    const int face = ProbeFaceOfText(params[1].string_value);
    CMatrix view;
    CVector eye, target;
    int x = 0, y = 0, mx = 0, my = 0;
    ProbeParams(pos, &view, face, &x, &y, &mx, &my, &eye, &target);
    SetArgMatrixByName(params[2], view);
    SetArgVector(params[3], eye);
    SetArgVector(params[4], target);
    if (params[5].int_value != 0) {
        const int w = Render.GetWidth(), h = Render.GetHeight();
        Render.SetViewport(0, 0, w, h);
        // The view of a cube face: a distance to the screen of half the height.
        Render.windowWidth = w;
        Render.windowHeight = h;
        Render.focal = (float)(h / 2);
        Render.SetProjection(w, h);
        Camera = eye;
        Target = target;
        Scene.SetCamera(eye, target);
        ROLL = 0;
        Render.LoadViewMatrix(view);
    }
    return 0.0f;
}

int script_init_probe(Variable *params) {
    const int s = params[0].int_value;
    if (s > PROBE_MAX_BASE) return 0;
    ProbeRelease();  // the image it replaces
    if (s <= 0) {
        // An empty image: the maps made from it are black.
        size_probic = s;
        return 0;
    }
    const size_t bytes = (size_t)3 * s * 4 * s * 4;
    probic.data = (unsigned char *)calloc(bytes, 1);
    if (!probic.data) return 0;
    size_probic = s;
    probic.width = (unsigned)(3 * s);
    probic.height = (unsigned)(4 * s);
    return 0;
}

int script_free_probe(Variable *) {
    ProbeRelease();
    return 0;
}

int script_set_data_secondary_to_probe(Variable *params) {
    const int ns = params[0].int_value, x = params[1].int_value, y = params[2].int_value;
    if (ns < PROBE_FIRST_SURFACE || ns > PROBE_LAST_SURFACE) return 0;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    Render.GetDataSecondary(ns, &pixels, &w, &h);
    const int s = size_probic;
    if (!pixels || !probic.data || s <= 0 || w != s || h != s || x < 0 || x > 2 || y < 0 || y > 3) {
        free(pixels);
        return 0;
    }
    setDataToProbe(pixels, x, y, params[3].int_value != 0, params[4].int_value != 0);  // frees the pixels
    return 1;
}

int script_get_data_secondary(Variable *params) {
    const int ns = params[0].int_value;
    if (ns < PROBE_FIRST_SURFACE || ns > PROBE_LAST_SURFACE) return 0;
    size_t capacity = 0, bytes = 0;
    unsigned char *buffer = ScriptBufferNamed(params[1].string_value, &capacity);
    if (!buffer) return 0;
    unsigned char *pixels = nullptr;
    int w = 0, h = 0;
    Render.GetDataSecondary(ns, &pixels, &w, &h);
    const bool fits = pixels && ScriptPixelBytes(w, h, 4, capacity, &bytes);
    if (fits) memcpy(buffer, pixels, bytes);
    free(pixels);
    return fits ? 1 : 0;
}

int script_create_envmap_from_probe(Variable *params) {
    return ProbeMapToBuffer(params[0].int_value, params[1].string_value, false);
}

int script_create_envmap_from_probe_flip(Variable *params) {
    return ProbeMapToBuffer(params[0].int_value, params[1].string_value, true);
}
