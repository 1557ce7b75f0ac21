// Loading a script program from text or a file.
#include "script/script_load.h"

#include <cstdio>
#include <cstdlib>

#include "script/script_diag.h"

// Reads a script program from a text or a file, closes the source, then prepares the program for
// running; both entry points open their source and hand it to one shared helper.
TranslationClass ScriptEmptyClasses[] = {{-1, nullptr}};

static bool Load(Program *program, VirtualTextFile *source, TranslationVars *table, TranslationClass *classes) {
    bool read = program->ReadProgramFromFile(source);
    source->Close();
    // Preparation runs even after a failed read, so its diagnostics join those of the reader;
    // success still needs both results.
    bool has_loop = program->Prepare(table, classes ? classes : ScriptEmptyClasses);
    return read && has_loop;
}

bool ScriptLoadText(Program *program, const char *text, TranslationVars *table, TranslationClass *classes) {
    VirtualTextFile source;
    source.OpenString(text);
    return Load(program, &source, table, classes);
}

bool ScriptLoadFile(Program *program, const char *path, TranslationVars *table, TranslationClass *classes) {
    VirtualTextFile source;
    if (!source.Open(path, "r")) {
        AddDebug00("script file not found...", path);
        return false;
    }
    return Load(program, &source, table, classes);
}
