// The editor's selection and picking state that the scene's housekeeping
// reads and clears: the edit target and selection mode with one selection
// flag per table index, the switches of the move tools, the picking state
// of the frame drawing and the metaball preview request. Plain process-wide
// ints, touched on the main thread only; the edit command language and the
// frame drawing above the scene use the same globals.
#pragma once

enum { SCENE_SELECTION_FLAGS = 8192 };

// 0: the edit tools act on world objects; any other value: on added objects.
extern int TOGGLE_ADDED;
// 0: the current object only; any other value: every flagged object.
extern int TOGGLE_SELECTION;
// One selection flag per table index, shared by the world and added tables.
extern int WorldObjectSelected[SCENE_SELECTION_FLAGS];
// The plant, the skeleton or the light is the target of the move tools.
extern int TOGGLE_GREEN;
extern int TOGGLE_TREEEDIT;
extern int TOGGLE_AMPOULES;
// The renderer light that the light tools act on.
extern int SelectedLight;
// 1 asks the frame drawing to rebuild the metaball preview.
extern int CALC_METABALLS;
// Picking and interaction state of the frame drawing; SELECTED_TEMP_NODE is
// the selected bone node, -1 none.
extern int BIDULE_SELECTED;
extern int SELECT_OBJECT;
extern int PREVIOUS_CLICK;
extern int SELECTION;
extern int ENTERMOVING;
extern int SELECTED_TEMP_NODE;

// The editor's notice that a tool had nothing to act on; the player shows
// nothing.
void POK_NOTHING();

// Switches of the whole-scene scaling that the scene-clean built-in sets as
// well (0 at start): tag_preserve2 non-zero only moves the added objects,
// tag_preserve3 non-zero only moves the plants instead of regrowing them.
extern int tag_preserve2;
extern int tag_preserve3;
// The scene-clean selectors' other three preservation switches.
extern int tag_preserve1, tag_preserve4, tag_preserve5;
