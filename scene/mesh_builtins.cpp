// Script built-ins that weld an added object of the scene in use in place:
// "int meshLinear(int wo)" at the texture tolerance SMALLF2 x 0.1 and
// "int meshLinearFull(int wo)" across texture seams. 1 when the object was
// replaced by its welded copy, 0 for a missing object.
#include "mesh/object3d.h"
#include "mesh/repair.h"
#include "script/builtins_hosts.h"
#include "script/script_types.h"
#include "scene/wox.h"

namespace {

int WeldAdded(Variable *params, float tolMap) {
    WOX *w = ActualScene;
    if (!w || !params) return 0;
    const int n = params[0].int_value;
    CObject3D *o = ActualAddedObject(n);
    if (!o) return 0;
    CObject3D *r = ConvertLinear(o, SMALLF, tolMap);
    if (!r) return 0;
    o->Free();
    delete o;
    r->Modified = 1;
    w->addedObjects[n] = r;
    return 1;
}

}  // namespace

int script_mesh_linear(Variable *params) { return WeldAdded(params, SMALLF2 * 0.1f); }

int script_mesh_linear_full(Variable *params) { return WeldAdded(params, 100.0f); }
