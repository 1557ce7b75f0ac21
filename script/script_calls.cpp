// Calls of script functions and built-ins: argument lists, parameter
// passing, string copy-back and the guard against runaway recursion.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <string>

#include "script/script_budget.h"
#include "script/script_diag.h"
#include "script/script_internal.h"
#include "script/script_strings.h"

// Splits an argument text at its top-level commas (a 'T' and the byte after
// it are one unit). Returns the number of arguments; each is terminated.
int SplitArguments(char *work, char **args, int max) {
    int count = 0;
    if (!work[0]) return 0;
    char *p = work;
    args[count++] = p;
    int depth = 0;
    bool quote = false;
    for (int i = 0; p[i]; i++) {
        char c = p[i];
        if (c == 'T' && !quote) {
            if (p[i + 1]) i++;
            continue;
        }
        if (c == '"') quote = !quote;
        if (quote) continue;
        if (c == '(') depth++;
        else if (c == ')') depth--;
        else if (c == ',' && depth == 0 && (i == 0 || p[i - 1] != '~')) {
            p[i] = 0;
            if (count < max) args[count++] = p + i + 1;
        }
    }
    return count;
}

namespace {

const char *TypeName(Fonction *f, int type) {
    if (!f->structures || type < 0 || !f->structures[type].name) return "";
    return f->structures[type].name;
}

}  // namespace

Variable *CodedVariable(Fonction *f, const char *text) {
    if (!text || !text[0] || !text[1]) return nullptr;
    int i = (unsigned char)text[1] - 128;
    if (i < 0) return nullptr;
    if (text[0] == 'V' && i < f->nvars) return &f->locals[i];
    if (text[0] == 'G' && i < (f->program ? f->program->nglobals : f->nglobals)) return &f->globals[i];
    if (text[0] == 'P' && i < f->nparams) return &f->params[i];
    return nullptr;
}

std::atomic<int64_t> ScriptStepBudget{0};
// Statements run by the current thread's run.
static thread_local int64_t steps_taken = 0;

bool ScriptTakeStep(int64_t budget, const char *function_name) {
    if (script_budget_spent) return false;
    if (++steps_taken <= budget) return true;
    script_budget_spent = true;
    AddDebug("step budget exhausted, run stopped...", function_name ? function_name : "");
    return false;
}

bool ScriptBudgetSpent() { return script_budget_spent; }

// The floor of the current thread's stack for nested runs: its lowest
// address plus the reserve. 0 (no floor) where the stack cannot be found.
static uintptr_t ScriptStackFloor() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void *low = nullptr;
    size_t size = 0;
    const bool found = pthread_attr_getstack(&attr, &low, &size) == 0 && low && size > 0;
    pthread_attr_destroy(&attr);
    if (!found) return 0;
    const size_t reserve = size / 4 < SCRIPT_STACK_RESERVE ? size / 4 : SCRIPT_STACK_RESERVE;
    return reinterpret_cast<uintptr_t>(low) + reserve;
}

bool ScriptEnterOtherCall(Fonction *callee) {
    if (script_nested_runs == 0) {
        // A new run starts with the whole budget.
        steps_taken = 0;
        script_budget_spent = false;
        // Looked up once per thread (the main thread's costs a read of the
        // process's memory map).
        static thread_local bool floor_known = false;
        if (!floor_known) {
            script_stack_floor = ScriptStackFloor();
            floor_known = true;
        }
    } else if (script_budget_spent) {
        return false;
    }
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) <= script_stack_floor) {
        AddDebug("recursion too deep, call not made...", callee && callee->name ? callee->name : "");
        return false;
    }
    script_nested_runs++;
    return true;
}

static void CheckHostElementArgument(Fonction *caller, OpNode *a, const Variable *p);

