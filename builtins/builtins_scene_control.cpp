// Scene backup, animation clock, player control, scene chaining and stop
// requests.
#include "builtins/builtins_scene_control.h"

#include "anim/anim.h"
#include "anim/animation_time.h"
#include "mesh/object3d.h"
#include "render/3d_api_base.h"
#include "scene/frame_state.h"
#include "scene/scene_release.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_paths.h"
#include "builtins/builtins_selection.h"
#include "builtins/scene_script_state.h"
#include "script/program_release_watch.h"
#include "script/script_types.h"

#include <climits>
#include <cstdio>
#include <cstring>

int32_t load_another_wox = SCENE_SWITCH_NONE;
char wox_file_to_load[SCENE_NAME_SIZE];
char wox_file_directory[SCENE_NAME_SIZE];
char PreviousNameOfWOX[SCENE_NAME_SIZE];
int32_t base_wox_variable = 1;
int32_t RESTART_ENABLE = 1;
int32_t TIME_MACHINE = 0;

uint8_t savedscene = 0;
int32_t savednbWorldObjects = 0, savednbWorldObjectsAdded = 0, savednbLights = 0;
CObject3D *savedWorldObjects[SNAPSHOT_MAX_OBJECTS];
CObject3D *savedWorldObjectsAdded[SNAPSHOT_MAX_OBJECTS];
CLightSlot savedLights[SNAPSHOT_MAX_LIGHTS];

namespace {


// A deep copy of o, null for null.
CObject3D *Copy(CObject3D *o) { return o ? o->Duplicate2() : nullptr; }

// Copies a text into a name buffer of SCENE_NAME_SIZE bytes; false, the
// buffer unchanged, when the text does not fit.
bool SetName(char *dst, const char *text) {
    size_t n = strnlen(text, SCENE_NAME_SIZE);
    if (n >= SCENE_NAME_SIZE) return false;
    memmove(dst, text, n + 1);
    return true;
}

}  // namespace

void SceneSnapshotFree() {
    if (!savedscene) return;
    for (int i = 0; i < savednbWorldObjects; i++) FreeMesh(savedWorldObjects[i]);
    for (int i = 0; i < savednbWorldObjectsAdded; i++) FreeMesh(savedWorldObjectsAdded[i]);
    savednbWorldObjects = savednbWorldObjectsAdded = savednbLights = 0;
    savedscene = 0;
}

// ---------------------------------------------------------------------------
// Animation clock and player switches.

int script_setanimdt(Variable *params) {
    ANIM_DT = params[0].float_value;
    return 0;
}

float script_getanimdt(Variable *params) {
    (void)params;
    return ANIM_DT;
}

int script_get_nbframes(Variable *params) {
    (void)params;
    return Anim.nFrames;
}

int script_get_loop(Variable *params) {
    (void)params;
    return Anim.nLoops;
}

int script_toggle_restart(Variable *params) {
    RESTART_ENABLE = params[0].int_value;
    return 0;
}

int script_set_time_machine(Variable *params) {
    TIME_MACHINE = params[0].int_value;
    return 0;
}

// The hook goes with its program.
static void ForgetReleasedExecuteFunction(const Program *released) {
    if (executewoxfunc && executewoxfunc->program == released) executewoxfunc = nullptr;
}

// A name that no function of the running program bears clears the hook.
// A program whose release was told changes nothing.
int script_set_execute_wox(Variable *params) {
    Fonction *f = function_in_execution;
    const ProgramRegistration registration(f ? f->program : nullptr);
    if (!registration.Taken()) return 0;
    executewoxfunc = nullptr;
    WatchProgramRelease(ForgetReleasedExecuteFunction);
    const char *name = params[0].string_value;
    if (!f || !name || !f->function_table) return 0;
    const int n = f->QuelleFonction(name);
    if (n >= 0 && n < SCRIPT_MAX_FUNCTIONS) executewoxfunc = f->function_table[n];
    return 0;
}

int script_stop_anim(Variable *params) {
    (void)params;
    load_another_wox = SCENE_SWITCH_STOP;
    return 0;
}

// The remainder of the signed division (the sign of n). A zero divisor
// gives 999999, as the script's own integer division by zero does; the one
// quotient that overflows (INT_MIN / -1) leaves remainder 0.
int script_modi(Variable *params) {
    const int n = params[0].int_value, m = params[1].int_value;
    if (m == 0) return 999999;
    if (m == -1) return 0;
    return n % m;
}

// ---------------------------------------------------------------------------
// The scene snapshot.

