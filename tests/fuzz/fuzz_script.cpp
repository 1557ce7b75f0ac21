// Fuzz target: the script reader and compiler, then a run of OPEN, LOOP
// twice and CLOSE, interpreted or in generated code (byte 0 chooses), each
// run bounded by a step budget. The program is bound to a small table of its
// own whose built-ins only compute, so that no input reaches files, windows
// or sound.
#include "script/codegen_compile.h"
#include "script/script_budget.h"
#include "script/script_diag.h"
#include "script/script_load.h"
#include "script/script_types.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int zero_slot = 0;
int table_ints[4] = {1, 2, 3, 4};

int HostAdd(Variable *p) { return (int)((unsigned)p[0].int_value + (unsigned)p[1].int_value); }
float HostScale(Variable *p) { return p[0].float_value * 2.5f; }
int HostLength(Variable *p) { return p[0].string_value ? (int)strlen(p[0].string_value) : 0; }

TranslationVars table[] = {
    {TRANSLATION_INT, "", nullptr, nullptr, nullptr, nullptr},
    {TRANSLATION_INT, "NB", nullptr, nullptr, nullptr, nullptr},
    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
    {TRANSLATION_FUNCTION, "int hostadd(int a,int b)", nullptr, nullptr, HostAdd, nullptr},
    {TRANSLATION_FUNCTION, "float hostscale(float x)", nullptr, nullptr, nullptr, HostScale},
    {TRANSLATION_FUNCTION, "int hostlength(char* text)", nullptr, nullptr, HostLength, nullptr},
    {TRANSLATION_END, nullptr, nullptr, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    table[0].int_value = &zero_slot;
    table[1].int_value = &table_ints[0];
    ScriptStepBudget = 20000;
    const bool native = data[0] & 1;
    std::string text((const char *)data + 1, size - 1);
    CodegenInstall(native);
    // Diagnostics kept in the list, so that every one is formatted and stored.
    ActiveDebug(2);
    Program *program = new Program();
    bool ok = ScriptLoadText(program, text.c_str(), table, nullptr);
    CodegenInstall(true);
    if (ok) {
        if (program->open) program->open->intExecute(nullptr, nullptr);
        for (int i = 0; i < 2 && program->loop; i++) program->loop->intExecute(nullptr, nullptr);
        if (program->close) program->close->intExecute(nullptr, nullptr);
    }
    program->Release();
    delete program;
    CleanDebug();
    return 0;
}