OpNode *CompileNodeParamsFonctions(Fonction *caller, Fonction *callee, char *text) {
    if (!text || !text[0]) return nullptr;
    char work[1024];
    rs_copy(work, text, 1024);
    char *args[SCRIPT_MAX_PARAMS + 1];
    int count = SplitArguments(work, args, SCRIPT_MAX_PARAMS + 1);
    OpNode *head = nullptr, *tail = nullptr;
    for (int i = 0; i < count && i < SCRIPT_MAX_PARAMS; i++) {
        OpNode *node = NewOpNode();
        node->line = position_in_script_debug;
        char *a = args[i];
        int len = (int)strlen(a);
        Variable *p = &callee->params[i];
        if (p->kind == VAR_INT || p->kind == VAR_FLOAT) {
            int s = 0, n = len;
            int bits = TraitementParenthesesOperations(a, &s, &n);
            bool bare = bits < 2 || numberscan(a, s, n);
            Variable *v = bare && n <= 2 ? CodedVariable(caller, a + s) : nullptr;
            if (v && v->kind == VAR_STRUCT && a[s] != 'T') {
                char detail[512];
                snprintf(detail, sizeof(detail), "%s must be a value not a %s", v->name ? v->name : "",
                         TypeName(caller, v->struct_type));
                AddDebug("Parameters do not match", detail);
            } else {
                node->operand2 = caller->NodeRecursEvalueSymbolicExpression(a, 0, len);
                uint8_t ok = caller->native_ok;
                int32_t mode = caller->target_mode;
                caller->OptimiseNodeRecursEvalueSymbolicExpression(0, node->operand2);
                caller->native_ok = ok;
                caller->target_mode = mode;
            }
        } else if (p->kind == VAR_STRING) {
            callee->ref_params = 1;
            if (a[0] == 'V' || a[0] == 'G') {
                node->text = rs_strdup(a);
                node->number = (unsigned char)a[1] - 128;
            } else {
                char *lit = rs_str_apostrophes_return_str(a);
                node->text = rs_strdup(lit ? lit : "");
                node->number = -666;
            }
        } else if (p->kind == VAR_STRUCT) {
            node->text = rs_strdup(a);
            if (len == 2) {
                const char *pname = TypeName(callee, p->struct_type);
                char detail[512];
                detail[0] = 0;
                if (a[0] == 'T') {
                    int e = (unsigned char)a[1];
                    snprintf(detail, sizeof(detail), "%s is a constant, you must set a -%s-",
                             caller->translation && caller->translation[e].name ? caller->translation[e].name : "",
                             pname);
                } else if (Variable *v = CodedVariable(caller, a)) {
                    const char *vn = v->name ? v->name : "";
                    if (v->kind == VAR_STRUCT && v->struct_type != p->struct_type)
                        snprintf(detail, sizeof(detail), "%s must be a -%s- not a %s", vn, pname,
                                 TypeName(caller, v->struct_type));
                    else if (v->kind == VAR_INT)
                        snprintf(detail, sizeof(detail), "%s must be a -%s- not an int", vn, pname);
                    else if (v->kind == VAR_FLOAT)
                        snprintf(detail, sizeof(detail), "%s must be a -%s- not a float", vn, pname);
                    else if (v->kind != VAR_STRUCT)
                        snprintf(detail, sizeof(detail), "%s must be a -%s-", vn, pname);
                }
                if (detail[0]) AddDebug("Parameters do not match", detail);
            } else if (callee->host_kind != 0) {
                CheckHostElementArgument(caller, node, p);
            }
        }
        if (!head) head = node;
        else tail->link = node;
        tail = node;
    }
    return head;
}

bool isParamsCompilables(Fonction *caller, Fonction *callee, OpNode *args) {
    if (callee->ref_params) return false;
    int i = 0;
    for (OpNode *a = args; a; a = a->link, i++) {
        int kind = callee->params[i].kind;
        if (kind == VAR_INT || kind == VAR_FLOAT) {
            caller->valid = 1;
            caller->TestValidNodeRecursEvalueSymbolicExpression(0, a->operand2);
            if (caller->valid != 1) return false;
        } else if (kind == VAR_STRING) {
            return false;
        } else if (kind == VAR_STRUCT) {
            if (!a->text || strlen(a->text) > 2 || a->text[0] == 'P') return false;
        }
    }
    return true;
}

// Words of one element of structure type `type`: every program's vector and
// matrix, then the program's own types.
static long StructureTypeWords(const Fonction *f, int type) {
    if (type == 0) return 3;
    if (type == 1) return 16;
    if (!f->structures || !f->nstructures || type < 0 || type >= *f->nstructures) return 0;
    return f->structures[type].byte_size / 4;
}

