// Script diagnostics: every reader, compiler and run-time problem of a script
// is recorded here, with the script line and the function being read.
//
// The mode decides where a diagnostic goes: mode 0 drops it (the player's
// scene scripts), mode 1 appends it to the diagnostics file, mode 2 keeps it
// in the in-memory list, which a compiling caller counts (or writes to a
// log file with WriteDebugLog).
#pragma once

#include "core/clist.h"

extern int active_mode_debug;            // 0 dropped, 1 file, 2 list
extern char filename_debug[1024];
extern int position_in_script_debug;
extern int position_in_script_debug_prog;
extern const char *function_in_script_debug;
extern CList<char *> list_debug_strings;

void ActiveDebug(int mode);
void SetDebugFileName(const char *name);
void CleanDebug();
void AddDebug(const char *message, const char *text);
// AddDebug with the function and line given (a run-time diagnostic names
// its statement's, which the reader's context no longer holds).
void AddDebugAt(const char *message, const char *text, const char *function, int position);
void AddDebug2(const char *message, const char *text);
void AddDebug00(const char *message, const char *text);
void SetLineDebug(int line);
void SetLineDebugProg(int line);
void SetFnDebug(const char *name);
// Number of diagnostics kept in the list (mode 2) since the last CleanDebug.
int DebugCount();
// The i-th recorded diagnostic (0 oldest), or null.
const char *DebugText(int i);
// Writes every recorded diagnostic, one per line, to a log file that starts
// with "Starting debug result....". False when the file cannot be written.
bool WriteDebugLog(const char *path);
// Syntax check of a call text: 0, or -1 '[' open, -2 quote open,
// -3 apostrophe open, -4 unbalanced parentheses.
int BadUseFunction(const char *text);
// Sink of the script log built-ins ("LOG", "LOGi", "LOGf"): it drops the
// text, which is neither a diagnostic nor counted as one.
void RES(const char *text);
