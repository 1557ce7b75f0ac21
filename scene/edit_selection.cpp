/*
 * Defines the editor's shared selection state; all of it starts at 0 except SELECTED_TEMP_NODE,
 * which starts at -1 for no node.
 */
#include "scene/edit_selection.h"

int TOGGLE_ADDED = 0;
int TOGGLE_SELECTION = 0;
int WorldObjectSelected[SCENE_SELECTION_FLAGS];
int TOGGLE_GREEN = 0;
int TOGGLE_TREEEDIT = 0;
int TOGGLE_AMPOULES = 0;
int SelectedLight = 0;
int CALC_METABALLS = 0;
int tag_preserve1 = 0, tag_preserve2 = 0, tag_preserve3 = 0, tag_preserve4 = 0, tag_preserve5 = 0;
int BIDULE_SELECTED = 0;
int SELECT_OBJECT = 0;
int PREVIOUS_CLICK = 0;
int SELECTION = 0;
int ENTERMOVING = 0;
int SELECTED_TEMP_NODE = -1;

void POK_NOTHING() {}
