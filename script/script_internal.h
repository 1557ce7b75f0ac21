// Routines shared between the parts of the script language (reader,
// compiler, evaluators, interpreter). Not for use outside script/.
#pragma once

#include "script/script_types.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "script/translation_vars.h"

// For the short routines of the interpreter's hot paths (calls, frames,
// operands), which the compiler would otherwise leave as calls inside the
// larger statement loop once its inlining budget is spent.
#define SCRIPT_HOT_INLINE __attribute__((always_inline)) inline

// Elements an indexed built-in reaches: one for a named value; a host array,
// whose length the table does not hold, is not bounded.
inline long ScriptBuiltinBound(const TranslationVars *e) { return e->type == TRANSLATION_INT_ARRAY ? LONG_MAX : 1; }

// Largest array a script declares: each dimension fits a variable's 16-bit
// size field (a larger one would wrap), and its storage holds no more bytes
// than the largest buffer "alloc" gives a string variable: at the dimension
// limit one int array would ask 4 GiB, a structure array far more than
// memory holds. Sizes are compared by division, which cannot overflow.
const long SCRIPT_MAX_DIMENSION = 32767;
inline bool ScriptStorageTooLarge(long count, long element_bytes) {
    return element_bytes > 0 && count > (long)SCRIPT_TEXT_MAX_BYTES / element_bytes;
}
// Ints and floats take one 4-byte word an element.
inline bool ScriptArrayTooLarge(long dim1, long dim2) {
    return dim1 > SCRIPT_MAX_DIMENSION || dim2 > SCRIPT_MAX_DIMENSION || ScriptStorageTooLarge(dim1 * dim2, 4);
}
inline bool ScriptStructureTooLarge(long count, const UDStructure &type) {
    return ScriptStorageTooLarge(count, type.byte_size);
}

// ---- statement text routines (function reader)
bool rs_next(VirtualTextFile *file, char terminator, char *buffer, int size);
bool rs_single_op_following(VirtualTextFile *file);
void rs_seek_end_condition(VirtualTextFile *file);
void rs_seek_end_else(VirtualTextFile *file);
bool rs_scan_fornext(char *header, char **variable, char **initial, char **condition, char **step);
char *getopfor(const char *text);
bool IsAFonctionDefined(const char *statement);

// ---- declarations
bool Definition(const char *line);
void rs_program_get_def(VirtualTextFile *text, Program *program);
void rs_function_get_def(VirtualTextFile *file, Fonction *f);
bool validdefarray(const char *text);
// The dimensions of an array declaration line (dim2 1 for one dimension);
// false, reported, when the line declares no array the reader can hold: a
// dimension below 1 or not constant, a third dimension, or past the limits.
bool ScriptArrayDimensions(const char *line, int *dim1, int *dim2);
// The element count of a structure variable written NAME or NAME[n] (the
// brackets are cut off the name); false, reported with `line`, when it
// cannot be held: below 0 or past the limits.
bool ScriptStructureCount(char *name, const char *line, int *count);
// The length written in a structure field's brackets, past the int range
// when the text is (never wrapped).
long ScriptFieldLength(const char *text);
char *regetaffectation(VirtualTextFile *file, bool array);
bool TraitementDefinitionDeParametres(Fonction *f, char *list);
// Whether the name is one of the constants or variables of a built-in table.
bool TRconstants(TranslationVars *table, const char *name);

