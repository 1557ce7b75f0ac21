// The thunderbolt built-ins.
#include "core/random_table.h"
#include "mesh/object3d.h"
#include "procedural/lightning.h"
#include "render/3d_api_base.h"
#include "render/builtin_effects.h"
#include "render/vertex_buffer.h"
#include "scene/frame_state.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cmath>

// --- Built-ins -----------------------------------------------------------

namespace {

// Hands script arguments to the thunderbolt functions and carries the results back, with a vector
// held as three floats in a variable's storage. A vector without storage is read as the origin, so
// the call still goes ahead.
CVector VectorParam(const Variable &v) {
    const float *s = v.float_storage;
    return s ? MakeVector(s[0], s[1], s[2]) : MakeVector(0, 0, 0);
}

void SetVectorParam(Variable &v, const CVector &c) {
    // A variable without storage has nowhere to receive the vector, so the result is dropped.
    if (!v.float_storage) return;
    v.float_storage[0] = c.x;
    v.float_storage[1] = c.y;
    v.float_storage[2] = c.z;
}

}  // namespace

int script_add_thunder(Variable *p) { return AddThunder(VectorParam(p[0]), VectorParam(p[1]), p[2].int_value); }

int script_set_thunder(Variable *p) {
    SetThunder(p[0].int_value, VectorParam(p[1]), VectorParam(p[2]), p[3].int_value);
    return 0;
}

int script_get_thunder_A(Variable *p) {
    // The number comes straight from the script, so it is tested before the bolt is read; without
    // a bolt the script's vector keeps its old values.
    if (ThunderBoltExists(p[0].int_value)) SetVectorParam(p[1], GetThunderA(p[0].int_value));
    return 0;
}

int script_get_thunder_B(Variable *p) {
    if (ThunderBoltExists(p[0].int_value)) SetVectorParam(p[1], GetThunderB(p[0].int_value));
    return 0;
}

int script_nb_thunder(Variable *) { return GetNBThunder(); }

int script_del_thunder(Variable *p) {
    DelThunder(p[0].int_value);
    return 0;
}

int script_alpha_thunder(Variable *p) {
    AlphaThunder(p[0].int_value, p[1].float_value);
    return 0;
}

float script_getalpha_thunder(Variable *p) { return GetAlphaThunder(p[0].int_value); }

int script_kill_thunder(Variable *) {
    ResetThunder();
    return 0;
}
