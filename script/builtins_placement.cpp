// The placement built-ins "setObjectPosition" and "setObjectAddedPosition":
// they move a world or added object of the scene in use. The object is then
// placed by its own matrix (MatrixMode 512): identity, its Euler rotation,
// then its position. A number outside the object table does nothing.
#include "mesh/object3d.h"
#include "scene/wox.h"
#include "script/builtins_hosts.h"
#include "script/script_types.h"

namespace {

void Place(CObject3D **table, int count, int n, Variable *params) {
    if (!table || n < 0 || n >= count || n >= WOX_MAX_OBJECTS || !table[n]) return;
    CObject3D *o = table[n];
    o->Coo.Init(params[1].float_value, params[2].float_value, params[3].float_value);
    o->MatrixMode = 512;
    o->World.Id();
    o->World.RotationDegre(o->Rot);
    o->World.Translation(o->Coo);
}

}  // namespace

int script_set_object_position(Variable *params) {
    if (ActualScene) Place(ActualScene->objects, ActualScene->nbObjects, params[0].int_value, params);
    return 0;
}

int script_set_object_added_position(Variable *params) {
    if (ActualScene) Place(ActualScene->addedObjects, ActualScene->nbAddedObjects, params[0].int_value, params);
    return 0;
}
