// The built-ins that set the face trees' build globals: the least
// half-extent for a split and the 2D build switch. Both return 0.
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"
#include "spatial/bsp_ortho.h"

int script_env_physic_dim(Variable *params) {
    DIM_ORTHOBSP = params[0].float_value;
    return 0;
}

int script_env_physic_2d(Variable *params) {
    BUILD_ORHOBSP_2D = params[0].int_value != 0 ? 1 : 0;
    return 0;
}
