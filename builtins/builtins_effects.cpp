// Script effects of the scene in use: creation from a text or a shader file
// (the scene's inside files first, then the scene folder), release, the quad
// batch's effect, the named-parameter setters and the projection and view
// loaders.
#include "builtins/builtins_effects.h"

#include "frame/frame_draw.h"
#include "frame/vertex_updates.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_camera.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_module.h"
#include "builtins/builtins_paths.h"
#include "script/script_types.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

// Whether anything of scene w other than its slots draws with effect e, or
// a backup keeps it for a restore.
bool EffectInUse(WOX *w, const CVertexBuffer *e) {
    // Decides whether an effect may be deleted. The slots are left out on purpose, since
    // RetireSlot empties the slot before asking.
    if (Render.quadEffect == e) return true;
    // The registry holds addresses of effect pointers, hence the extra dereference, while the
    // backups hold the effects themselves.
    for (int n = 0; n < WOX_EFFECT_NUMBERS; n++)
        if ((w->EffectRegistry[n] && *w->EffectRegistry[n] == e) || w->EffectBackup[n] == e) return true;
    // Both object tables are walked in full, as any object may carry the effect in its Effects
    // array.
    for (CObject3D *const *table : {w->objects, w->addedObjects})
        for (int i = 0; i < WOX_MAX_OBJECTS; i++) {
            const CObject3D *o = table[i];
            if (!o) continue;
            for (const CVertexBuffer *c : o->Effects)
                if (c == e) return true;
        }
    return false;
}

// Both callers ask EffectInUse first: after this call a pointer left anywhere would dangle.
void ReleaseEffect(CVertexBuffer *e) {
    e->Release();
    delete e;
}

// Takes the effect of slot n out of it.
void RetireSlot(WOX *w, int n) {
    CVertexBuffer *e = w->ScriptShaders[n];
    if (!e) return;
    // The slot is cleared first, so that no script lookup can return an effect about to be
    // deleted.
    w->ScriptShaders[n] = nullptr;
    // An effect still drawn with is parked in the scene's retired list and deleted by a later
    // sweep, once its last user has let go.
    if (EffectInUse(w, e)) w->RetiredScriptShaders.push_back(e);
    else ReleaseEffect(e);
    SweepRetiredScriptEffects(w);
}

void WriteShaderLog(const char *report) {
    char path[1100];
    if (!ShaderLogPath(path, sizeof path)) return;
    // Opened for overwriting, so the log holds only the latest report.
    FILE *f = fopen(path, "wb");
    if (!f) return;  // the report is only discarded
    fwrite(report, 1, strlen(report), f);
    fclose(f);
}

// The whole text of a shader file, NUL-terminated and malloc'd: the scene's
// inside file of that name first, else "<scene folder>/<name>"; null when
// neither is there.
char *ReadShaderSource(WOX *w, const char *name) {
    if (WOXFile *inside = w->LoadingInsideFile(name)) {
        // An inside file without data gives an empty text, not null, and the scene folder is then
        // not searched.
        const size_t n = inside->size > 0 && inside->data ? (size_t)inside->size : 0;
        char *text = (char *)malloc(n + 1);
        if (!text) return nullptr;
        if (n) memcpy(text, inside->data, n);
        text[n] = 0;
        return text;
    }
    char path[2100];
    // A path that does not fit or is refused counts as a file that is not there.
    if (!BuiltinScenePath(str_directory_wox, name, path, sizeof path)) return nullptr;
    FILE *f = fopen(path, "rb");
    if (!f) return nullptr;
    // A folder opens too, and its end lies at the largest offset there is.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
    char *text = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // A failed seek or ftell leaves size at -1 or text null, so the caller receives null after the
    // file is closed.
    if (size >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        text = (char *)malloc((size_t)size + 1);
        if (text) {
            const size_t got = fread(text, 1, (size_t)size, f);
            // Terminated after the bytes really read, which may be fewer than the measured size.
            text[got] = 0;
        }
    }
    fclose(f);
    return text;
}

CVertexBuffer *Slot(Variable *params) { return ScriptEffect(params[0].int_value); }
const char *Name(Variable *params) { return params[1].string_value; }

// A matrix setter: the effect of slot params[0] gets m under params[1].
int SetMatrix(Variable *params, const CMatrix &m) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params)) e->setMatrix(Name(params), m);
    return 0;
}

}  // namespace

// Null covers a missing scene, a bad number and an empty slot alike, so callers need a single
// test.
CVertexBuffer *ScriptEffect(WOX *w, int n) {
    if (!w || !ScriptEffectSlotNumber(n)) return nullptr;
    return w->ScriptShaders[n];
}

CVertexBuffer *ScriptEffect(int n) { return ScriptEffect(SceneInUse(), n); }