long ScriptStorageWords(const Fonction *f, const Variable *v, long element) {
    if (!v || !v->float_storage || element < 0 || element >= v->bound) return 0;
    if (v->kind == VAR_STRUCT) return (v->bound - element) * StructureTypeWords(f, v->struct_type);
    if (v->kind == VAR_FLOAT_ARRAY || v->kind == VAR_INT_ARRAY) return v->bound - element;
    return 0;
}

void ScriptBindHostStorage(const Fonction *f, Variable *p, const Variable *v, float *at, long words, bool typed) {
    if (!at || words <= 0 || words < p->size / 4) {
        ScriptRefuseHostStorage(p);
        return;
    }
    long each = typed ? StructureTypeWords(f, v->struct_type) : 0;
    p->float_storage = at;
    p->int_storage = (int32_t *)at;
    p->struct_type = each > 0 ? v->struct_type : -1;
    p->bound = (int32_t)(each > 0 ? words / each : words);
}

namespace {

// The parts of an element or field argument's coded text: the element's
// index span (from its opening parenthesis through its closing one; length
// 0 when there is none) and the member after '~'.
struct CodedArgumentParts {
    int index_start;
    int index_length;
    bool has_member;
    int member;
};

CodedArgumentParts SplitCodedArgument(const char *t) {
    CodedArgumentParts parts = {0, 0, false, 0};
    const int len = (int)strlen(t);
    if (len > 3 && t[2] == ':') {
        int depth = 0, close = 3;
        for (int k = 3; k < len; k++) {
            if (t[k] == 'T') {
                k++;
                continue;
            }
            if (t[k] == '(') depth++;
            else if (t[k] == ')' && --depth == 0) {
                close = k;
                break;
            }
        }
        parts.index_start = 3;
        parts.index_length = close - 3 + 1;
    }
    for (int k = 0; k < len; k++) {
        if (t[k] == 'T') {
            k++;
            continue;
        }
        if (t[k] == '~') {
            if (t[k + 1]) {
                parts.has_member = true;
                parts.member = (unsigned char)t[k + 1] - 128;
            }
            break;
        }
    }
    return parts;
}

// Where a built-in's element or field argument starts in its variable's
// storage (in words) and the words from there to the storage's end (0 when
// it names none). `typed`: an element of a structure array, bound as its
// type; an array element and a field are bound as plain words.
struct HostArgumentPlace {
    long offset;
    long words;
    bool typed;
};

HostArgumentPlace HostElementPlace(const Fonction *f, const Variable *v, long element, const CodedArgumentParts &parts) {
    const HostArgumentPlace none = {0, 0, false};
    if (!v || !v->float_storage || element < 0 || element >= v->bound) return none;
    if (v->kind == VAR_FLOAT_ARRAY || v->kind == VAR_INT_ARRAY)
        return parts.has_member ? none : HostArgumentPlace{element, v->bound - element, false};
    const long each = v->kind == VAR_STRUCT ? StructureTypeWords(f, v->struct_type) : 0;
    if (each <= 0) return none;
    if (!parts.has_member) return {element * each, (v->bound - element) * each, true};
    if (!f->structures || parts.member < 0 || parts.member >= SCRIPT_MAX_FIELDS) return none;
    const long word = element * each + f->structures[v->struct_type].field_offsets[parts.member];
    return {word, (long)v->bound * each - word, false};
}

// "Parameters do not match" for a built-in's element or field argument that
// leaves fewer words than its parameter takes; once per call site, so that
// a refused call run every frame does not repeat it.
void ReportHostElementArgument(Fonction *f, OpNode *a, const Variable *p, const Variable *v, long element,
                               const CodedArgumentParts &parts, long words) {
    if (a->refusal_reported.exchange(1)) return;
    // The record's type is the last bound argument's; its size is its own.
    const char *pname = TypeName(f, p->size / 4 == StructureTypeWords(f, 1) ? 1 : 0);
    std::string name = v->name ? v->name : "";
    if (parts.index_length > 0) name += "[" + std::to_string(element) + "]";
    if (parts.has_member && v->kind == VAR_STRUCT && f->structures && v->struct_type >= 0 && parts.member >= 0 &&
        parts.member < SCRIPT_MAX_FIELDS) {
        const char *field = f->structures[v->struct_type].field_names[parts.member];
        name += std::string(".") + (field ? field : "");
    }
    char detail[512];
    snprintf(detail, sizeof(detail), "%s must be a -%s- not %ld words", name.c_str(), pname, words > 0 ? words : 0);
    // Named by the call's line and function, also when the call runs.
    AddDebugAt("Parameters do not match", detail, f->name, a->line);
}

// Binds a built-in's element or field argument, which is refused (and
// reported) when it leaves fewer words than the parameter takes.
void BindHostElementArgument(Fonction *caller, Variable *p, OpNode *a, const Variable *v, float *storage) {
    const CodedArgumentParts parts = SplitCodedArgument(a->text);
    const long element =
        parts.index_length > 0 ? caller->IntRecursEvalueSymbolicExpression(a->text, parts.index_start, parts.index_length)
                               : 0;
    const HostArgumentPlace place = HostElementPlace(caller, v, element, parts);
    ScriptBindHostStorage(caller, p, v, place.words > 0 ? storage + place.offset : nullptr, place.words, place.typed);
    if (!p->float_storage) ReportHostElementArgument(caller, a, p, v, element, parts, place.words);
}

}  // namespace

