// The clones of a secondary-scene slot, driven from the main scene's script.
// Duplicated slots share one scene object, so every built-in first puts the
// slot's saved clones into the scene object, acts on clone record k there,
// and saves them back: each slot keeps clones of its own.
#include "builtins/builtins_secondary.h"

#include "mesh/object3d.h"
#include "scene/secondary_scene.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_clones.h"
#include "builtins/builtins_hosts.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

namespace {

bool CloneNumber(int k) { return k >= 0 && k < WOX_MAX_CLONES; }

// The slot's record with its clones restored into its scene object, and its
// clone k; null (nothing restored) for a free slot or a bad clone number.
CloneRecord *Restored(Variable *params, SecondaryScene **out) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    const int k = params[1].int_value;
    if (!r || !CloneNumber(k)) return nullptr;
    popDataClonesKept(r);
    *out = r;
    return &r->scene->Clones[k];
}

// Sets one vector of the clone from the vector argument 2.
int SetVector(Variable *params, CVector CloneRecord::*field) {
    SecondaryScene *r = nullptr;
    CVector v;
    if (!ArgVector(params[2], &v)) return 0;
    if (CloneRecord *c = Restored(params, &r)) {
        c->*field = v;
        pushDataClone(r, params[1].int_value);
    }
    return 0;
}

// Sets one vector of the clone from the floats 2 to 4.
int SetValues(Variable *params, CVector CloneRecord::*field) {
    SecondaryScene *r = nullptr;
    if (CloneRecord *c = Restored(params, &r)) {
        (c->*field).Init(params[2].float_value, params[3].float_value, params[4].float_value);
        pushDataClone(r, params[1].int_value);
    }
    return 0;
}

int GetVector(Variable *params, CVector CloneRecord::*field) {
    SecondaryScene *r = nullptr;
    if (CloneRecord *c = Restored(params, &r)) SetArgVector(params[2], c->*field);
    return 0;
}

// The four source setters: object n of the world (added) table qualifies
// when it exists and its morph keys are as the kind asks.
int SetSource(Variable *params, int kind) {
    SecondaryScene *r = nullptr;
    CloneRecord *c = Restored(params, &r);
    if (!c) return 0;
    WOX *w = r->scene;
    const int k = params[1].int_value, n = params[2].int_value;
    const bool added = kind >= 2;
    const int count = added ? w->nbAddedObjects : w->nbObjects;
    const CObject3D *o = n >= 0 && n < count && n < WOX_MAX_OBJECTS ? (added ? w->addedObjects : w->objects)[n] : nullptr;
    bool ok = o != nullptr;
    if (ok && kind == 0) ok = o->nKeys == 0;
    if (ok && (kind == 1 || kind == 3)) ok = o->nKeys > 0;
    if (ok) {
        c->Object = (int16_t)n;
        c->CloneKind = (uint8_t)kind;
        c->OwnPalette = 0;
        c->Grounded = 0;
        c->Shadow = 1;
        c->Shader = c->ShadowedShader = -1;
        if (k >= w->nClones) w->nClones = k + 1;
    }
    pushDataClone(r, params[1].int_value);
    return 0;
}

// A program whose release was told stores nothing.
int SetShader(Variable *params, bool shadowed) {
    SecondaryScene *r = nullptr;
    CloneRecord *c = Restored(params, &r);
    if (!c) return 0;
    const int ns = params[2].int_value;
    if (ns < 0 || ns >= WOX_MAX_SCRIPT_SHADERS) return -1;
    const char *name = params[3].string_value;
    Fonction *caller = function_in_execution;
    const ProgramRegistration registration(caller ? caller->program : nullptr);
    if (registration.Taken() && r->scene->ScriptShaders[ns] && name && caller && caller->function_table) {
        const int f = caller->QuelleFonction(name);
        // A name the calling program does not define stores nothing.
        Fonction *fn = f >= 0 && f < SCRIPT_MAX_FUNCTIONS ? caller->function_table[f] : nullptr;
        if (fn) {
            WatchProgramRelease(ForgetReleasedCloneShaders);
            (shadowed ? c->ShadowedShaderFunction : c->ShaderFunction) = fn;
            (shadowed ? c->ShadowedShader : c->Shader) = (int16_t)ns;
        }
    }
    pushDataClone(r, params[1].int_value);
    return 0;
}

}  // namespace