bool ShaderLogPath(char *out, size_t size) {
    const int len = snprintf(out, size, "%s/shader_debug.log", ExecutablePath);
    // snprintf returns the length it wanted. A length equal to size is already cut, as the
    // terminator needs a place: 1100 bytes hold 1099 characters. The output is then emptied so
    // that no shortened path gets used.
    if (len < 0 || (size_t)len >= size) {
        if (size) out[0] = 0;
        return false;
    }
    return true;
}

// The old effect leaves the slot before the new text is tried. If the program is rejected, the
// result is false, but the slot holds the new effect as BasicEffect and SetVertexProgram left it,
// not the former one.
bool CreateScriptEffect(WOX *w, int n, const char *text) {
    if (!w || !ScriptEffectSlotNumber(n) || !text) return false;
    RetireSlot(w, n);
    CVertexBuffer *e = new CVertexBuffer();
    w->ScriptShaders[n] = e;
    e->SetAPI(&Render);
    e->api = &Render;
    e->BasicEffect();
    char *report = e->SetVertexProgram(text);
    // A null report means success. Otherwise the text belongs to this function, which logs and
    // frees it.
    if (!report) return true;
    WriteShaderLog(report);
    free(report);
    return false;
}

void FreeScriptEffect(WOX *w, int n) {
    if (w && ScriptEffectSlotNumber(n)) RetireSlot(w, n);
}

// Deletes the retired effects nobody uses any more. It has to run after anything that drops a use,
// or the effect stays in memory until the next sweep.
void SweepRetiredScriptEffects(WOX *w) {
    std::vector<CVertexBuffer *> &list = w->RetiredScriptShaders;
    for (size_t i = 0; i < list.size();) {
        if (EffectInUse(w, list[i])) {
            i++;
            continue;
        }
        ReleaseEffect(list[i]);
        // The index does not advance here, because erasing moves the next effect into this place:
        // with A, B, C and A deleted, B is now at 0.
        list.erase(list.begin() + (long)i);
    }
}

// ---------------------------------------------------------------------------
// Creation and release.

int script_create_shaders_from_str(Variable *params) {
    const char *text = params[1].string_value;
    if (text) {
        // The translator works on a copy of its own.
        char *copy = strdup(text);
        if (copy) {
            CreateScriptEffect(SceneInUse(), params[0].int_value, copy);
            free(copy);
        }
    }
    // The result is 1 even if the text was null or the program failed, so a script cannot detect
    // failure from it.
    return 1;
}

int script_create_shaders(Variable *params) {
    const char *name = params[1].string_value;
    if (!name) return 1;
    if (LOGING) C3DAPIBASE::LIB3DLog(name);
    WOX *w = SceneInUse();
    // Checked before the file is read, so a bad slot number costs no file access.
    if (!ScriptEffectSlotNumber(params[0].int_value)) return 1;
    char *text = ReadShaderSource(w, name);
    if (!text) return 1;
    CreateScriptEffect(w, params[0].int_value, text);
    free(text);
    return 1;
}

int script_free_shaders(Variable *params) {
    FreeScriptEffect(SceneInUse(), params[0].int_value);
    return 0;
}

// An empty or freed slot gives the quad batch back its built-in effect.
int script_overclass_by_shader(Variable *params) {
    // The new quad effect is set before the sweep: the one it replaces may be a retired effect
    // that only the quad batch kept alive.
    Render.SetOverClassQuadEffect(Slot(params));
    SweepRetiredScriptEffects(SceneInUse());
    return 0;
}

int script_overclass_by_shader_null(Variable *) {
    Render.SetOverClassQuadEffect(nullptr);
    // Sweeps for the same reason as above, now that the quad batch has let go of its script
    // effect.
    SweepRetiredScriptEffects(SceneInUse());
    return 0;
}

// ---------------------------------------------------------------------------
// Parameters.

int script_set_shaders_texture(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (!e || !Name(params)) return 0;
    const int nt = params[2].int_value;
    // Render targets 50038 to 50057 are secondary surfaces 0 to 19, which
    // the setter takes as -(k + 1).
    const int t = nt >= 50038 && nt <= 50057 ? 50037 - nt : nt;
    e->setTexture(Name(params), t);
    return 0;
}

int script_set_shaders_float(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params)) e->setFloat(Name(params), params[2].float_value);
    return 0;
}

int script_set_shaders_vector(Variable *params) {
    CVertexBuffer *e = Slot(params);
    CVector v;
    // The vector is read as part of the condition, so an unreadable argument leaves the parameter
    // at its previous value.
    if (e && Name(params) && ArgVector(params[2], &v)) e->setVector(Name(params), v);
    return 0;
}

int script_set_shaders_vectorxyz(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params))
        e->setVector(Name(params), MakeVector(params[2].float_value, params[3].float_value, params[4].float_value));
    return 0;
}

int script_set_shaders_matrix(Variable *params) {
    CMatrix m;
    if (ArgMatrixByStorage(params[2], &m)) SetMatrix(params, m);
    return 0;
}