// An element or field argument of a built-in whose place is known from its
// text (no index, or a number for one) is checked when it is compiled; a
// parameter of the caller has its storage only when the caller is called.
static void CheckHostElementArgument(Fonction *caller, OpNode *a, const Variable *p) {
    const Variable *v = a->text[0] == 'P' ? nullptr : CodedVariable(caller, a->text);
    if (!v) return;
    const CodedArgumentParts parts = SplitCodedArgument(a->text);
    long element = 0;
    if (parts.index_length > 0) {
        // The span holds its parentheses.
        if (parts.index_length < 3 || !numberscan(a->text, parts.index_start + 1, parts.index_length - 2)) return;
        // Read as the call's run reads it.
        element = caller->IntRecursEvalueSymbolicExpression(a->text, parts.index_start, parts.index_length);
    }
    const HostArgumentPlace place = HostElementPlace(caller, v, element, parts);
    if (place.words < p->size / 4) ReportHostElementArgument(caller, a, p, v, element, parts, place.words);
}

// A string or structure parameter (ints and floats are passed in place). A
// built-in's (`host`) keeps its kind and takes storage only as
// ScriptBindHostStorage allows; an int or float array, whole or from an
// element on, names its words.
void ScriptFillParameter(Fonction *caller, Variable *p, OpNode *a, bool recursive, bool host) {
    switch (p->kind) {
    case VAR_STRING: {
        char *buffer = memstring2();
        buffer[0] = 0;
        const char *from = nullptr;
        if (a->number < 0) from = a->text;
        else if (a->text && a->text[0] == 'G' && a->number < caller->program->nglobals)
            from = caller->globals[a->number].string_value;
        else if (a->text && a->text[0] == 'V' && a->number < caller->nvars)
            from = caller->locals[a->number].string_value;
        if (from) rs_copy(buffer, from, TABSTRINGS_SIZE);
        p->string_value = buffer;
        p->bound = TABSTRINGS_SIZE;
        break;
    }
    case VAR_STRUCT: {
        const char *t = a->text;
        Variable *v = t && strlen(t) >= 2 ? CodedVariable(caller, t) : nullptr;
        if (!v) {
            if (host) ScriptRefuseHostStorage(p);
            break;
        }
        float *storage = v->float_storage;
        if (recursive && caller->depth > 0 && caller->depth <= SCRIPT_MAX_RECURSION) {
            int idx = (unsigned char)t[1] - 128;
            if (t[0] == 'V' && caller->saved_locals)
                storage = caller->saved_locals[(caller->depth - 1) * caller->nvars + idx].float_storage;
            else if (t[0] == 'P' && caller->saved_params)
                storage = caller->saved_params[(caller->depth - 1) * caller->nparams + idx].float_storage;
        }
        if (host && strlen(t) > 2) {
            BindHostElementArgument(caller, p, a, v, storage);
            break;
        }
        const bool words_only = strlen(t) == 2 && (v->kind == VAR_FLOAT_ARRAY || v->kind == VAR_INT_ARRAY);
        if (v->kind != VAR_STRUCT && !(host && words_only)) {
            if (host) ScriptRefuseHostStorage(p);
            break;
        }
        if (strlen(t) == 2 && host) {
            ScriptBindHostStorage(caller, p, v, storage, ScriptStorageWords(caller, v, 0), !words_only);
            break;
        }
        if (strlen(t) == 2) {
            p->kind = v->kind;
            p->struct_type = v->struct_type;
            p->int_storage = (int32_t *)storage;
            p->float_storage = storage;
            p->bound = v->bound;
            break;
        }
        const CodedArgumentParts parts = SplitCodedArgument(t);
        const int element =
            parts.index_length > 0 ? caller->IntRecursEvalueSymbolicExpression(t, parts.index_start, parts.index_length)
                                   : 0;
        UDStructure *type = caller->structures && v->struct_type >= 0 ? &caller->structures[v->struct_type] : nullptr;
        int words = type ? type->byte_size / 4 : 0;
        if (parts.has_member && type) {
            if (parts.member < 0 || parts.member >= SCRIPT_MAX_FIELDS) break;
            long word = (long)element * words + type->field_offsets[parts.member];
            float *at = storage + word;
            // The field's words from here to the end of the storage.
            long left = (long)v->bound * words - word;
            if (element < 0 || element >= v->bound) left = 0;
            p->int_storage = (int32_t *)at;
            p->float_storage = at;
            p->bound = left > 0 ? (int32_t)left : 0;
        } else {
            p->kind = v->kind;
            p->struct_type = v->struct_type;
            float *at = storage + (long)element * words;
            p->int_storage = (int32_t *)at;
            p->float_storage = at;
            p->bound = element >= 0 && element < v->bound ? v->bound - element : 0;
        }
        break;
    }
    default: break;
    }
}

