#include "gui/windowing.h"

#include "gui/interface_records.h"

#include <cstdlib>

DialogItem *ScriptDialogs[SCRIPT_WINDOWS];
bwMenu *ScriptMenus[SCRIPT_MENUS];
int32_t nScriptDialogs = 0, nScriptMenus = 0;
int32_t ScriptWindowEvents = 0;
void *ScriptToolbarCallback = nullptr;

namespace {

// A menu owns its entries' texts (malloc'd copies) and their sub-menus.
void DeleteMenu(bwMenu *m) {
    if (!m) return;
    for (int i = 0; i < m->count && i < MENU_MAX_ITEMS; i++) {
        free(m->items[i].text);
        DeleteMenu(m->items[i].submenu);
    }
    delete m;
}

}  // namespace

void INIT_WINDOWING() {
    for (int i = 0; i < SCRIPT_WINDOWS; i++) ScriptDialogs[i] = nullptr;
    for (int i = 0; i < SCRIPT_MENUS; i++) ScriptMenus[i] = nullptr;
    nScriptDialogs = nScriptMenus = 0;
    ScriptWindowEvents = 0;
    ScriptToolbarCallback = nullptr;
}

void FREE_WINDOWING() {
    for (int i = 0; i < SCRIPT_WINDOWS; i++) delete ScriptDialogs[i];
    for (int i = 0; i < SCRIPT_MENUS; i++) DeleteMenu(ScriptMenus[i]);
    INIT_WINDOWING();
}
