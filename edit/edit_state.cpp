/*
 * Defines the edit globals and returns them to their start state, releasing the bank objects and
 * log lines they own. GHOST_MANIA and FULLBOOL_MANIA are left as they are.
 */
#include "edit/edit_state.h"

#include "edit/edit_objects.h"
#include "edit/model_files.h"

#include <cstdlib>
#include <cstring>

int PGActif[EDIT_PANEL_SETTINGS];
CObject3D *Bank_Object[EDIT_BANK_OBJECTS];
int TOGGLE_SELECTPATHS = 0;
int TOGGLE_SELECTSHAPE = 0;
ScriptEditLog ScriptEdit_Log;
int GHOST_MANIA = 1;
int FULLBOOL_MANIA = 0;

void EditStateReset() {
    EditImportReset();
    TOGGLE_ADDED = TOGGLE_SELECTION = 0;
    memset(WorldObjectSelected, 0, sizeof(WorldObjectSelected));
    memset(PGActif, 0, sizeof(PGActif));
    // The loop variable is a reference, so the null lands in the array itself and a second reset
    // releases nothing twice.
    for (CObject3D *&b : Bank_Object) {
        EditReleaseObject(b);
        b = nullptr;
    }
    SelectedLight = 0;
    TOGGLE_SELECTPATHS = TOGGLE_SELECTSHAPE = TOGGLE_GREEN = TOGGLE_TREEEDIT = TOGGLE_AMPOULES = 0;
    for (int i = 0; i < EDIT_LOG_LINES; i++) {
        free(ScriptEdit_Log.lines[i]);
        ScriptEdit_Log.lines[i] = nullptr;
    }
    ScriptEdit_Log.cursor = ScriptEdit_Log.count = 0;
}
