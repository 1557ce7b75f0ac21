/*
 * Defines storage for the scene built-ins' shared state; static zeroing starts every object text
 * null.
 */
#include "builtins/scene_script_state.h"

#include "core/image.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstdlib>

char *str_objects[SCRIPT_OBJECT_TEXTS];
char *str_objects_added[SCRIPT_OBJECT_TEXTS];
Fonction *executewoxfunc = nullptr;
int32_t TAG_RES_LOG = 0;
