// The dialogs, menus and menu bars that scene scripts open, with the event
// counts and the toolbar callback of the script interface. A scene run
// clears them at its start and deletes them at its stop.
#pragma once

#include <cstdint>

struct DialogItem;
struct bwMenu;

enum { SCRIPT_WINDOWS = 64, SCRIPT_MENUS = 64 };

extern DialogItem *ScriptDialogs[SCRIPT_WINDOWS];  // owned; null when free
// Owned menus and menu bars, with their entries' texts (malloc'd) and
// sub-menus.
extern bwMenu *ScriptMenus[SCRIPT_MENUS];
extern int32_t nScriptDialogs, nScriptMenus;
// Interface events reported to the script since the run started.
extern int32_t ScriptWindowEvents;
// Script function run when a toolbar button is pushed, none when null.
extern void *ScriptToolbarCallback;

// Forgets every dialog and menu (nothing freed) and resets the counts.
void INIT_WINDOWING();
// Deletes every dialog and menu, then resets as INIT_WINDOWING.
void FREE_WINDOWING();
