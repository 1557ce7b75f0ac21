// Parameter passing for calls met inside coded texts evaluated as text, and
// the argument lists of method calls: every argument is evaluated from its
// coded text at each run.
#include <cstring>

#include "script/script_internal.h"
#include "script/script_strings.h"

namespace {

// Parameters that are not strings point here, so the reset loop can write a zero byte through
// string_value whatever the kind.
char kEmptyText[1] = {0};

// Splits a copy of the argument text; the number of arguments.
int Split(const char *text, char *work, char **args) {
    // The caller supplies work with SCRIPT_PARAM_TEXT_SIZE bytes; a null text is treated as an
    // empty one.
    rs_copy(work, text ? text : "", SCRIPT_PARAM_TEXT_SIZE);
    return SplitArguments(work, args, SCRIPT_MAX_PARAMS);
}

// The local or global a coded string argument names, or null.
Variable *StringSource(Fonction *f, const char *arg) {
    if (arg[0] != 'V' && arg[0] != 'G') return nullptr;
    return CodedVariable(f, arg);
}

}  // namespace

// Every slot is reset first, then the arguments are evaluated in order. Call this before the
// callee runs, and AffecteValeursParametresFonctionReturn with the same text afterwards.
void AffecteValeursParametresFonction(Fonction *caller, Fonction *callee, const char *text) {
    // A string parameter that receives no argument reads an empty text of
    // its own, so that a callee writing into it writes into a pool buffer.
    for (int i = 0; i < SCRIPT_MAX_PARAMS; i++) {
        Variable *p = &callee->params[i];
        p->string_value = p->kind == VAR_STRING ? memstring2() : kEmptyText;
        if (p->kind == VAR_STRING) p->bound = TABSTRINGS_SIZE;
        p->string_value[0] = 0;
        p->int_value = 0;
        p->float_value = 0.0f;
    }
    char work[SCRIPT_PARAM_TEXT_SIZE];
    char *args[SCRIPT_MAX_PARAMS];
    int count = Split(text, work, args);
    for (int i = 0; i < count && i < SCRIPT_MAX_PARAMS; i++) {
        Variable *p = &callee->params[i];
        const char *a = args[i];
        int len = (int)strlen(a);
        switch (p->kind) {
        // The caller evaluates the argument, because the coded names in it refer to the caller's
        // variables and not to the callee's.
        case VAR_INT: p->int_value = caller->IntRecursEvalueSymbolicExpression(a, 0, len); break;
        case VAR_FLOAT: p->float_value = caller->FloatRecursEvalueSymbolicExpression(a, 0, len); break;
        case VAR_STRING: {
            // The callee gets a copy in a pool buffer, so its writes reach the caller's string
            // only when the Return function copies them back.
            char *buffer = memstring2();
            buffer[0] = 0;
            if (strchr(a, '"')) {
                const char *lit = rs_str_apostrophes_return_str(a);
                if (lit) rs_copy(buffer, lit, TABSTRINGS_SIZE);
            } else if (Variable *v = StringSource(caller, a)) {
                if (v->string_value) rs_copy(buffer, v->string_value, TABSTRINGS_SIZE);
            }
            p->string_value = buffer;
            p->bound = TABSTRINGS_SIZE;
            break;
        }
        case VAR_STRUCT: {
            // A reference needs at least its letter and its index byte.
            Variable *v = len >= 2 ? CodedVariable(caller, a) : nullptr;
            if (callee->host_kind != 0) {
                ScriptBindHostStorage(caller, p, v, v ? v->float_storage : nullptr, ScriptStorageWords(caller, v, 0),
                                      v && v->kind == VAR_STRUCT);
                break;
            }
            if (!v) break;
            // Structures are passed by reference: the parameter takes over the caller's storage
            // pointers, the int and float ones being two views of the same words. The callee's
            // writes therefore land directly in the caller's structure and need no copying back.
            p->kind = v->kind;
            p->struct_type = v->struct_type;
            p->int_storage = (int32_t *)v->float_storage;
            p->float_storage = v->float_storage;
            p->bound = v->bound;
            break;
        }
        default: break;
        }
    }
}

// Second half of a call, run once the callee has finished. The text is split again to find which
// caller variable each string argument named.
void AffecteValeursParametresFonctionReturn(Fonction *caller, Fonction *callee, const char *text) {
    char work[SCRIPT_PARAM_TEXT_SIZE];
    char *args[SCRIPT_MAX_PARAMS];
    int count = Split(text, work, args);
    for (int i = 0; i < count && i < callee->nparams && i < SCRIPT_MAX_PARAMS; i++) {
        Variable *p = &callee->params[i];
        // A quoted literal has no variable behind it to receive the result.
        if (p->kind != VAR_STRING || !p->string_value || strchr(args[i], '"')) continue;
        Variable *v = StringSource(caller, args[i]);
        if (v && v->kind == VAR_STRING) CopyStringBack(v, p->string_value);
    }
    // The string parameters let go of their pool buffers, including those that received no
    // argument, so no pointer into the pool outlives the call.
    for (int k = 0; k < callee->nparams && k < SCRIPT_MAX_PARAMS; k++)
        if (callee->params[k].kind == VAR_STRING) {
            callee->params[k].string_value = nullptr;
            callee->params[k].bound = 0;
        }
}

// Entries without an argument keep what they held: with count 3 and two arguments, values[2] is
// untouched, so the caller must fill in its defaults first.
void MethodesParametresFonction(Fonction *caller, float *values, int count, const char *text) {
    if (!text || !text[0]) return;
    char work[SCRIPT_PARAM_TEXT_SIZE];
    char *args[SCRIPT_MAX_PARAMS];
    int n = Split(text, work, args);
    for (int i = 0; i < n && i < count; i++)
        values[i] = caller->FloatRecursEvalueSymbolicExpression(args[i], 0, (int)strlen(args[i]));
}

// Same contract as MethodesParametresFonction, but each argument is computed in int arithmetic
// throughout: 7/2 gives 3 here and 3.5 there.
void MethodesParametresFonction2(Fonction *caller, int *values, int count, const char *text) {
    if (!text || !text[0]) return;
    char work[SCRIPT_PARAM_TEXT_SIZE];
    char *args[SCRIPT_MAX_PARAMS];
    int n = Split(text, work, args);
    for (int i = 0; i < n && i < count; i++)
        values[i] = caller->IntRecursEvalueSymbolicExpression(args[i], 0, (int)strlen(args[i]));
}
