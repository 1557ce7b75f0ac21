// Shader contexts: per world or added object, the script effect that
// replaces the scene draw's own effect in one of the eight kinds of lighting
// pass (CObject3D::Effects, SHADER_CONTEXT_*). The object keeps a copy of
// the slot's effect pointer, so refilling the slot later does not change its
// context (the effect taken out of the slot stays alive while a context
// draws with it, builtins/builtins_effects.h). Setting a context also writes
// the effect's effect number, which the frame set-up reads.
//
// The eight slot numbers of a context are 16-bit values stored in the
// object's two 64-bit words AmbientShader (passes 0 to 3) and OneShader
// (passes 4 to 7).
#include "mesh/object3d.h"
#include "render/vertex_buffer.h"
#include "scene/wox.h"
#include "builtins/builtins_effects.h"
#include "builtins/builtins_hosts.h"
#include "builtins/builtins_objects.h"
#include "builtins/scene_resets.h"
#include "script/script_types.h"

#include <cstring>

namespace {

void SetContextSlot(CObject3D *o, int pass, int slot) {
    int64_t *word = pass < 4 ? &o->AmbientShader : &o->OneShader;
    int16_t half[4];
    memcpy(half, word, sizeof half);
    half[pass & 3] = (int16_t)slot;
    memcpy(word, half, sizeof half);
}

// Effect numbers the scene's passes look for, per pass.
const int kContextEffectNumber[8] = {1, 1, 1, 3, 2, 1, 1, 1};

// Context `pass` of object o = script slot shd. An object or slot number
// outside its table, or an empty slot: nothing.
int SetContext(CObject3D *o, Variable *params, int pass) {
    CVertexBuffer *e = ScriptEffect(params[1].int_value);
    if (!o || !e) return 0;
    o->Effects[pass] = e;
    SetContextSlot(o, pass, params[1].int_value);
    e->effectKind = kContextEffectNumber[pass];
    return 0;
}

int World(Variable *params, int pass) { return SetContext(ScriptWorldObject(params[0].int_value), params, pass); }
int Added(Variable *params, int pass) { return SetContext(ScriptAddedObject(params[0].int_value), params, pass); }

int Reset(CObject3D *o) {
    if (!o) return 0;
    ResetShaderContext(o);
    // Effects that only this context kept alive can go now.
    SweepRetiredScriptEffects(SceneInUse());
    return 0;
}

}  // namespace

// Slot number of context `pass` of object o (-1 none).
int ShaderContextSlot(const CObject3D *o, int pass) {
    if (!o || pass < 0 || pass > 7) return -1;
    const int64_t *word = pass < 4 ? &o->AmbientShader : &o->OneShader;
    int16_t half[4];
    memcpy(half, word, sizeof half);
    return half[pass & 3];
}

int script_world_reset_shaders(Variable *params) { return Reset(ScriptWorldObject(params[0].int_value)); }
int script_added_reset_shaders(Variable *params) { return Reset(ScriptAddedObject(params[0].int_value)); }

int script_world_ambient_shader(Variable *params) { return World(params, SHADER_CONTEXT_AMBIENT); }
int script_world_light_shader(Variable *params) { return World(params, SHADER_CONTEXT_LIGHT); }
int script_world_daylight_shader(Variable *params) { return World(params, SHADER_CONTEXT_DAYLIGHT); }
int script_world_lightandamb_shader(Variable *params) { return World(params, SHADER_CONTEXT_LIGHT_AND_AMBIENT); }
int script_world_one_shader(Variable *params) { return World(params, SHADER_CONTEXT_LIGHT_SHADOW_ONE); }
int script_world_fourty_shader(Variable *params) { return World(params, SHADER_CONTEXT_LIGHT_SHADOW_FOURTY); }
int script_world_spotlight_shader(Variable *params) { return World(params, SHADER_CONTEXT_LIGHT_SHADOW_SPOTLIGHT); }
int script_world_spot_shader(Variable *params) { return World(params, SHADER_CONTEXT_LIGHT_SHADOW_SPOT); }

int script_added_ambient_shader(Variable *params) { return Added(params, SHADER_CONTEXT_AMBIENT); }
int script_added_light_shader(Variable *params) { return Added(params, SHADER_CONTEXT_LIGHT); }
int script_added_daylight_shader(Variable *params) { return Added(params, SHADER_CONTEXT_DAYLIGHT); }
int script_added_lightandamb_shader(Variable *params) { return Added(params, SHADER_CONTEXT_LIGHT_AND_AMBIENT); }
int script_added_one_shader(Variable *params) { return Added(params, SHADER_CONTEXT_LIGHT_SHADOW_ONE); }
int script_added_fourty_shader(Variable *params) { return Added(params, SHADER_CONTEXT_LIGHT_SHADOW_FOURTY); }
int script_added_spotlight_shader(Variable *params) { return Added(params, SHADER_CONTEXT_LIGHT_SHADOW_SPOTLIGHT); }
int script_added_spot_shader(Variable *params) { return Added(params, SHADER_CONTEXT_LIGHT_SHADOW_SPOT); }
