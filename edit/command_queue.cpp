/*
 * Collects edit commands as fixed-size text lines and runs them in order through script_command.
 * Added text is cut at line feeds by sc_str_parse, whose result lies in one shared buffer, so each
 * line is copied into its slot before the next is cut. Running leaves the lines queued;
 * EditQueueClean is what empties the queue.
 */
#include "edit/command_queue.h"

#include "core/strings.h"
#include "edit/edit_state.h"
#include "edit/script_command.h"
#include "scene/scene_passes.h"
#include "scene/wox.h"
#include "script/script_diag.h"
#include "script/script_types.h"

#include <cstring>

char script_panel_command[EDIT_QUEUE_LINES][EDIT_QUEUE_LINE_SIZE];
int nscript_panel_commands = 0;
char str_TemporaryStringbc[EDIT_CUT_LINE_SIZE];

char *sc_str_parse(const char *text, int *offset) {
    int p = *offset;
    if (!text[p]) return nullptr;
    while (text[p] == '\t' || text[p] == '\n' || text[p] == ' ') p++;
    int e = p;
    while (text[e] && text[e] != '\n') e++;
    int n = e - p;
    // Only the copy is shortened: e still marks the real end of the line, so the cut tail is
    // skipped and not taken for another line.
    if (n > EDIT_CUT_LINE_SIZE - 1) n = EDIT_CUT_LINE_SIZE - 1;
    memcpy(str_TemporaryStringbc, text + p, (size_t)n);
    str_TemporaryStringbc[n] = 0;
    *offset = text[e] == '\n' ? e + 1 : e;
    return str_TemporaryStringbc;
}

namespace {

void Queue(const char *line) {
    if (nscript_panel_commands < 0) nscript_panel_commands = 0;
    if (nscript_panel_commands >= EDIT_QUEUE_LINES) {
        AddDebug("edit-command queue full (512 lines), line refused...", line);
        return;
    }
    // A line that was cut is still queued, in its shortened form.
    if (!str_copy(script_panel_command[nscript_panel_commands], line, EDIT_QUEUE_LINE_SIZE))
        AddDebug("edit-command line longer than 127 characters, cut...", line);
    nscript_panel_commands++;
}

}  // namespace

void EditQueueAdd(const char *text) {
    if (!text) text = "";
    if (!strchr(text, '\n')) {
        Queue(text);
        return;
    }
    int offset = 0;
    while (char *line = sc_str_parse(text, &offset))
        if (line[0]) Queue(line);
}

void EditQueueClean() {
    nscript_panel_commands = 0;
    PGActif[EDIT_PANEL_STYLE] = PGActif[EDIT_PANEL_POSITION] = 0;
}

void EditQueueRun() {
    // The commands run on the main scene; the added count that tells which
    // objects the run made, and bounds them, is the scene in use's.
    WOX *current = SceneInUse();
    // With 10 added objects before the run and 13 after it, BoxesAdded(10) covers entries 10 to
    // 12.
    const int before = current->nbAddedObjects;
    for (int i = 0; i < nscript_panel_commands && i < EDIT_QUEUE_LINES; i++)
        script_command(script_panel_command[i], &Scene);
    PGActif[EDIT_PANEL_STYLE] = PGActif[EDIT_PANEL_POSITION] = 0;
    if (current->nbAddedObjects != before) current->BoxesAdded(before);
}
