// The panel-command switch: the single-word entries 22 to 88 of the
// panel-command table that word 0 names when no keyword branch ended the
// command. No entry is handled yet: each ends as an unrecognised command.
#include "edit/edit_keywords.h"

bool EditPanelCommand(EditLine &, int) { return false; }
