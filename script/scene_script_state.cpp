/*
 * Holds state shared with scene scripts: object texts, an owned image table and an optional
 * texture-update hook. INIT_IMAGES clears the table without freeing, so FREE_IMAGES goes first
 * once it holds images.
 */
#include "script/scene_script_state.h"

#include "core/image.h"
#include "mesh/object3d.h"
#include "scene/wox.h"

#include <cstdlib>

char *str_objects[SCRIPT_OBJECT_TEXTS];
char *str_objects_added[SCRIPT_OBJECT_TEXTS];
IMAGE_DATAS *ScriptImages[SCRIPT_IMAGES];
Fonction *executewoxfunc = nullptr;
int32_t TAG_RES_LOG = 0;
void (*UpdateTexturesHook)() = nullptr;

void INIT_IMAGES() {
    for (int i = 0; i < SCRIPT_IMAGES; i++) ScriptImages[i] = nullptr;
}

void FREE_IMAGES() {
    for (int i = 0; i < SCRIPT_IMAGES; i++) {
        if (!ScriptImages[i]) continue;
        free(ScriptImages[i]->data);
        free(ScriptImages[i]);
        // Cleared so that a second call skips the slot.
        ScriptImages[i] = nullptr;
    }
}

void UPDATEMEGAZOB() {
    if (UpdateTexturesHook) UpdateTexturesHook();
}
