// The built-in that makes an added object from a formula surface.
#include "procedural/formula_names.h"
#include "procedural/surfaces.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

#include <cmath>
#include <string>

int script_create_surface(Variable *p) {
    CreateSurfaceAdded(p[0].int_value, p[1].int_value, p[2].int_value, p[3].int_value, p[4].int_value,
                       p[5].string_value, p[6].string_value);
    return 0;
}
