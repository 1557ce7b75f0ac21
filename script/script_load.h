// Loading a script program from text or a file, in the order the callers
// use: read, then prepare (bind and compile).
#pragma once

#include "script/script_types.h"

// Reads and prepares a program from script text. Returns whether the
// program has a LOOP function and reading did not stop on an error; the
// diagnostics are in the script diagnostics list.
bool ScriptLoadText(Program *program, const char *text, TranslationVars *table, TranslationClass *classes);
// The same from a file; false when the file cannot be read.
bool ScriptLoadFile(Program *program, const char *path, TranslationVars *table, TranslationClass *classes);
// The class table with only its end mark.
extern TranslationClass ScriptEmptyClasses[];