// ---- span scanners
bool Evictprth(const char *text, int *start, int *length);
int TraitementParenthesesOperations(const char *text, int *start, int *length);
// Copies a quoted text without its first and last characters.
char *strptr(char *destination, const char *quoted);
bool numberscan(const char *text, int start, int length);
// The value of a constant size expression, wrapping as 32-bit ints do;
// `overflow`, when given, is set when a number or a step leaves the int range.
int evalueexpressionsimple(const char *text, int start, int length, bool *overflow = nullptr);
// Unit scanner over a coded span: a 'T' and the byte after it are one unit.
struct CodedUnits {
    const char *t;
    int i, end;
    CodedUnits(const char *text, int start, int length) : t(text), i(start), end(start + length) {}
    bool More() const { return i < end; }
    void Next() { i += (t[i] == 'T') ? 2 : 1; }
};
// Position of the ')' closing the '(' at `open` within [open, end), or -1.
int CodedCloseOf(const char *t, int open, int end);
// First position at parenthesis depth 0 of a character of `set` in the
// span, or -1; with skip_signs a '-' or '+' directly after another operator
// is a sign and is passed over.
int CodedFindDepth0(const char *t, int s, int n, const char *set, bool skip_signs);
// Rewrites character literals of a 256-byte statement text in place.
void ConvertApostrophesToNumber(char *text);

// ---- calls
OpNode *CompileNodeParamsFonctions(Fonction *caller, Fonction *callee, char *text);
bool isParamsCompilables(Fonction *caller, Fonction *callee, OpNode *args);
void AffecteValeursParametresFonctionTree(Fonction *caller, Fonction *callee, OpNode *args);
void AffecteValeursParametresFonctionTreeREC(Fonction *caller, Fonction *callee, OpNode *args);
void AffecteValeursParametresFonctionTreeReturn(Fonction *caller, Fonction *callee, OpNode *args);
// Text path of a call inside an evaluated coded text: every parameter is
// reset, then filled from the argument text; the return copies string
// parameters back into the local or global variables named by the text.
void AffecteValeursParametresFonction(Fonction *caller, Fonction *callee, const char *text);
void AffecteValeursParametresFonctionReturn(Fonction *caller, Fonction *callee, const char *text);
// Arguments of a matrix or vector method (floats) and of a hash method
// (ints): each argument evaluated from its coded text into values[i]; at
// most `count` values are written.
void MethodesParametresFonction(Fonction *caller, float *values, int count, const char *text);
void MethodesParametresFonction2(Fonction *caller, int *values, int count, const char *text);
// Splits an argument text in place at its top-level commas (not after '~';
// a 'T' and its byte are one unit); returns the number of arguments.
int SplitArguments(char *work, char **args, int max);
// The local ('V'), global ('G') or parameter ('P') a coded reference names,
// or null.
Variable *CodedVariable(Fonction *f, const char *coded);
// A built-in's vector or matrix parameter names script storage, which must
// hold what the parameter takes (its record's size: 3 floats for a vector,
// 16 for a matrix). Every binding path (interpreted, generated code, the
// text path) applies this one rule. ScriptStorageWords: the 4-byte words a
// structure, int array or float array holds from element `element` on (0
// for any other kind, and for an element outside it).
long ScriptStorageWords(const Fonction *f, const Variable *v, long element);
// Binds the parameter to `words` words at `at`, typed by v's structure type
// when `typed` (a whole structure or an element of one), else as plain
// words (an array, a field). Storage that does not fit leaves the record
// with none, and the call is refused.
void ScriptBindHostStorage(const Fonction *f, Variable *p, const Variable *v, float *at, long words, bool typed);
inline void ScriptRefuseHostStorage(Variable *p) {
    p->float_storage = nullptr;
    p->int_storage = nullptr;
    p->bound = 0;
}
// Whether a built-in's call is refused: one of its vector or matrix
// parameters was left with no storage. Nothing is run or written then.
inline bool ScriptHostCallRefused(const Fonction *host) {
    for (int i = 0; i < host->nparams && i < SCRIPT_MAX_PARAMS; i++)
        if (host->params[i].kind == VAR_STRUCT && !host->params[i].float_storage) return true;
    return false;
}
// Copies a text into a string variable within what its buffer can hold,
// giving it a buffer of its own when it has none that fits.
void CopyStringBack(Variable *v, const char *text);

