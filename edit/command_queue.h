// The edit-command queue: scripts empty it, append text to it (one command
// per line) and run the queued lines, in order, on the main scene, through
// the built-ins "int GenScriptClean()", "int GenScriptAdd(char *op)" and
// "int GenScriptDo()". Plain global state, used on the thread that runs
// the calling script.
#pragma once

struct Variable;

enum {
    EDIT_QUEUE_LINES = 512,
    EDIT_QUEUE_LINE_SIZE = 128,   // a queued line holds at most 127 characters
    EDIT_CUT_LINE_SIZE = 1024,    // a line being cut holds at most 1,023
};

// Queued line i in slot i, NUL-terminated.
extern char script_panel_command[EDIT_QUEUE_LINES][EDIT_QUEUE_LINE_SIZE];
extern int nscript_panel_commands;
// The line cutter's buffer.
extern char str_TemporaryStringbc[EDIT_CUT_LINE_SIZE];

// The next line of text from *offset: null at the end of the text;
// otherwise tabs, LF and blanks are skipped, the characters up to the next
// LF (or the end) are copied into str_TemporaryStringbc (cut to 1,023
// characters) and *offset moves past the line and its LF.
char *sc_str_parse(const char *text, int *offset);

// Appends the text to the queue: a text without LF is one line, queued
// whole; otherwise every non-empty line that the cutter gives. A line of
// more than 127 characters is cut; a line beyond the 512th is refused.
// Both are noted in the script diagnostics.
void EditQueueAdd(const char *text);
// Empties the queue and sets the generator style and position mode to 0.
void EditQueueClean();
// Runs every queued line on the main scene Scene; afterwards the generator
// style and position mode are 0, and when the run added objects to the
// scene, their bounds are computed from the first new one on.
void EditQueueRun();

// The built-in hosts; each returns 0.
int script_panel_genscriptclean(Variable *params);
int script_panel_genscriptaddop(Variable *params);
int script_panel_genscriptdo2(Variable *params);