int script_set_snd_clone_position(Variable *params) { return SetVector(params, &CloneRecord::Position); }
int script_set_snd_clone_scale(Variable *params) { return SetVector(params, &CloneRecord::Scale); }
int script_set_snd_clone_rotation(Variable *params) { return SetVector(params, &CloneRecord::Rotation); }
int script_set_snd_clone_position_xyz(Variable *params) { return SetValues(params, &CloneRecord::Position); }
int script_set_snd_clone_scale_xyz(Variable *params) { return SetValues(params, &CloneRecord::Scale); }
int script_set_snd_clone_rotation_xyz(Variable *params) { return SetValues(params, &CloneRecord::Rotation); }

int script_set_snd_clone_anim(Variable *params) {
    SecondaryScene *r = nullptr;
    if (CloneRecord *c = Restored(params, &r)) {
        c->Key1 = (int16_t)params[2].int_value;
        c->Key2 = (int16_t)params[3].int_value;
        c->Interpolant = params[4].float_value;
        pushDataClone(r, params[1].int_value);
    }
    return 0;
}

int script_get_snd_clone_position(Variable *params) { return GetVector(params, &CloneRecord::Position); }
int script_get_snd_clone_scale(Variable *params) { return GetVector(params, &CloneRecord::Scale); }
int script_get_snd_clone_rotation(Variable *params) { return GetVector(params, &CloneRecord::Rotation); }

int script_get_snd_clone_anim_get_key1(Variable *params) {
    SecondaryScene *r = nullptr;
    const CloneRecord *c = Restored(params, &r);
    return c ? c->Key1 : 0;
}

int script_get_snd_clone_anim_get_key2(Variable *params) {
    SecondaryScene *r = nullptr;
    const CloneRecord *c = Restored(params, &r);
    return c ? c->Key2 : 0;
}

float script_get_snd_clone_anim_get_t(Variable *params) {
    SecondaryScene *r = nullptr;
    const CloneRecord *c = Restored(params, &r);
    return c ? c->Interpolant : 0.0f;
}

int script_snd_get_nb_clones(Variable *params) {
    const SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    return r ? r->nClones : 0;
}

int script_get_nb_clones(Variable *params) {
    (void)params;
    return ActualScene ? ActualScene->nClones : Scene.nClones;
}

int script_snd_reset_clones(Variable *params) {
    SecondaryScene *r = SecondaryLoaded(params[0].int_value);
    if (!r) return 0;
    popDataClones(r);
    r->scene->resetClones();
    pushDataClones(r);
    return 0;
}

int script_set_snd_clone_shadow(Variable *params) {
    SecondaryScene *r = nullptr;
    if (CloneRecord *c = Restored(params, &r)) {
        c->Shadow = (uint8_t)params[2].int_value;
        pushDataClone(r, params[1].int_value);
    }
    return 0;
}

int script_set_snd_clone_enviro(Variable *params) {
    SecondaryScene *r = nullptr;
    if (CloneRecord *c = Restored(params, &r)) {
        c->DrawEnviro = params[2].int_value != 0 ? 1 : 0;
        pushDataClone(r, params[1].int_value);
    }
    return 0;
}

int script_set_snd_wo_clone(Variable *params) { return SetSource(params, 0); }
int script_set_snd_wo_clone_as_morph(Variable *params) { return SetSource(params, 1); }
int script_set_snd_wo_clone_as_added(Variable *params) { return SetSource(params, 2); }
int script_set_snd_woadd_clone_as_morph(Variable *params) { return SetSource(params, 3); }

int script_set_snd_clone_shader(Variable *params) { return SetShader(params, false); }
int script_set_snd_clone_shader_shadowed(Variable *params) { return SetShader(params, true); }
