// The script built-ins of the scene's effect set: replacing a built-in
// effect by a script shader and putting it back (on the scene in use), the
// shadow penumbra and the full build of the set (on the main scene).
#include "scene/effect_set.h"
#include "scene/wox.h"
#include "script/script_types.h"

// "int setShaderReference(int ref,int shd)": effect ref draws with script
// shader shd; nothing changes for a number outside 0 to 127, a number that
// names no effect of the scene, or a script shader slot outside 0 to 63 or
// empty. Returns 0 either way, as every built-in of the family.
int script_reference_shader(Variable *params) {
    if (ActualScene) ActualScene->SetShaderReference(params[0].int_value, params[1].int_value);
    return 0;
}

// "int restoreShaderReference(int ref)": the built-in effect back in its
// slot (nothing for a number outside 0 to 127 or one that names no effect).
int script_restore_reference_shader(Variable *params) {
    if (ActualScene) ActualScene->RestoreShaderReference(params[0].int_value);
    return 0;
}

// "int setShadowsPenumbra(float len)": the penumbra of the soft shadow
// tests, given to the effects by a new pass of the set.
int script_set_shadows_penumbra(Variable *params) {
    VECTOR_MULTI.y = params[0].float_value;
    Scene.shaders_init();
    return 0;
}

// "int renderDrawInitializeShaders()": every effect of the set, whatever
// the shadows method, shared with the secondary scenes.
int script_all_shaders(Variable *) {
    Scene.full_shaders_init();
    return 0;
}
