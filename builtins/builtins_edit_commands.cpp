// The three built-ins that queue and run edit commands ("GenScriptClean",
// "GenScriptAdd", "GenScriptDo").
#include "core/strings.h"
#include "edit/command_queue.h"
#include "edit/edit_state.h"
#include "edit/script_command.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "builtins/builtins_hosts.h"
#include "script/script_diag.h"
#include "script/script_types.h"

#include <cstring>

int script_panel_genscriptclean(Variable *) {
    EditQueueClean();
    return 0;
}

int script_panel_genscriptaddop(Variable *params) {
    // A call without arguments hands on a null text instead of reading params[0].
    EditQueueAdd(params ? params[0].string_value : nullptr);
    return 0;
}

int script_panel_genscriptdo2(Variable *) {
    // Commands added through script_panel_genscriptaddop run here, so a script adds all of them
    // first and calls this last.
    EditQueueRun();
    return 0;
}
