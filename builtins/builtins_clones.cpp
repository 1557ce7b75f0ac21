// The clone built-ins: they fill and read the 4,096 clone records of the
// scene in use, which the scene draw and the shadow passes draw below the
// clone count. Giving a clone its source makes the count reach past it.
//
// A clone number outside 0 to 4095, or a source outside the object table it
// names, changes nothing (the readers answer 0).
#include "builtins/builtins_clones.h"

#include "mesh/object3d.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "builtins/builtins_secondary.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

#include <cstdint>

namespace {

CloneRecord *Clone(Variable *p) { return ScriptClone(p[0].int_value); }

// Source, kind and the per-source defaults; placement, scale, keys and the
// effect functions stay as they were.
void SetSource(Variable *p, bool added, uint8_t kind) {
    CloneRecord *c = Clone(p);
    const int obj = p[1].int_value;
    if (!c) return;
    if (added ? !ScriptAddedObject(obj) : !ScriptWorldObject(obj)) return;
    c->Object = (int16_t)obj;
    c->CloneKind = kind;
    c->OwnPalette = 0;
    c->Shadow = 1;
    c->Grounded = 0;
    c->Shader = c->ShadowedShader = -1;
    WOX *s = ObjectsScene();
    const int n = p[0].int_value;
    if (s->nClones <= n) s->nClones = n + 1;
}

CVector Floats3(Variable *p) { return MakeVector(p[0].float_value, p[1].float_value, p[2].float_value); }

Fonction *FunctionNamed(const char *name) {
    Fonction *f = function_in_execution;
    if (!f || !name || !f->function_table) return nullptr;
    const int n = f->QuelleFonction(name);
    if (n < 0 || n >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return f->function_table[n];
}

void ForgetIn(CloneRecord &c, const Program *released) {
    for (Fonction **fn : {&c.ShaderFunction, &c.ShadowedShaderFunction})
        if (*fn && (*fn)->program == released) *fn = nullptr;
}

// Only the records prepared so far can hold a function.
void ForgetInTable(CloneTable &table, const Program *released) {
    const int n = table.Prepared();
    for (int i = 0; i < n; i++) ForgetIn(table[i], released);
}

// The clone's effect function of that name, kept until its program's
// release. Called under a registration taken.
Fonction *ShaderFunctionNamed(const char *name) {
    Fonction *f = FunctionNamed(name);
    if (f) WatchProgramRelease(ForgetReleasedCloneShaders);
    return f;
}

}  // namespace

// A program's functions may sit in the main scene's clones, in those of
// any secondary scene (the scene in use when a script sets them) and in
// the clones each secondary slot saves.
void ForgetReleasedCloneShaders(const Program *released) {
    ForgetInTable(Scene.Clones, released);
    for (SecondaryScene *r : SCENES) {
        if (!r) continue;
        if (r->scene) ForgetInTable(r->scene->Clones, released);
        if (r->clones)
            for (int i = 0; i < WOX_MAX_CLONES; i++)
                if (r->clones[i]) ForgetIn(*r->clones[i], released);
    }
}

int script_set_wo_clone(Variable *params) {
    SetSource(params, false, 0);
    return 0;
}

int script_set_wo_clone_as_morph(Variable *params) {
    SetSource(params, false, 1);
    return 0;
}

int script_set_wo_clone_as_added(Variable *params) {
    SetSource(params, true, 2);
    return 0;
}

int script_set_woadd_clone_as_morph(Variable *params) {
    SetSource(params, true, 3);
    return 0;
}

int script_set_clone_position(Variable *params) {
    if (CloneRecord *c = Clone(params)) c->Position = Floats3(params + 1);
    return 0;
}

// An added-object clone stands on y: its position is lowered by the
// largest vertex y of the source below its position (the bounds taken at
// the scene-script start).
int script_set_clone_position_ground(Variable *params) {
    CloneRecord *c = Clone(params);
    if (!c) return 0;
    float g = 0.0f;
    if (c->CloneKind == 2)
        if (const CObject3D *o = ScriptAddedObject(c->Object)) g = o->LocalMax.y;
    c->Position.Init(params[1].float_value, params[2].float_value - g, params[3].float_value);
    c->Grounded = 1;
    return 0;
}

int script_set_clone_rotation(Variable *params) {
    if (CloneRecord *c = Clone(params)) c->Rotation = Floats3(params + 1);
    return 0;
}

int script_set_clone_scale(Variable *params) {
    if (CloneRecord *c = Clone(params)) c->Scale = Floats3(params + 1);
    return 0;
}

int script_get_clone_position(Variable *params) {
    if (const CloneRecord *c = Clone(params)) SetArgVector(params[1], c->Position);
    return 0;
}

int script_get_clone_rotation(Variable *params) {
    if (const CloneRecord *c = Clone(params)) SetArgVector(params[1], c->Rotation);
    return 0;
}

int script_get_clone_scale(Variable *params) {
    if (const CloneRecord *c = Clone(params)) SetArgVector(params[1], c->Scale);
    return 0;
}

// Keys are kept in 16 bits: 70000 reads back as 4464.
int script_set_clone_anim(Variable *params) {
    if (CloneRecord *c = Clone(params)) {
        c->Key1 = (int16_t)params[1].int_value;
        c->Key2 = (int16_t)params[2].int_value;
        c->Interpolant = params[3].float_value;
    }
    return 0;
}

int script_get_clone_anim_get_key1(Variable *params) {
    const CloneRecord *c = Clone(params);
    return c ? c->Key1 : 0;
}

int script_get_clone_anim_get_key2(Variable *params) {
    const CloneRecord *c = Clone(params);
    return c ? c->Key2 : 0;
}

float script_get_clone_anim_get_t(Variable *params) {
    const CloneRecord *c = Clone(params);
    return c ? c->Interpolant : 0.0f;
}

int script_set_clone_shadow(Variable *params) {
    if (CloneRecord *c = Clone(params)) c->Shadow = (uint8_t)params[1].int_value;
    return 0;
}

int script_set_clone_enviro(Variable *params) {
    if (CloneRecord *c = Clone(params)) c->DrawEnviro = params[1].int_value != 0 ? 1 : 0;
    return 0;
}

// A program whose release was told changes nothing.
int script_set_clone_shader(Variable *params) {
    const ProgramRegistration registration(function_in_execution ? function_in_execution->program : nullptr);
    if (!registration.Taken()) return 0;
    if (CloneRecord *c = Clone(params)) {
        c->Shader = (int16_t)params[1].int_value;
        c->ShaderFunction = ShaderFunctionNamed(params[2].string_value);
    }
    return 0;
}

int script_set_clone_shader_shadowed(Variable *params) {
    const ProgramRegistration registration(function_in_execution ? function_in_execution->program : nullptr);
    if (!registration.Taken()) return 0;
    if (CloneRecord *c = Clone(params)) {
        c->ShadowedShader = (int16_t)params[1].int_value;
        c->ShadowedShaderFunction = ShaderFunctionNamed(params[2].string_value);
    }
    return 0;
}

int script_reset_clones(Variable *params) {
    (void)params;
    ObjectsScene()->resetClones();
    return 0;
}
