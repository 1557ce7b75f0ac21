/*
 * Turns a script's added-object number into the shared selection and flags that object Modified; a
 * number out of range returns -1 and leaves the selection as it was.
 */
#include "script/builtins_selection.h"

#include "mesh/object3d.h"
#include "scene/wox.h"
#include "script/builtins_hosts.h"
#include "script/script_types.h"

CObject3D *object_create = nullptr;
int added_create = -1;

int script_select_object(Variable *params) {
    WOX *w = SceneInUse();
    const int wo = params[0].int_value;
    if (wo < 0 || wo >= w->nbAddedObjects || wo >= WOX_MAX_OBJECTS) return -1;
    object_create = w->addedObjects[wo];
    if (!object_create) return -1;
    added_create = wo;
    object_create->Modified = 1;
    return 0;
}