// Guard of nested script runs on the current thread: false (with a
// diagnostic) when running one more level would overflow the machine stack.
// Nested runs have no limit of their own: a level is refused only when the
// thread's machine stack has less than SCRIPT_STACK_RESERVE bytes (or a
// quarter of it, on a smaller stack) left below the caller, where the next
// level would otherwise crash the program. The reserve is kept small (a
// built-in's largest buffer). A run inside another whose budget is not
// spent, above the floor, is counted in place; the first run of a thread
// (which starts the budget afresh) and the refusals go through
// ScriptEnterOtherCall.
constexpr size_t SCRIPT_STACK_RESERVE = 64 * 1024;
// Runs the current thread has entered and not left, and whether its step
// budget is spent. (Thread-local variables defined in the header with
// constant start values: their uses need no initialisation check.)
inline thread_local int script_nested_runs __attribute__((tls_model("local-exec"))) = 0;
inline thread_local bool script_budget_spent __attribute__((tls_model("local-exec"))) = false;
// The lowest frame address at which the current thread may enter one more
// level; 0 until its first run looks its stack up.
inline thread_local uintptr_t script_stack_floor __attribute__((tls_model("local-exec"))) = 0;
bool ScriptEnterOtherCall(Fonction *callee);
SCRIPT_HOT_INLINE bool ScriptEnterCall(Fonction *callee) {
    const int runs = script_nested_runs;
    if (runs > 0 && !script_budget_spent &&
        reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) > script_stack_floor) {
        script_nested_runs = runs + 1;
        return true;
    }
    return ScriptEnterOtherCall(callee);
}
SCRIPT_HOT_INLINE void ScriptLeaveCall() { script_nested_runs--; }

// ---- method tables (position = method code - 128)
extern const char *matrix_methods[8];
extern const char *vector_methods[2];
extern const char *hash_methods[6];  // ends with a null entry

// ---- handlers
extern OperationHandler array_fnops[80];
// The handler a compiled assignment runs: its slot's, or one that gives the
// slot's results through a shorter path for a value of a known shape.
OperationHandler ScriptInterpretedHandler(const OperationScaned *statement);
// Slot 9: a vector or matrix assignment.
void nonePtrGenericOp(OperationScaned *o);
// The handler of an int element at an int cell's index given a cell's
// value (t[k] = 0, t[i] = v): ScriptIntElementCellStore's store.
void intElementCellOp(OperationScaned *o);

// ---- native code hooks (installed by the code generator; null = none)
// Gives back the function's executable region.
void ReleaseNativeRegion(Fonction *f);

