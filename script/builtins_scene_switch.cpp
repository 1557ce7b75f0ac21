// The built-ins that stop the player or switch scenes: "executeWOX",
// "setExecuteWOX", "stopWOX", "stopAnim", "debugWOX" and "stopModule".
#include "script/scene_switch.h"

#include "script/builtins_hosts.h"
#include "script/scene_script_state.h"
#include "script/script_types.h"

#include <cstdio>
#include <cstring>

int32_t load_another_wox = LOAD_NONE;
char wox_file_to_load[1024];
char wox_file_directory[1024];
char wox_requested_name[1024];
char wox_previous_requested_name[1024];
int32_t scene_module_running = 0;
int32_t base_wox_variable = 0;

// Only records the request: directory "a" and name "b.wox" give "a/b.wox", and a null name counts
// as empty.
int PostSceneSwitch(const char *name) {
    if (!name) name = "";
    int n = snprintf(wox_file_to_load, sizeof(wox_file_to_load), "%s/%s", wox_file_directory, name);
    // snprintf returns the length the whole path needs, so 1024 or more means it was cut; the path
    // is then emptied, but LOAD_SWITCH is still posted.
    if (n < 0 || n >= (int)sizeof(wox_file_to_load)) wox_file_to_load[0] = 0;
    load_another_wox = LOAD_SWITCH;
    return 0;
}

int script_execute_wox(Variable *params) {
    const char *name = params[0].string_value ? params[0].string_value : "";
    if (executewoxfunc) {
        // The last name must move to the previous slot before the new one overwrites it.
        snprintf(wox_previous_requested_name, sizeof(wox_previous_requested_name), "%s", wox_requested_name);
        snprintf(wox_requested_name, sizeof(wox_requested_name), "%s", name);
        // The hook runs as the function in execution, so the caller is put back before its own
        // script resumes.
        Fonction *caller = function_in_execution;
        function_in_execution = executewoxfunc;
        executewoxfunc->intExecute(nullptr, nullptr);
        function_in_execution = caller;
        return 0;
    }
    PostSceneSwitch(name);
    base_wox_variable = 0;
    return 0;
}

int script_set_execute_wox(Variable *params) {
    Fonction *f = function_in_execution;
    const char *name = params[0].string_value;
    // Cleared first, so a null or unknown name removes the hook and executeWOX posts switches
    // directly again.
    executewoxfunc = nullptr;
    if (!f || !name || !f->function_table) return 0;
    int n = f->QuelleFonction(name);
    if (n >= 0 && n < SCRIPT_MAX_FUNCTIONS) executewoxfunc = f->function_table[n];
    return 0;
}

int script_stop_wox(Variable *) {
    load_another_wox = LOAD_STOP;
    return 0;
}

int script_stop_anim(Variable *) {
    load_another_wox = LOAD_STOP;
    return 0;
}

int script_debug_wox(Variable *) {
    load_another_wox = LOAD_STOP;
    return 0;
}

int script_stop_module(Variable *) {
    // Without a running scene module this acts just like stopWOX.
    load_another_wox = scene_module_running ? LOAD_STOP_MODULE : LOAD_STOP;
    return 0;
}
