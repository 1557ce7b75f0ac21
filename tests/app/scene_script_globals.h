// The globals of the compiled scene script of the loaded scene, for tests
// that read or set what the script keeps.
#pragma once

#include "builtins/anim_script.h"
#include "script/script_types.h"

#include <cstring>

// The global of that name, null when none (or no script).
inline Variable *SceneScriptGlobal(const char *name) {
    for (int i = 0; AnimProg && i < AnimProg->nglobals; i++)
        if (AnimProg->globals[i].name && strcmp(AnimProg->globals[i].name, name) == 0) return &AnimProg->globals[i];
    return nullptr;
}

// The value of the int global of that name, `none` when there is none.
inline int SceneScriptInt(const char *name, int none) {
    const Variable *v = SceneScriptGlobal(name);
    return v ? v->int_value : none;
}
