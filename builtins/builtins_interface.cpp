// The progress displays and the small path, memory, file and display
// built-ins.
#include "builtins/builtins_interface.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/input.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_paths.h"
#include "script/program_release_watch.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

Fonction *customfn = nullptr;

namespace {

enum { PATH_MAX_CHARS = 4095 };

char str_clean_directory_string[PATH_MAX_CHARS + 1];

// A text parameter is written through its buffer, cut at its end.
void WriteText(char *dest, const char *text, size_t n) {
    if (!dest) return;
    if (n > BUILTIN_TEXT_SIZE - 1) n = BUILTIN_TEXT_SIZE - 1;
    memmove(dest, text, n);
    dest[n] = 0;
}

// Index of the split point of a cleaned path: its last '/' from index 1 on,
// or 0.
size_t SplitPoint(const char *p) {
    const char *s = p[0] ? strrchr(p + 1, '/') : nullptr;
    return s ? (size_t)(s - p) : 0;
}

// A long path, or none, splits into empty texts.
bool TooLong(const char *path) { return !path || strnlen(path, PATH_MAX_CHARS + 1) > PATH_MAX_CHARS; }

// The storage of a string variable named by a built-in's argument.
unsigned char *StringBytes(const char *name, int *bytes) {
    *bytes = 0;
    Fonction *f = function_in_execution;
    if (!f || !name) return nullptr;
    Variable *v = f->QuelleVar(name);
    if (!v || v->kind != VAR_STRING || !v->string_value || v->bound <= 0) return nullptr;
    *bytes = v->bound;
    return (unsigned char *)v->string_value;
}

// The count limited to both variables' storage.
int Limit(int nb, int a, int b) {
    if (nb > a) nb = a;
    if (nb > b) nb = b;
    return nb < 0 ? 0 : nb;
}

template <class Op>
int TwoStrings(Variable *params, Op op) {
    int nd, ns;
    unsigned char *dest = StringBytes(params[0].string_value, &nd);
    unsigned char *src = StringBytes(params[1].string_value, &ns);
    if (!dest || !src) return 0;
    int n = Limit(params[2].int_value, nd, ns);
    op(dest, src, n);
    return 0;
}

bool progressRunning = false;

}  // namespace

char *clean_directory_string(const char *path) {
    snprintf(str_clean_directory_string, sizeof(str_clean_directory_string), "%s", path ? path : "");
    for (char *c = str_clean_directory_string; *c; c++)
        if (*c == '\\') *c = '/';
    return str_clean_directory_string;
}

void fnct_progress_fn(float f) {
    if (!Render.BEGIN()) return;
    const int W = RENDERX, H = RENDERY;
    Render.ClearVideoAndZBuffer();
    Render.SetViewport(0, 0, W, H);
    Render.SetProjection(W, H);
    Render.SetParams(RS_DEPTH, DEPTH_OFF);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    Render.SetTexture(1023);
    Render.Quad(0, H / 2 - 0.04f * H - 1, (float)W, 0.08f * H + 2, 0, 0, 1, 1, 0.25f, 0.25f, 0.25f);
    Render.Quad(1, H / 2 - 0.04f * H, (W - 2) * f, 0.08f * H, 0, 0, 1, 1, 1, 1, 1);
    Render.END();
    Render.FlipDoubleBuffer();
}

void fnct_progress_fn_custom(float f) {
    // A display function that has the custom display itself would nest
    // without end: its own statements draw nothing more.
    if (!customfn || progressRunning) return;
    if (!Render.BEGIN()) return;
    progressRunning = true;
    Render.ClearVideoAndZBuffer();
    Render.SetViewport(0, 0, Render.windowWidth, Render.windowHeight);
    Render.SetProjection();
    Render.SetParams(RS_DEPTH, DEPTH_ON);
    Render.SetParams(RS_CULL, CULL_FRONT_CW);
    customfn->params[0].float_value = f;
    customfn->intExecute(nullptr, nullptr);
    Render.END();
    Render.FlipDoubleBuffer();
    progressRunning = false;
}