// ---- evaluation helpers
// Float to int truncated toward zero; NaN and out-of-range give INT_MIN.
inline int32_t ScriptFloatToInt(float v) {
    if (!(v > -2147483648.5f && v < 2147483648.0f)) return INT32_MIN;
    return (int32_t)v;
}
// Whether an int has a float of its own: every int within 2^24 does, and
// converted to float and truncated back it is itself.
inline bool ScriptExactAsFloat(int64_t v) { return v >= -(1 << 24) && v <= (1 << 24); }
// An int's value converted to float and truncated back, as a store of an
// int through a float value leaves it: the int itself where it is exact.
inline int32_t ScriptIntThroughFloat(int32_t v) { return ScriptExactAsFloat(v) ? v : ScriptFloatToInt((float)v); }
// Runs the call of a call node (kind 11 or 56) and returns its result.
int CallNodeInt(Fonction *caller, OpNode *node);
float CallNodeFloat(Fonction *caller, OpNode *node);
// Float value of an operand with the leaves read in place: most operands are
// variables and constants, whose cells the tree holds, and the commonest
// inner node is a sum or product of two of them, done here with the same
// reads and the one operation of the evaluator's own case; a call node runs
// its call. Other nodes go to the evaluator.
inline bool ScriptIsValueLeaf(const OpNode *n) { return n && (n->int_ptr || n->float_ptr); }
inline float ScriptLeafFloat(const OpNode *n) { return n->int_ptr ? (float)*n->int_ptr : *n->float_ptr; }
// Reads of int and float array elements and of structure members whose
// place is worked out at every read (an element index, a member of a
// computed element), without the cells a fixed place has.
inline bool ScriptIsElementRead(const OpNode *n) {
    if (!n || n->int_ptr || n->float_ptr) return false;
    const int k = n->kind;
    return (k >= NODE_LOCAL_INT_ELEM && k <= NODE_PARAM_INT_ELEM && k != NODE_BUILTIN_INT_ELEM) ||
           k == NODE_LOCAL_FLOAT_ELEM || k == NODE_GLOBAL_FLOAT_ELEM || k == NODE_PARAM_FLOAT_ELEM ||
           (k >= NODE_GLOBAL_MEMBER_INT && k <= NODE_PARAM_MEMBER_FLOAT_ARRAY);
}
// Whether the node is an int or float array element of a local, a global or
// a parameter.
inline bool ScriptIsIntArrayElement(int k) {
    return k == NODE_LOCAL_INT_ELEM || k == NODE_GLOBAL_INT_ELEM || k == NODE_PARAM_INT_ELEM;
}
inline bool ScriptIsArrayElement(const OpNode *n) {
    const int k = n ? n->kind : 0;
    return ScriptIsIntArrayElement(k) || k == NODE_LOCAL_FLOAT_ELEM || k == NODE_GLOBAL_FLOAT_ELEM ||
           k == NODE_PARAM_FLOAT_ELEM;
}
inline int ScriptIntOperand(Fonction *f, OpNode *n);
// The element of `v`'s storage at index `i`, or null outside its bound.
template <typename T> inline T *ScriptElement(T *storage, const Variable *v, int i) {
    return storage && ScriptIndexInside(i, v->bound) ? storage + i : nullptr;
}
// The local ("V") or global ("G") a coded target text names, or null.
Variable *ScriptCodedLocalOrGlobal(Fonction *f, const char *target);
// The index of an element node (its link), 0 without one.
inline int ScriptNodeIndex(Fonction *f, OpNode *n) { return n->link ? ScriptIntOperand(f, n->link) : 0; }
// The array an array element node reads.
inline Variable *ScriptArrayVariable(Fonction *f, const OpNode *n) {
    const int k = n->kind;
    if (k == NODE_LOCAL_INT_ELEM || k == NODE_LOCAL_FLOAT_ELEM) return &f->locals[n->number];
    if (k == NODE_GLOBAL_INT_ELEM || k == NODE_GLOBAL_FLOAT_ELEM) return &f->globals[n->number];
    return &f->params[n->number];
}
// The element an int or float array element node names, or null outside
// its array's bound.
inline int32_t *ScriptIntElementAt(Fonction *f, OpNode *n) {
    Variable *v = ScriptArrayVariable(f, n);
    return ScriptElement(v->int_storage, v, ScriptNodeIndex(f, n));
}
inline float *ScriptFloatElementAt(Fonction *f, OpNode *n) {
    Variable *v = ScriptArrayVariable(f, n);
    return ScriptElement(v->float_storage, v, ScriptNodeIndex(f, n));
}
// Whether the node is an int element at an int cell's index (p[i]), and
// that element's value (0 outside the bound).
inline bool ScriptIsIntElementAtCell(const OpNode *n) {
    return ScriptIsIntArrayElement(n->kind) && n->link && n->link->int_ptr;
}
inline int32_t ScriptIntElementAtCell(Fonction *f, const OpNode *n) {
    const Variable *v = ScriptArrayVariable(f, n);
    const int32_t *e = ScriptElement(v->int_storage, v, *n->link->int_ptr);
    return e ? *e : 0;
}
// The store of an assignment "int element at an int cell's index = cell"
// (t[k] = 0, t[i] = v) with the statement's cells and array found once,
// for a loop that runs the store again and again: at each store the index,
// the value and the array's storage and bound are read afresh. An int cell
// passes through its float and a float cell is truncated, as the general
// store gives them; nothing is stored outside the bound.
struct ScriptIntElementCellStore {
    const int32_t *index;
    const int32_t *int_value;  // null for a float cell
    const float *float_value;
    const Variable *array;
    explicit ScriptIntElementCellStore(Fonction *f, const OperationScaned *o)
        : index(o->target_node->link->int_ptr), int_value(o->tree->int_ptr), float_value(o->tree->float_ptr),
          array(ScriptArrayVariable(f, o->target_node)) {}
    SCRIPT_HOT_INLINE void Run() const {
        int32_t *e = ScriptElement(array->int_storage, array, *index);
        if (e) *e = int_value ? ScriptIntThroughFloat(*int_value) : ScriptFloatToInt(*float_value);
    }
};
// The float value of an element or member read, as the evaluator gives it
// (0 outside the variable's bound).
float ScriptElementFloat(Fonction *f, OpNode *n);
// The store of a float value into an array element, as an assignment
// stores it (nothing outside the bound).
inline void ScriptStoreElementFloat(Fonction *f, OpNode *t, float value) {
    if (ScriptIsIntArrayElement(t->kind)) {
        if (int32_t *e = ScriptIntElementAt(f, t)) *e = ScriptFloatToInt(value);
    } else if (float *e = ScriptFloatElementAt(f, t)) {
        *e = value;
    }
}
inline float ScriptFloatOperand(Fonction *f, OpNode *n) {
    if (n && n->int_ptr) return (float)*n->int_ptr;
    if (n && n->float_ptr) return *n->float_ptr;
    if (n && (n->kind == NODE_MUL || n->kind == NODE_ADD) && ScriptIsValueLeaf(n->operand1) &&
        ScriptIsValueLeaf(n->operand2)) {
        float a = ScriptLeafFloat(n->operand1);
        return n->kind == NODE_MUL ? a * ScriptLeafFloat(n->operand2) : a + ScriptLeafFloat(n->operand2);
    }
    if (n && (n->kind == NODE_CALL || n->kind == NODE_CALL_SELF)) return CallNodeFloat(f, n);
    // ScriptElementFloat's read of an int element at an int cell's index
    // (a test such as p[i]==1), in place.
    if (n && ScriptIsIntElementAtCell(n)) return (float)ScriptIntElementAtCell(f, n);
    if (ScriptIsElementRead(n)) return ScriptElementFloat(f, n);
    return f->FloatNodeRecursEvalueSymbolicExpression(n);
}
// One step of a flat value list: a code and the cell it reads, if any.
struct ScriptFlatStep {
    uint8_t code;
    const void *cell;
};
// The flat list of a value tree made only of cells, constants, element and
// member reads, sums, difference chains, products and quotients (malloc'd,
// freed with free), or null for any other tree and for one with fewer than
// two operations (a read counts as one).
ScriptFlatStep *ScriptBuildFlatValue(const OpNode *tree);
// The list's value: the tree's float value, to the bit, with the reads
// made in the tree's order; `f` is the function whose tree it is.
float ScriptRunFlatValue(Fonction *f, const ScriptFlatStep *steps);
// Int value of an operand: int cells read in place, and a sum, difference,
// product, quotient or remainder of two int cells (an argument such as n-1,
// an index such as i%64) as the evaluator works it out. Other nodes go to
// the evaluator.
SCRIPT_HOT_INLINE int ScriptIntOperand(Fonction *f, OpNode *n) {
    if (n && n->int_ptr) return *n->int_ptr;
    if (!n || n->float_ptr) return f->IntNodeRecursEvalueSymbolicExpression(n);
    const int kind = n->kind;
    if (kind >= NODE_ADD && kind <= NODE_MOD) {
        const OpNode *p = n->operand1, *q = n->operand2;
        if (p && q && p->int_ptr && q->int_ptr) {
            const int a = *p->int_ptr, d = *q->int_ptr;
            const unsigned ua = (unsigned)a, ub = (unsigned)d;
            switch (kind) {
            case NODE_ADD: return (int)(ua + ub);
            case NODE_SUB:
                if (!n->link) return (int)(ua - ub);
                break;
            case NODE_MUL: return (int)(ua * ub);
            // The evaluator's quotient and remainder of two int cells (an
            // index such as i%64), with its values for a divisor of 0 or -1.
            case NODE_DIV: return d == 0 ? 999999 : d == -1 ? (int)(0u - ua) : a / d;
            default: return d == 0 || d == -1 ? 0 : a % d;
            }
        }
    } else if (kind == NODE_CALL || kind == NODE_CALL_SELF) {
        return CallNodeInt(f, n);
    }
    return f->IntNodeRecursEvalueSymbolicExpression(n);
}
// Whether a value tree is one read of an int element (of a local, a
// global, a parameter or a built-in) or of an int field of a structure, and
// that int as the int evaluator reads it (0 outside the bound).
inline bool ScriptIsIntElementRead(const OpNode *n) {
    if (!n || n->int_ptr || n->float_ptr) return false;
    const int k = n->kind;
    return (k >= NODE_LOCAL_INT_ELEM && k <= NODE_PARAM_INT_ELEM) || k == NODE_GLOBAL_MEMBER_INT || k == NODE_GLOBAL_MEMBER_INT_ARRAY ||
           k == NODE_LOCAL_MEMBER_INT || k == NODE_LOCAL_MEMBER_INT_ARRAY || k == NODE_PARAM_MEMBER_INT ||
           k == NODE_PARAM_MEMBER_INT_ARRAY;
}
SCRIPT_HOT_INLINE int32_t ScriptIntElementRead(Fonction *f, OpNode *n) {
    if (ScriptIsIntElementAtCell(n)) return ScriptIntElementAtCell(f, n);
    return f->IntNodeRecursEvalueSymbolicExpression(n);
}
// Two ints compared by a comparison node's kind (1 for other kinds).
SCRIPT_HOT_INLINE int ScriptIntsCompare(int kind, int a, int b) {
    switch (kind) {
    case NODE_EQ: return a == b;
    case NODE_GE: return a >= b;
    case NODE_LE: return a <= b;
    case NODE_GT: return a > b;
    case NODE_LT: return a < b;
    case NODE_NE: return a != b;
    default: return 1;
    }
}
// The quick comparison of two int cells (Fonction::EvalueOpTreeBooleanQuick),
// in place for the interpreter's statements.
SCRIPT_HOT_INLINE int ScriptQuickIntCompare(const OpNode *n) {
    return ScriptIntsCompare(n->kind, *n->operand1->int_ptr, *n->operand2->int_ptr);
}
// Parameter passing: each argument's value into the callee's parameter of
// its position, int and float ones in place, others through
// ScriptFillParameter (with `recursive`, a structure argument of the caller
// refers to the copy that its last PUSH saved).
void ScriptFillParameter(Fonction *caller, Variable *parameter, OpNode *argument, bool recursive, bool host);
SCRIPT_HOT_INLINE void ScriptFillParameters(Fonction *caller, Fonction *callee, OpNode *args, bool recursive) {
    int i = 0;
    for (OpNode *a = args; a && i < SCRIPT_MAX_PARAMS; a = a->link, i++) {
        Variable *p = &callee->params[i];
        if (p->kind == VAR_INT) p->int_value = ScriptIntOperand(caller, a->operand2);
        else if (p->kind == VAR_FLOAT) p->float_value = ScriptFloatOperand(caller, a->operand2);
        else ScriptFillParameter(caller, p, a, recursive, callee->host_kind != 0);
    }
}
// The recursion copies of PUSH and POP: an int or float variable or
// parameter changes nothing but its two values during a call, so its copy
// keeps only those; the others are copied whole (VARSCOPY for locals).
SCRIPT_HOT_INLINE bool ScriptScalarKind(int kind) { return kind == VAR_INT || kind == VAR_FLOAT; }
// The two values sit side by side, and are moved as one 8-byte word (the
// same bits, with no float register on the way).
static_assert(offsetof(Variable, float_value) == offsetof(Variable, int_value) + 4, "the two values adjoin");
SCRIPT_HOT_INLINE void ScriptCopyValues(Variable *target, const Variable *source) {
    uint64_t values;
    memcpy(&values, reinterpret_cast<const char *>(source) + offsetof(Variable, int_value), sizeof values);
    memcpy(reinterpret_cast<char *>(target) + offsetof(Variable, int_value), &values, sizeof values);
}
// A frame of ints and floats (Fonction::plain_frame) is copied two values a
// variable with no kind tests. (The record's fields are read once into
// locals: the copies store ints and floats, which the compiler must
// otherwise take for writes into them.)
inline bool ScriptPlainFrame(const Fonction *f) {
    if (!f->recursive || f->host_kind != 0 || (f->nvars > 0 && !f->saved_locals) || (f->nparams > 0 && !f->saved_params))
        return false;
    for (int i = 0; i < f->nvars; i++)
        if (!ScriptScalarKind(f->locals[i].kind)) return false;
    for (int i = 0; i < f->nparams; i++)
        if (!ScriptScalarKind(f->params[i].kind)) return false;
    return true;
}
// Most frames hold a few variables: up to two are copied straight, with no
// loop round them.
SCRIPT_HOT_INLINE void ScriptCopyFrameValues(Variable *target, const Variable *source, int count) {
    if (count > 2) {
        for (int i = 0; i < count; i++) ScriptCopyValues(&target[i], &source[i]);
        return;
    }
    if (count > 0) ScriptCopyValues(&target[0], &source[0]);
    if (count > 1) ScriptCopyValues(&target[1], &source[1]);
}
SCRIPT_HOT_INLINE void ScriptPushFrame(Fonction *f) {
    const int nvars = f->nvars, nparams = f->nparams, depth = f->depth;
    Variable *const saved_locals = f->saved_locals, *const saved_params = f->saved_params;
    Variable *const locals = f->locals, *const params = f->params;
    if (f->plain_frame) {
        if (depth >= SCRIPT_MAX_RECURSION) return;  // callers refuse deeper calls
        ScriptCopyFrameValues(saved_locals + depth * nvars, locals, nvars);
        ScriptCopyFrameValues(saved_params + depth * nparams, params, nparams);
        f->depth = depth + 1;
        return;
    }
    if (!f->recursive || (nvars > 0 && !saved_locals) || (nparams > 0 && !saved_params)) return;
    if (depth >= SCRIPT_MAX_RECURSION) return;  // callers refuse deeper calls
    Variable *to = saved_locals + depth * nvars;
    for (int i = 0; i < nvars; i++) {
        if (ScriptScalarKind(locals[i].kind)) ScriptCopyValues(&to[i], &locals[i]);
        else f->VARSCOPY(&to[i], &locals[i]);
    }
    to = saved_params + depth * nparams;
    for (int i = 0; i < nparams; i++) {
        if (ScriptScalarKind(params[i].kind)) ScriptCopyValues(&to[i], &params[i]);
        else to[i] = params[i];
    }
    f->depth = depth + 1;
}
SCRIPT_HOT_INLINE void ScriptPopFrame(Fonction *f) {
    const int depth = f->depth - 1;
    if (depth < 0) return;
    f->depth = depth;
    const int nvars = f->nvars, nparams = f->nparams;
    Variable *const locals = f->locals, *const params = f->params;
    if (f->plain_frame) {
        ScriptCopyFrameValues(locals, f->saved_locals + depth * nvars, nvars);
        ScriptCopyFrameValues(params, f->saved_params + depth * nparams, nparams);
        return;
    }
    const Variable *from = f->saved_locals + depth * nvars;
    for (int i = 0; i < nvars; i++) {
        if (ScriptScalarKind(locals[i].kind)) ScriptCopyValues(&locals[i], &from[i]);
        else f->VARSCOPY(&locals[i], const_cast<Variable *>(&from[i]));
    }
    from = f->saved_params + depth * nparams;
    for (int i = 0; i < nparams; i++) {
        if (ScriptScalarKind(params[i].kind)) ScriptCopyValues(&params[i], &from[i]);
        else params[i] = from[i];
    }
}
// A comparison of two float values by the kind of a comparison node other
// than == and !=, as the general condition evaluator compares: a NaN side
// makes < and <= true and > and >= false.
inline int ScriptFloatsCompare(int kind, float a, float b) {
    if (a != a || b != b) return kind == NODE_LE || kind == NODE_LT;
    if (kind == NODE_GE) return a >= b;
    if (kind == NODE_LE) return a <= b;
    if (kind == NODE_GT) return a > b;
    return a < b;
}
// The int an operand's float value is made of, for an int cell and an int
// element at an int cell's index (0 outside the bound), which
// ScriptFloatOperand reads as that int converted to float; false for other
// operands.
inline bool ScriptIntOperandLeaf(Fonction *f, const OpNode *n, int32_t *value) {
    if (n->int_ptr) {
        *value = *n->int_ptr;
        return true;
    }
    if (n->float_ptr || !ScriptIsIntElementAtCell(n)) return false;
    *value = ScriptIntElementAtCell(f, n);
    return true;
}
// A comparison node (kinds 32 to 37) as the general condition evaluator
// compares: == and != on both sides truncated to ints, the others on the
// float values (ScriptFloatsCompare). Two sides that are ints (as `p[i] ==
// 1`) compare as ints when both are within 2^24, where each has a float
// of its own, so that the float comparison and the truncation change
// nothing; other ints go through their floats.
inline int ScriptComparison(Fonction *f, OpNode *n) {
    const int kind = n->kind;
    const bool same = kind == NODE_EQ || kind == NODE_NE;
    int32_t p, q;
    const bool int_left = n->operand1 && ScriptIntOperandLeaf(f, n->operand1, &p);
    if (int_left && n->operand2 && ScriptIntOperandLeaf(f, n->operand2, &q)) {
        if (ScriptExactAsFloat(p) && ScriptExactAsFloat(q)) return ScriptIntsCompare(kind, p, q);
        if (same) return ScriptIntsCompare(kind, ScriptIntThroughFloat(p), ScriptIntThroughFloat(q));
        return ScriptFloatsCompare(kind, (float)p, (float)q);
    }
    // The sides are worked out in order (either may call a function); an
    // int left side read above is ScriptFloatOperand's value as it stands.
    const float a = int_left ? (float)p : ScriptFloatOperand(f, n->operand1);
    const float b = ScriptFloatOperand(f, n->operand2);
    if (same) return ScriptIntsCompare(kind, ScriptFloatToInt(a), ScriptFloatToInt(b));
    return ScriptFloatsCompare(kind, a, b);
}
// A condition tree's value: a comparison in place, others through the
// general condition evaluator.
inline bool ScriptCondition(Fonction *f, OpNode *n) {
    if (n && n->kind >= NODE_EQ && n->kind <= NODE_NE) return ScriptComparison(f, n) != 0;
    return f->EvalueOpTreeBoolean(n) != 0;
}
// Runs a string function of the given code over its coded argument text
// (the list with its parentheses).
int DoXFunction(Fonction *f, int code, const char *text);
// Value of a coded hash read "H<code>:<variable>(<arguments>)": the byte
// read by Peek, 0 for other methods.
int HashReadText(Fonction *f, const char *text);
// Runs a coded hash method statement "H<code>:<variable>(<arguments>)":
// Load binds the variable to a slot, the others hand the access to
// ScriptHashMapHook (script/script_hooks.h).
void RunHashMethod(Fonction *f, const char *text);
// Runs a coded method or string-function call statement: matrix ('M'),
// vector ('N') and hash ('H', only when in_int_run is set) methods and
// string functions ('X'); false for other letters.
bool RunCodedCallStatement(Fonction *f, const char *op, bool in_int_run);
// Runs a coded "M" (matrix) or "N" (vector) method statement.
void RunVectorMatrixMethod(Fonction *f, const char *text);