void AffecteValeursParametresFonctionTree(Fonction *caller, Fonction *callee, OpNode *args) {
    ScriptFillParameters(caller, callee, args, false);
}

void AffecteValeursParametresFonctionTreeREC(Fonction *caller, Fonction *callee, OpNode *args) {
    ScriptFillParameters(caller, callee, args, true);
}

// The text goes back into the caller's variable: a fixed text buffer (its
// capacity kept in initial_bytes) takes what fits; an owned buffer is grown
// when needed; otherwise the variable gets its own.
void CopyStringBack(Variable *v, const char *text) {
    size_t n = strlen(text);
    if (v->string_value == text) return;
    if (v->string_value && v->size == 1 && v->initial_bytes > 0) {
        size_t cap = (size_t)v->initial_bytes;
        size_t m = n < cap - 1 ? n : cap - 1;
        memmove(v->string_value, text, m);
        v->string_value[m] = 0;
    } else if (v->string_value && v->size > 1 && (size_t)v->size > n) {
        memmove(v->string_value, text, n + 1);
    } else {
        char *copy = NewTextCopy(text);
        if (v->size > 0) free(v->string_value);
        v->string_value = copy;
        v->size = (int16_t)(n + 1 < 32767 ? n + 1 : 32767);
        v->bound = (int32_t)n + 1;
    }
}

void AffecteValeursParametresFonctionTreeReturn(Fonction *caller, Fonction *callee, OpNode *args) {
    int i = 0;
    for (OpNode *a = args; a && i < SCRIPT_MAX_PARAMS; a = a->link, i++) {
        Variable *p = &callee->params[i];
        if (p->kind != VAR_STRING || a->number < 0 || !a->text || !p->string_value) continue;
        Variable *v = nullptr;
        if (a->text[0] == 'G' && a->number < caller->program->nglobals) v = &caller->globals[a->number];
        else if (a->text[0] == 'V' && a->number < caller->nvars) v = &caller->locals[a->number];
        if (!v || v->kind != VAR_STRING) continue;
        CopyStringBack(v, p->string_value);
    }
    for (int k = 0; k < callee->nparams; k++)
        if (callee->params[k].kind == VAR_STRING) {
            callee->params[k].string_value = nullptr;
            callee->params[k].bound = 0;
        }
}
