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
//
// The file is read as the player reads a scene's script text: a line feed
// (or CR LF) ends a line and "$" stands for a double quote. Each diagnostic
// is printed after the file's name and the line of the file it names
// ("FILE:LINE: "); every global is printed, arrays by their first elements.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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

// Elements of an array printed before "...".
static const int kShownElements = 8;
static const int kMatrixFloats = 16;
// Lines the reader's count of a statement stands behind the file's line.
static const int kCountedBehind = 2;
// Lines about the expected one that are searched for a diagnostic's text.
static const int kLineSearch = 8;

// The file's lines, each without its line end.
static std::vector<std::string> FileLines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The line of the file (1 for the first) that a diagnostic "In line N, ...
// "TEXT" -> [...]" names. The reader counts its lines from before the line it
// reads: a statement on file line N + 2 is counted N. So the line nearest to
// N + 2 (N + 2, N + 1, N + 3, N, ...) that holds the start of TEXT; N + 2
// when none does; 0 for a diagnostic without a line.
static int FileLineOf(const char *diagnostic, const std::vector<std::string> &lines) {
    int counted = 0;
    if (sscanf(diagnostic, "In line %d,", &counted) != 1 || counted <= 0) return 0;
    const int expected = counted + kCountedBehind;
    const char *open = strchr(diagnostic, '"');
    const char *close = strstr(diagnostic, "\" -> [");
    std::string text = open && close && close > open ? std::string(open + 1, close) : std::string();
    const size_t start = text.find_first_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start, 24);
    // Offsets 0, -1, +1, -2, +2, ...
    for (int d = 0; !text.empty() && d <= 2 * kLineSearch; d++) {
        const int n = expected + (d % 2 ? -(d + 1) / 2 : d / 2);
        if (n >= 1 && n <= (int)lines.size() && lines[n - 1].find(text) != std::string::npos) return n;
    }
    return expected;
}

static void PrintDiagnostics(const char *path, const std::vector<std::string> &lines) {
    for (int i = 0; i < DebugCount(); i++) {
        const int line = FileLineOf(DebugText(i), lines);
        if (line > 0) fprintf(stderr, "%s:%d: %s\n", path, line, DebugText(i));
        else fprintf(stderr, "%s: %s\n", path, DebugText(i));
    }
}

// "{a, b, ...}": the first `shown` elements of n ints or floats.
template <typename T>
static void PrintElements(const T *data, int n, const char *format, int shown = kShownElements) {
    printf("{");
    for (int k = 0; data && k < n && k < shown; k++) {
        if (k) printf(", ");
        printf(format, data[k]);
    }
    printf(n > shown ? ", ...}" : "}");
}

// One global: ints, floats and texts by value; vectors as (x, y, z),
// matrices by their 16 floats, other structures by their fields; arrays by
// their first elements.
static void PrintGlobal(const Program *program, const Variable *v) {
    if (v->kind == VAR_INT) printf("%s = %d\n", v->name, v->int_value);
    else if (v->kind == VAR_FLOAT) printf("%s = %g\n", v->name, v->float_value);
    else if (v->kind == VAR_STRING) printf("%s = \"%s\"\n", v->name, v->string_value ? v->string_value : "");
    else if (v->kind == VAR_INT_ARRAY || v->kind == VAR_FLOAT_ARRAY) {
        printf("%s[%d]", v->name, v->size);
        if (v->dim2 > 1) printf("[%d]", v->dim2);
        printf(" = ");
        if (v->kind == VAR_INT_ARRAY) PrintElements(v->int_storage, v->bound, "%d");
        else PrintElements(v->float_storage, v->bound, "%g");
        printf("\n");
    } else if (v->kind == VAR_STRUCT && v->struct_type >= 0 && v->struct_type < program->nstructures) {
        const UDStructure &type = program->structures[v->struct_type];
        const int words = type.byte_size / 4;
        const int count = v->initial_bytes;
        printf("%s", v->name);
        if (count > 1) printf("[%d]", count);
        printf(" = ");
        if (count > 1) printf("{");
        for (int e = 0; e < count && e < kShownElements && v->float_storage; e++) {
            const float *f = v->float_storage + (size_t)e * words;
            const int32_t *i = v->int_storage + (size_t)e * words;
            if (e) printf(", ");
            if (type.name && strcmp(type.name, "vector") == 0) {
                printf("(%g, %g, %g)", f[0], f[1], f[2]);
                continue;
            }
            if (type.name && strcmp(type.name, "matrix") == 0) {
                PrintElements(f, kMatrixFloats, "%g", kMatrixFloats);
                continue;
            }
            printf("{");
            for (int k = 0; k < type.nfields; k++) {
                if (k) printf(", ");
                const int at = type.field_offsets[k];
                if (type.field_types[k] == FIELD_INT) printf("%s = %d", type.field_names[k], i[at]);
                else if (type.field_types[k] == FIELD_FLOAT) printf("%s = %g", type.field_names[k], f[at]);
                else if (type.field_types[k] == FIELD_INT_ARRAY)
                    printf("%s = ", type.field_names[k]), PrintElements(i + at, type.field_lengths[k], "%d");
                else if (type.field_types[k] == FIELD_FLOAT_ARRAY)
                    printf("%s = ", type.field_names[k]), PrintElements(f + at, type.field_lengths[k], "%g");
                else printf("%s = {...}", type.field_names[k]);
            }
            printf("}");
        }
        if (count > kShownElements) printf(", ...");
        if (count > 1) printf("}");
        printf("\n");
    }
}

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
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // CR LF as a line feed: the text is read as a scene's script is.
    std::string text;
    for (char c : bytes.str())
        if (c != '\r') text += c;
    const std::vector<std::string> lines = FileLines(text);
    bool ok = false;
    if (!in) AddDebug00("script file not found...", path);
    else ok = ScriptLoadText(program, text.c_str(), table, tool_table ? nullptr : Class);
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
            PrintDiagnostics(path, lines);
            fprintf(stderr, "scriptrun: a script thread still runs %g s after CLOSE\n", kThreadWaitSeconds);
            fflush(stdout);
            fflush(stderr);
            _exit(1);
        }
        // What the script leaves running of the sound, as the player stops it
        // when it quits: the tracker's mixer thread, then the device.
        StopScriptAudio();
        if (!quiet) {
            for (int i = 0; i < program->nglobals; i++) PrintGlobal(program, &program->globals[i]);
        }
    } else {
        status = 1;
    }
    PrintDiagnostics(path, lines);
    if (DebugCount() > 0) status = 1;
    if (log) WriteDebugLog(log);
    program->Release();
    delete program;
    CleanDebug();
    return status;
}
