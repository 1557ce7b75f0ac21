// The shattering built-in: an added object cut by a plane into pieces.
#include "edit/edit_objects.h"
#include "edit/plane_split.h"
#include "edit/shatter.h"
#include "edit/shattering.h"
#include "mesh/cut_cleanup.h"
#include "mesh/object3d.h"
#include "mesh/triangulation.h"
#include "scene/world_buffers.h"
#include "scene/wox.h"
#include "builtins/builtins_args.h"
#include "builtins/builtins_hosts.h"
#include "script/script_types.h"

#include <cstring>
#include <vector>

// "int splitAdded(int add,vector p,vector N,float sign)": the pieces of
// added object add cut by the plane through p with normal N; the bounds
// of the new added objects are computed. The number of pieces appended.
int script_split_added(Variable *params) {
    if (!params) return 0;
    CVector p, N;
    if (!ArgVector(params[1], &p) || !ArgVector(params[2], &N)) return 0;
    const int old = Scene.nbAddedObjects;
    const int appended = AddedSimiliVoronoi(params[0].int_value, p, N, params[3].float_value);
    if (appended > 0) Scene.BoxesAdded(old);
    return appended;
}
