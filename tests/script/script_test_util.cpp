/*
 * Loads script text into a Program, runs its functions and hands back its globals and diagnostics
 * for the tests to check. LoadedScript binds scripts to the small table here and owns its program,
 * while LoadWithTableAndLoop uses the engine's table and passes the program to the caller. Both
 * share one global diagnostic log, cleared before each load.
 */
#include "script_test_util.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "builtins/translate.h"

// Nothing here resets the count, so it carries over from one script to the next.
int host_count_calls = 0;
static int nb_value = 7;
static float scale_value = 2.5f;
static int tab_values[4] = {10, 20, 30, 40};
static int zero_slot = 0;

static int HostAdd(Variable *p) { return p[0].int_value + p[1].int_value; }
static float HostScale(Variable *p) { return p[0].float_value * scale_value; }
void (*host_count_hook)() = nullptr;
static int HostCount(Variable *) {
    // The hook runs before the increment: on a call that returns 1 it still sees 0.
    if (host_count_hook) host_count_hook();
    return ++host_count_calls;
}
static int HostMark(Variable *p) {
    // Writes the third float of the argument's own storage.
    if (p[0].float_storage) p[0].float_storage[2] = 42.0f;
    return 1;
}

TranslationVars *TestTable() {
    // The first end row closes the values and the second the functions. A function fills the fifth
    // field if it returns int, the sixth if float.
    static TranslationVars table[] = {
        {TRANSLATION_INT, "", &zero_slot, nullptr, nullptr, nullptr},
        {TRANSLATION_INT, "NB", &nb_value, nullptr, nullptr, nullptr},
        {TRANSLATION_FLOAT, "SCALE", nullptr, &scale_value, nullptr, nullptr},
        {TRANSLATION_INT_ARRAY, "TAB", tab_values, nullptr, nullptr, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
        {TRANSLATION_FUNCTION, "int hostadd(int a,int b)", nullptr, nullptr, HostAdd, nullptr},
        {TRANSLATION_FUNCTION, "float hostscale(float x)", nullptr, nullptr, nullptr, HostScale},
        {TRANSLATION_FUNCTION, "int hostcount()", nullptr, nullptr, HostCount, nullptr},
        {TRANSLATION_FUNCTION, "int hostmark(vector v)", nullptr, nullptr, HostMark, nullptr},
        {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return table;
}

static void Collect(std::vector<std::string> *out) {
    // Replaces the old list, so collecting again after a run does not double the load messages.
    out->clear();
    for (int i = 0; i < DebugCount(); i++) out->push_back(DebugText(i));
}

LoadedScript::LoadedScript(const std::string &text) {
    CleanDebug();
    program = new Program();
    ok = ScriptLoadText(program, text.c_str(), TestTable(), nullptr);
    Collect(&diagnostics);
}

LoadedScript::~LoadedScript() {
    // Variables obtained through Global point into the program and must not be used after this.
    program->Release();
    delete program;
    CleanDebug();
}

void LoadedScript::Run(int loops) {
    if (program->open) program->open->intExecute(nullptr, nullptr);
    // A missing function is skipped, and loops = 0 runs just OPEN and CLOSE.
    for (int i = 0; i < loops && program->loop; i++) program->loop->intExecute(nullptr, nullptr);
    if (program->close) program->close->intExecute(nullptr, nullptr);
    Collect(&diagnostics);
}

Program *LoadWithTableAndLoop(const char *text) {
    CleanDebug();
    Program *program = new Program();
    if (!ScriptLoadText(program, text, Translate, Class)) {
        ADD_FAILURE() << "script did not load";
        program->Release();
        delete program;
        return nullptr;
    }
    if (program->loop) program->loop->intExecute(nullptr, nullptr);
    return program;
}

Variable *ProgramGlobal(Program *program, const char *name) {
    for (int i = 0; i < program->nglobals; i++)
        if (program->globals[i].name && strcmp(program->globals[i].name, name) == 0) return &program->globals[i];
    return nullptr;
}

Variable *LoadedScript::Global(const char *name) { return ProgramGlobal(program, name); }

bool LoadedScript::HasDiagnostic(const std::string &part) const {
    for (const std::string &d : diagnostics)
        if (d.find(part) != std::string::npos) return true;
    return false;
}

std::string ReadTextFile(const std::string &path) {
    // Binary mode keeps line ends as stored. A file that cannot be opened gives an empty string,
    // the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
