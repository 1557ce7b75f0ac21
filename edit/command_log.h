// The edit-command log ScriptEdit_Log (edit_state.h): the lines of edit
// commands in the order they were given. Nothing in the player adds lines
// to it; these operations clean it of undone commands and write it out.
#pragma once

// 1 for the numbers of the panel commands that can be undone, else 0.
int test_undo_ok(int id);
// Removes every undoable command that is followed by an "UNDO" line,
// together with that line.
void script_clean();
// Writes the log, one line and CR LF per line, then a NUL byte, into the
// file of that name in the executable folder. A name holding a path
// separator or ".." writes nothing. Returns whether the file was written.
bool script_writetofile(const char *name);
// An empty hook.
void optimize_script_log();
// Appends a copy of a line to the log; false when the log is full.
bool ScriptEditLogAdd(const char *line);
// Releases every line and empties the log.
void ScriptEditLogClear();
