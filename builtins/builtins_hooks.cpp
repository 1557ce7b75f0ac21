// Built-ins that install and clear the draw hooks. A name that is no
// function of the running program clears the hook; a program whose release
// was told changes nothing.
#include "builtins/builtins_hooks.h"

#include "frame/frame_draw.h"

#include "physics/physics_env.h"
#include "render/glow_settings.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "builtins/scene_script_state.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"


namespace {

Fonction *FunctionNamed(const char *name) {
    Fonction *f = function_in_execution;
    if (!f || !name || !f->function_table) return nullptr;
    int n = f->QuelleFonction(name);
    if (n < 0 || n >= SCRIPT_MAX_FUNCTIONS) return nullptr;
    return f->function_table[n];
}

// The hooks go with their program.
void ForgetReleasedDrawHooks(const Program *released) {
    for (Fonction **hook : {&function_before_draw, &function_after_draw, &function_glow_draw})
        if (*hook && (*hook)->program == released) *hook = nullptr;
}

void SetHook(Fonction **hook, const char *name) {
    Fonction *running = function_in_execution;
    const ProgramRegistration registration(running ? running->program : nullptr);
    if (!registration.Taken()) return;
    WatchProgramRelease(ForgetReleasedDrawHooks);
    *hook = FunctionNamed(name);
}

}  // namespace

int script_set_draw_func2(Variable *params) {
    SetHook(&function_before_draw, params[0].string_value);
    return 0;
}

int script_set_draw_func(Variable *params) {
    SetHook(&function_after_draw, params[0].string_value);
    return 0;
}

int script_set_draw_glow_func(Variable *params) {
    SetHook(&function_glow_draw, params[0].string_value);
    return 0;
}

int script_reset_draw_func(Variable *params) {
    (void)params;
    function_before_draw = function_after_draw = function_glow_draw = nullptr;
    return 0;
}

// The hooks cleared and the brush, physics, glow, background, fog, tag and
// collision-texture settings back to their start values.
int script_reset_settings(Variable *) {
    function_before_draw = function_after_draw = function_glow_draw = nullptr;
    INITBRUSHMANIASCRIPTS();
    PhysicsResetSettings();
    PHYSIC_TAG = 0;
    MEGA_GLOW = -1;
    MEGA_GLOW_FOCUS = -1;
    SETBACKGROUND = -1;
    FOG_set = 0;
    for (int32_t &t : textures_test) t = 1;
    return 0;
}
