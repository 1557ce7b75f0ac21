// The editing state shared by the edit command language, the selection
// built-ins, the frame drawing and the mesh tools: the edit target, the
// selection mode and its flags, the panel settings of the object-creating
// commands, the bank objects, the command log and the switches that choose
// what the move, turn and scale commands act on.
//
// All of it is plain process-wide state, touched on the main thread only
// (the script that runs the edit commands).
#pragma once

#include <cstdint>

struct CObject3D;

enum {
    EDIT_MAX_OBJECTS = 8192,     // entries of the world and added tables
    EDIT_PANEL_SETTINGS = 9,     // ints of PGActif
    EDIT_PANEL_STYLE = 5,        // PGActif entry: 1 bevels every new primitive
    EDIT_PANEL_POSITION = 6,     // PGActif entry: placement mode 0, 1 or 2
    EDIT_BANK_OBJECTS = 4,
    EDIT_LOG_LINES = 32768,
};

// 0: the edit commands act on the world objects; any other value: on the
// added objects.
extern int TOGGLE_ADDED;
// 0: a command acts on the scene's current object only; any other value: on
// every object of the edit target whose WorldObjectSelected flag is set.
extern int TOGGLE_SELECTION;
// One selection flag per table index, shared by the world and the added
// tables (the edit target decides which table they describe).
extern int WorldObjectSelected[EDIT_MAX_OBJECTS];

// Panel settings of the object-creating commands (entries 5 and 6 above);
// the queue runner sets both back to 0 after every run.
extern int PGActif[EDIT_PANEL_SETTINGS];

// The four bank objects that the bank commands fill and the placement
// generators copy; null while empty. Owned here.
extern CObject3D *Bank_Object[EDIT_BANK_OBJECTS];

// The light that the light-editing commands move and scale.
extern int SelectedLight;
// Targets of the move, turn and scale commands: the paths tool, the shaping
// path, the current plant, the current world object's skeleton, the lights.
extern int TOGGLE_SELECTPATHS;
extern int TOGGLE_SELECTSHAPE;
extern int TOGGLE_GREEN;
extern int TOGGLE_TREEEDIT;
extern int TOGGLE_AMPOULES;

// The edit-command log: lines 0 .. count - 1 in the order they were given
// (a null line counts as empty). The log owns its line texts (malloc'd).
struct ScriptEditLog {
    char *lines[EDIT_LOG_LINES];
    int32_t cursor;
    int32_t count;
};
extern ScriptEditLog ScriptEdit_Log;

// Sets every global above back to its start value: switches 0, no
// selection, panel settings 0, SelectedLight 0; the bank objects and the
// log lines are released.
void EditStateReset();
