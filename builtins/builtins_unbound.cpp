// The shared stand-ins of built-in rows whose host function is not provided
// yet. A host function receives the first parameter record of the called
// annex, which the annex holds inline, so the stand-in finds the annex, and
// with it the built-in's name, from that address.
#include "builtins/builtins_unbound.h"

#include <cstddef>

#include "script/script_diag.h"
#include "script/script_types.h"

const char *const BUILTIN_UNBOUND_MESSAGE = "built-in not available";

std::atomic<int32_t> BuiltinUnboundCalls{0};
std::atomic<const char *> BuiltinUnboundLastName{nullptr};

static void ReportUnbound(Variable *params) {
    const Fonction *annex =
        (const Fonction *)((const char *)params - offsetof(Fonction, params));
    BuiltinUnboundCalls++;
    BuiltinUnboundLastName = annex->name;
    AddDebug(BUILTIN_UNBOUND_MESSAGE, annex->name ? annex->name : "");
}

int builtin_unbound_int(Variable *params) {
    ReportUnbound(params);
    return 0;
}

float builtin_unbound_float(Variable *params) {
    ReportUnbound(params);
    return 0.0f;
}

bool TranslateRowUnbound(const TranslationVars &entry) {
    return entry.type == TRANSLATION_FUNCTION &&
           (entry.int_function == builtin_unbound_int ||
            entry.float_function == builtin_unbound_float);
}