int script_set_shaders_vector_array(Variable *params) {
    CVertexBuffer *e = Slot(params);
    CVector v;
    if (e && Name(params) && ArgVector(params[3], &v)) e->setVectorArrayElement(Name(params), params[2].int_value, v);
    return 0;
}

// The table declares the last argument a vector: only a structure holding
// sixteen floats is read as the matrix.
int script_set_shaders_matrix_array(Variable *params) {
    CVertexBuffer *e = Slot(params);
    CMatrix m;
    if (e && Name(params) && ArgMatrixByStorage(params[3], &m))
        e->setMatrixArrayElement(Name(params), params[2].int_value, m);
    return 0;
}

int script_set_shaders_matrix_world_view_proj(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params)) e->setMatrixWorldViewProj(Name(params));
    return 0;
}

int script_set_shaders_matrix_world(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params)) e->setMatrixWorld(Name(params));
    return 0;
}

int script_set_shaders_matrix_viewproj(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params)) e->setMatrixViewProj(Name(params));
    return 0;
}

int script_set_shaders_matrix_viewprojtex(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (e && Name(params)) e->setMatrixViewProjTex(Name(params));
    return 0;
}

int script_set_shaders_matrix_view(Variable *params) { return SetMatrix(params, Render.viewMatrix); }

int script_set_shaders_matrix_invview(Variable *params) { return SetMatrix(params, Render.viewMatrix.Inverse4x4()); }

int script_set_shaders_matrix_invviewproj(Variable *params) {
    // The inverse of what "setViewProj" gives.
    return SetMatrix(params, (Render.viewMatrixGL * Render.effectProjection).Inverse4x4());
}

int script_set_shaders_matrix_viewport(Variable *params) { return SetMatrix(params, Render.screenMatrix); }

// Sends saREFLECTION, whereas script_load_shaders_matrix_reflection sends Render.reflectionMatrix;
// the two built-ins read different variables.
int script_set_shaders_matrix_reflection(Variable *params) { return SetMatrix(params, saREFLECTION); }

int script_load_shaders_matrix_reflection(Variable *params) { return SetMatrix(params, Render.reflectionMatrix); }

int script_set_shaders_matrix_proj2d(Variable *params) { return SetMatrix(params, Render.quadProjection); }

int script_set_shaders_vector_aspect(Variable *params) {
    CVertexBuffer *e = Slot(params);
    if (!e || !Name(params)) return 0;
    // At least 1, because both sizes are divisors below and a size of zero would break the
    // division.
    const int w = std::max(Render.GetWidth(), 1), h = std::max(Render.GetHeight(), 1);
    // A side effect besides the parameter: the scene's WaterAspect is renewed from the same sizes.
    SceneInUse()->WaterAspect = ScreenVector(w, h);
    // Half the ratio of RENDERX and RENDERY to the sizes, with the water time as third component.
    // A RENDERX of 1024 at width 2048 gives 0.25. The leading 0.5f keeps the division in floating
    // point.
    e->setVector(Name(params), MakeVector(0.5f * RENDERX / w, 0.5f * RENDERY / h, TIME_WATER));
    return 0;
}

// ---------------------------------------------------------------------------
// Projection and view.

int script_set_matrix_projection(Variable *) {
    Render.SetProjection2();
    SetViewMatrix();
    return 0;
}

int script_set_matrix_projection_xy(Variable *params) {
    Render.SetProjection2(params[0].int_value, params[1].int_value);
    SetViewMatrix();
    return 0;
}

int script_set_matrix_projection_ortho(Variable *params) {
    // Unlike the two built-ins above, this one does not call SetViewMatrix.
    Render.SetOrthoProjection(params[0].float_value, params[1].float_value);
    return 0;
}

float script_get_Q(Variable *) {
    const float n = Render.nearPlane, f = Render.farPlane;
    // Needs planes that differ, as their distance is the divisor. Near 1 and far 1001 give 1001 /
    // 1000 = 1.001.
    return f / (f - n);
}

float script_value_near(Variable *) { return Render.nearPlane; }

float script_value_far(Variable *) { return Render.farPlane; }

int script_set_matrix_viewtc(Variable *params) {
    CVector c, t;
    // Both points must be readable, otherwise the current view stays loaded.
    if (!ArgVector(params[0], &c) || !ArgVector(params[1], &t)) return 0;
    CMatrix v;
    v.Id();
    // View takes a direction, not a target, hence the difference: from (0, 0, 5) towards (0, 0, 0)
    // it is (0, 0, -5), not normalised here.
    v.View(c, t - c, params[2].float_value);
    Render.LoadViewMatrix(v);
    return 0;
}

int script_set_matrix_view(Variable *) {
    // Loads MVIEW again, replacing a view that script_set_matrix_viewtc put in place.
    Render.LoadViewMatrix(MVIEW);
    return 0;
}
