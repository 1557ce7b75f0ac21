// Hook points where the code generator turns compiled statements into
// native pieces. While no generator is installed (or the switch is off)
// every statement stays interpreted.
#pragma once

#include <atomic>

#include "script/script_types.h"

struct ScriptNativeHooks {
    // Assignment i has its coded texts and folded trees (target form and
    // register permission as left by the folding). May set code/code2 (and
    // change the kind to TYPE_OPGENERATED / TYPE_MERGED for a whole native
    // run); the handler is chosen afterwards from what it left.
    void (*assignment)(Fonction *f, int i, OperationScaned *o, int target_form, int register_ok);
    // Condition i (if) has its folded tree and jump. Returns true when it
    // made the statement's first piece: the statement becomes
    // TYPE_CONDITIONCODE.
    bool (*condition)(Fonction *f, int i, OperationScaned *o);
    // Call statement i of a callee whose arguments passed the native test
    // (its argument list is on o->tree->link). Returns true when it made
    // the piece: a script callee becomes TYPE_ACTIONCODE, a built-in
    // TYPE_OPGENERATED or TYPE_MERGED (the hook sets the kind and jump).
    bool (*call)(Fonction *f, int i, OperationScaned *o, Fonction *callee);
    // Start of a statement run: a non-native statement (else, end of if)
    // breaks the run of merged native pieces.
    void (*break_run)(Fonction *f);
    // Start of the compilation of one function.
    void (*begin)(Fonction *f);
};

extern ScriptNativeHooks script_native_hooks;
// Native code is generated only when this is on and a hook is installed; off
// by default.
extern std::atomic<bool> script_native_code_enabled;

// Runs the whole function through its native piece when it has one for the
// run's type and nothing counts or watches its statements; false when the
// statements must run one by one. Called once the run is entered.
bool CodegenRunWhole(Fonction *f, int *result);
bool CodegenRunWhole(Fonction *f, float *result);
