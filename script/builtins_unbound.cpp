// The shared stand-ins of built-in rows whose host function is not provided
// yet.
#include "script/builtins_unbound.h"

#include "script/translation_vars.h"

const char *const BUILTIN_UNBOUND_MESSAGE = "built-in not available";

int builtin_unbound_int(Variable *params) {
    (void)params;
    return 0;
}

float builtin_unbound_float(Variable *params) {
    (void)params;
    return 0.0f;
}

bool TranslateRowUnbound(const TranslationVars &entry) {
    return entry.type == TRANSLATION_FUNCTION &&
           (entry.int_function == builtin_unbound_int ||
            entry.float_function == builtin_unbound_float);
}