// Refused (-1, the store as it was) for counts past the store's tables.
int script_save_scene(Variable *params) {
    (void)params;
    WOX *s = SceneInUse();
    const int nw = s->nbObjects, na = s->nbAddedObjects, nl = Render.nLights;
    if (nw < 0 || nw > SNAPSHOT_MAX_OBJECTS || na < 0 || na > SNAPSHOT_MAX_OBJECTS || nl < 0 ||
        nl > SNAPSHOT_MAX_LIGHTS)
        return -1;
    SceneSnapshotFree();
    savednbWorldObjects = nw;
    savednbWorldObjectsAdded = na;
    savednbLights = nl;
    for (int i = 0; i < nw; i++) savedWorldObjects[i] = Copy(s->objects[i]);
    for (int i = 0; i < na; i++) savedWorldObjectsAdded[i] = Copy(s->addedObjects[i]);
    memcpy(savedLights, Render.lights, sizeof(CLightSlot) * (size_t)nl);
    savedscene = 1;
    return 0;
}

// The snapshot is kept, so it can be restored again; the scene's per-object
// buffers and flags are not touched. Without a snapshot the saved counts are
// 0: the scene is left with no world object, no added object and no light.
int script_load_scene(Variable *params) {
    (void)params;
    WOX *s = SceneInUse();
    const int nw = s->nbObjects < WOX_MAX_OBJECTS ? s->nbObjects : WOX_MAX_OBJECTS;
    const int na = s->nbAddedObjects < WOX_MAX_OBJECTS ? s->nbAddedObjects : WOX_MAX_OBJECTS;
    for (int i = 0; i < nw; i++) FreeMesh(s->objects[i]);
    for (int i = 0; i < na; i++) {
        PropLetsGoOfAdded(s, i, s->addedObjects[i]);
        FreeMesh(s->addedObjects[i]);
    }
    s->nbObjects = savednbWorldObjects;
    s->nbAddedObjects = savednbWorldObjectsAdded;
    Render.nLights = savednbLights;
    for (int i = 0; i < savednbWorldObjects; i++) s->objects[i] = Copy(savedWorldObjects[i]);
    for (int i = 0; i < savednbWorldObjectsAdded; i++) s->addedObjects[i] = Copy(savedWorldObjectsAdded[i]);
    memcpy(Render.lights, savedLights, sizeof(CLightSlot) * (size_t)savednbLights);
    return 0;
}

int script_clean_save(Variable *params) {
    (void)params;
    SceneSnapshotFree();
    return 0;
}

// ---------------------------------------------------------------------------
// Scene chaining and stop requests.

// With a chain hook the hook runs at once in place of the switch; without
// one the switch to wox_file_directory/fname is posted. A name that does not
// fit its buffer (or a joined path past 1,023 bytes) changes nothing and
// gives -1. Opening the file is the frame loop's job; the scene reader
// checks it.
int script_execute_wox(Variable *params) {
    const char *name = params[0].string_value ? params[0].string_value : "";
    if (executewoxfunc) {
        char previous[SCENE_NAME_SIZE];
        memcpy(previous, loadanotherwox, sizeof previous);
        previous[SCENE_NAME_SIZE - 1] = 0;
        if (!SetName(loadanotherwox, name)) return -1;
        memcpy(PreviousNameOfWOX, previous, sizeof previous);
        Fonction *caller = function_in_execution;
        executewoxfunc->intExecute(nullptr, nullptr);
        function_in_execution = caller;
        return 0;
    }
    char path[SCENE_NAME_SIZE];
    if (!BuiltinScenePath(wox_file_directory, name, path, sizeof path)) return -1;
    memcpy(wox_file_to_load, path, strlen(path) + 1);
    load_another_wox = SCENE_SWITCH_LOAD;
    base_wox_variable = 0;
    return 0;
}

int script_cmp_loadwox(Variable *params) {
    const char *s = params[0].string_value;
    if (!s) return 0;
    return strncmp(s, loadanotherwox, SCENE_NAME_SIZE) == 0 ? 1 : 0;
}

int script_getname_prevwox(Variable *params) {
    char name[SCENE_NAME_SIZE];
    memcpy(name, PreviousNameOfWOX, sizeof name);
    name[SCENE_NAME_SIZE - 1] = 0;
    SetArgText(params[0], name);
    return 0;
}

int script_getname_wox(Variable *params) {
    char name[SCENE_NAME_SIZE];
    memcpy(name, NameOfWOX, sizeof name);
    name[SCENE_NAME_SIZE - 1] = 0;
    SetArgText(params[0], name);
    return 0;
}

int script_debug_wox(Variable *params) {
    (void)params;
    load_another_wox = SCENE_SWITCH_STOP;
    return 0;
}

int script_stop_wox(Variable *params) {
    (void)params;
    load_another_wox = SCENE_SWITCH_STOP;
    return 0;
}

int script_stop_module(Variable *params) {
    (void)params;
    load_another_wox = SCENEMODULE ? SCENE_SWITCH_STOP_MODULE : SCENE_SWITCH_STOP;
    return 0;
}

int script_base_wox(Variable *params) {
    (void)params;
    return ActualScene == &Scene || !ActualScene ? base_wox_variable : 0;
}
