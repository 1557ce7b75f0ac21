// The editing state shared by the edit command language, the selection
// built-ins, the frame drawing and the mesh tools: the edit target, the
// selection mode and its flags, the switches that choose what the move,
// turn and scale commands act on (those the scene's housekeeping reads too
// are defined in scene/edit_selection.h, included here), the panel settings
// of the object-creating commands, the bank objects and the command log.
//
// All of it is plain process-wide state, touched on the main thread only
// (the script that runs the edit commands).
#pragma once

#include "scene/edit_selection.h"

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

static_assert((int)SCENE_SELECTION_FLAGS == (int)EDIT_MAX_OBJECTS, "one selection flag per table entry");

// Panel settings of the object-creating commands (entries 5 and 6 above);
// the queue runner sets both back to 0 after every run.
extern int PGActif[EDIT_PANEL_SETTINGS];

// The four bank objects that the bank commands fill and the placement
// generators copy; null while empty. Owned here.
extern CObject3D *Bank_Object[EDIT_BANK_OBJECTS];

// The step commands act on the paths tool (TOGGLE_SELECTPATHS 1) or move
// the shaping path (TOGGLE_SELECTSHAPE 1).
extern int TOGGLE_SELECTPATHS;
extern int TOGGLE_SELECTSHAPE;

// GHOST_MANIA (1 at start): the union keeps a ghost of its operands;
// FULLBOOL_MANIA (0 at start). Toggled by the GHOST and FULLBOOL panel
// commands; they keep their value across commands and resets.
extern int GHOST_MANIA;
extern int FULLBOOL_MANIA;

// The edit-command log: lines 0 .. count - 1 in the order they were given
// (a null line counts as empty). The log owns its line texts (malloc'd).
struct ScriptEditLog {
    char *lines[EDIT_LOG_LINES];
    int32_t cursor;
    int32_t count;
};
extern ScriptEditLog ScriptEdit_Log;

// Sets the edit globals back to their start values: TOGGLE_ADDED,
// TOGGLE_SELECTION, the move-tool switches and SelectedLight 0, no
// selection flag, panel settings 0; the bank objects and the log lines are
// released.
void EditStateReset();
