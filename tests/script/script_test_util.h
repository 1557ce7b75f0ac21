// Helpers of the script tests: a small built-in table, loading a script
// from text and reading its globals.
#pragma once

#include <string>
#include <vector>

#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

// The test table: constants NB (int 7) and SCALE (float 2.5), the int array
// TAB, and the built-ins "int hostadd(int a,int b)", "float hostscale(float
// x)", "int hostcount()" and "int hostmark(vector v)".
TranslationVars *TestTable();
extern int host_count_calls;
// Called by hostcount() before it counts, when set.
extern void (*host_count_hook)();

struct LoadedScript {
    Program *program = nullptr;
    bool ok = false;
    std::vector<std::string> diagnostics;

    explicit LoadedScript(const std::string &text);
    ~LoadedScript();
    LoadedScript(const LoadedScript &) = delete;
    LoadedScript &operator=(const LoadedScript &) = delete;

    // OPEN, LOOP `loops` times, CLOSE; collects run-time diagnostics too.
    void Run(int loops = 1);
    Variable *Global(const char *name);
    bool HasDiagnostic(const std::string &part) const;
};

std::string ReadTextFile(const std::string &path);

// Loads a script against the engine's built-in table and runs its LOOP
// once; null (and a test failure) when it does not load. Release and
// delete the program after use.
Program *LoadWithTableAndLoop(const char *text);

// The global of that name of a loaded program, or null.
Variable *ProgramGlobal(Program *program, const char *name);
