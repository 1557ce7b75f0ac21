// scriptrun: runs a script file headless: OPEN once, LOOP n times, CLOSE,
// then prints the diagnostics (reading, compiling and running) and the
// values of the script's globals.
//
//   scriptrun FILE [--loops N] [--log FILE] [--quiet] [--tool-table] [--interpret]
//
// --interpret runs every statement in the interpreter, with no generated
// code, to compare the two.
// The script is bound to the built-in table; with --tool-table to a small
// table of its own whose only built-ins are "int print(int value)",
// "int printfloat(float value)" and "int printtext(char* text)".
// Script threads ("createThread") run as in the player: their slots are
// made at the start and freed before CLOSE; the globals are printed once
// every script thread has ended.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/text_file.h"
#include "script/codegen_compile.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"
#include "builtins/builtins_sound.h"
#include "builtins/services_threads.h"

#include "builtins/translate.h"

static int PrintInt(Variable *p) {
    printf("%d\n", p[0].int_value);
    return 0;
}
static int PrintFloat(Variable *p) {
    printf("%g\n", p[0].float_value);
    return 0;
}
static int PrintText(Variable *p) {
    printf("%s\n", p[0].string_value ? p[0].string_value : "");
    return 0;
}

static TranslationVars kToolTable[] = {
    {TRANSLATION_INT, "", nullptr, nullptr, nullptr, nullptr},
    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    {TRANSLATION_FUNCTION, "int print(int value)", nullptr, nullptr, PrintInt, nullptr},
    {TRANSLATION_FUNCTION, "int printfloat(float value)", nullptr, nullptr, PrintFloat, nullptr},
    {TRANSLATION_FUNCTION, "int printtext(char* text)", nullptr, nullptr, PrintText, nullptr},
    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
};

static int zero_slot = 0;

// How long the end waits for script threads still running, as the player
// waits before it frees a program.
static const double kThreadWaitSeconds = 2.0;

int main(int argc, char **argv) {
    const char *path = nullptr;
    const char *log = nullptr;
    int loops = 1;
    bool quiet = false;
    bool tool_table = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--loops") == 0 && i + 1 < argc) loops = atoi(argv[++i]);
        else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) log = argv[++i];
        else if (strcmp(argv[i], "--quiet") == 0) quiet = true;
        else if (strcmp(argv[i], "--tool-table") == 0) tool_table = true;
        else if (strcmp(argv[i], "--interpret") == 0) CodegenInstall(false);
        else path = argv[i];
    }
    if (!path) {
        fprintf(stderr, "usage: scriptrun FILE [--loops N] [--log FILE] [--quiet] [--tool-table] [--interpret]\n");
        return 2;
    }
    kToolTable[0].int_value = &zero_slot;
    // The diagnostics are kept in the in-memory list, to be printed at the
    // end, as a caller that checks a compilation keeps them.
    ActiveDebug(2);
    SetDebugFileName("");
    TranslationVars *table = tool_table ? kToolTable : Translate;
    Program *program = new Program();
    // The file's text is read as the player reads a scene's script, through
    // the string form: its lines end at line feeds whatever the system that
    // wrote it.
    VirtualTextFile file;
    bool ok = file.Open(path, "r");
    if (!ok) AddDebug00("script file not found...", path);
    std::string source = ok ? std::string(file.text, (size_t)file.length) : std::string();
    file.Close();
    ok = ok && ScriptLoadText(program, source.c_str(), table, tool_table ? nullptr : Class);
    int status = 0;
    if (ok) {
        INITTHREADSWOX();
        if (program->open) program->open->intExecute(nullptr, nullptr);
        for (int i = 0; i < loops; i++) program->loop->intExecute(nullptr, nullptr);
        KILLTHREADSWOX();
        if (program->close) program->close->intExecute(nullptr, nullptr);
        if (!ScriptThreadsIdle(kThreadWaitSeconds)) {
            // A thread that never ends still runs the program: neither its
            // globals nor its memory are settled, so the run ends here,
            // before any exit-time clean-up could pull memory from under it.
            for (int i = 0; i < DebugCount(); i++) fprintf(stderr, "%s\n", DebugText(i));
            fprintf(stderr, "scriptrun: a script thread still runs %g s after CLOSE\n", kThreadWaitSeconds);
            fflush(stdout);
            fflush(stderr);
            _exit(1);
        }
        // What the script leaves running of the sound, as the player stops it
        // when it quits: the tracker's mixer thread, then the device.
        StopScriptAudio();
        if (!quiet) {
            for (int i = 0; i < program->nglobals; i++) {
                Variable *v = &program->globals[i];
                if (v->kind == VAR_INT) printf("%s = %d\n", v->name, v->int_value);
                else if (v->kind == VAR_FLOAT) printf("%s = %g\n", v->name, v->float_value);
                else if (v->kind == VAR_STRING) printf("%s = \"%s\"\n", v->name, v->string_value ? v->string_value : "");
            }
        }
    } else {
        status = 1;
    }
    for (int i = 0; i < DebugCount(); i++) fprintf(stderr, "%s\n", DebugText(i));
    if (DebugCount() > 0) status = 1;
    if (log) WriteDebugLog(log);
    program->Release();
    delete program;
    CleanDebug();
    return status;
}