int script_progress(Variable *) {
    if (function_in_execution) function_in_execution->progress = fnct_progress_fn;
    return 0;
}

// The progress function goes with its program.
static void ForgetReleasedProgressFunction(const Program *released) {
    if (customfn && customfn->program == released) customfn = nullptr;
}

// A program whose release was told changes nothing.
int script_progress_custom(Variable *params) {
    Fonction *running = function_in_execution;
    if (!running || !running->function_table || !params[0].string_value) return 0;
    const ProgramRegistration registration(running->program);
    if (!registration.Taken()) return 0;
    int k = running->QuelleFonction(params[0].string_value);
    if (k < 0 || k >= SCRIPT_MAX_FUNCTIONS || !running->function_table[k]) return 0;
    WatchProgramRelease(ForgetReleasedProgressFunction);
    customfn = running->function_table[k];
    running->progress = fnct_progress_fn_custom;
    return 0;
}

int script_pathdir(Variable *params) {
    if (TooLong(params[0].string_value)) {
        WriteText(params[1].string_value, "", 0);
        return 0;
    }
    const char *p = clean_directory_string(params[0].string_value);
    size_t len = strlen(p);
    size_t i = SplitPoint(p);
    if (len == 0) WriteText(params[1].string_value, "", 0);
    else WriteText(params[1].string_value, p + i + 1, len - i - 1);
    return 0;
}

int script_pathfile(Variable *params) {
    if (TooLong(params[0].string_value)) {
        WriteText(params[1].string_value, "", 0);
        return 0;
    }
    const char *p = clean_directory_string(params[0].string_value);
    WriteText(params[1].string_value, p, SplitPoint(p));
    return 0;
}

int script_memadd(Variable *params) {
    return TwoStrings(params, [](unsigned char *d, const unsigned char *s, int n) {
        for (int i = 0; i < n; i++) d[i] = (unsigned char)(d[i] + s[i] > 255 ? 255 : d[i] + s[i]);
    });
}

int script_memsub(Variable *params) {
    return TwoStrings(params, [](unsigned char *d, const unsigned char *s, int n) {
        for (int i = 0; i < n; i++) d[i] = (unsigned char)(s[i] - d[i] < 0 ? 0 : s[i] - d[i]);
    });
}

int script_memmul(Variable *params) {
    return TwoStrings(params, [](unsigned char *d, const unsigned char *s, int n) {
        for (int i = 0; i < n; i++) d[i] = (unsigned char)(d[i] * s[i] / 256);
    });
}

int script_memcopy(Variable *params) {
    return TwoStrings(params, [](unsigned char *d, const unsigned char *s, int n) { memmove(d, s, (size_t)n); });
}

int script_memzero(Variable *params) {
    int nd;
    unsigned char *dest = StringBytes(params[0].string_value, &nd);
    if (dest) memset(dest, 0, (size_t)Limit(params[1].int_value, nd, nd));
    return 0;
}

int script_memset(Variable *params) {
    int nd;
    unsigned char *dest = StringBytes(params[0].string_value, &nd);
    if (dest) memset(dest, params[1].int_value & 255, (size_t)Limit(params[2].int_value, nd, nd));
    return 0;
}

int script_isafile(Variable *params) {
    struct stat st;
    const char *p = params[0].string_value;
    if (!p || !p[0] || !BuiltinSceneFileAllowed(BuiltinScriptRoot(), p, p) || stat(p, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 0 : 1;
}

int script_freedata_rt(Variable *params) {
    if (ActualScene) ActualScene->FreeRessourcesTextureSingleForRealtime(params[0].int_value);
    return 0;
}

int script_isretina(Variable *) { return Render.renderScale > 1.1f ? 1 : 0; }

int script_ishighres(Variable *) { return WX > 2100 ? 1 : 0; }
