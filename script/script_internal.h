// Routines shared between the parts of the script language (reader,
// compiler, evaluators, interpreter). Not for use outside script/.
#pragma once

#include "script/script_types.h"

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
char *regetaffectation(VirtualTextFile *file, bool array);
bool TraitementDefinitionDeParametres(Fonction *f, char *list);

// ---- span scanners
bool Evictprth(const char *text, int *start, int *length);
int TraitementParenthesesOperations(const char *text, int *start, int *length);
bool numberscan(const char *text, int start, int length);
int evalueexpressionsimple(const char *text, int start, int length);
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

// Guard of nested script runs on the current thread: false (with a
// diagnostic) when running one more level would go too deep.
bool ScriptEnterCall(Fonction *callee);
void ScriptLeaveCall();
enum { SCRIPT_MAX_NESTED_RUNS = 1000 };

// ---- handlers
extern OperationHandler array_fnops[80];
// Slot 9: a vector or matrix assignment.
void nonePtrGenericOp(OperationScaned *o);

// ---- native code hooks (installed by the code generator; null = none)
// Gives back the function's executable region.
void ReleaseNativeRegion(Fonction *f);

// ---- evaluation helpers
// Float to int truncated toward zero; NaN and out-of-range give INT_MIN.
inline int32_t ScriptFloatToInt(float v) {
    if (!(v > -2147483648.5f && v < 2147483648.0f)) return INT32_MIN;
    return (int32_t)v;
}
// Runs the call of a call node (kind 11 or 56) and returns its result.
int CallNodeInt(Fonction *caller, OpNode *node);
float CallNodeFloat(Fonction *caller, OpNode *node);
// Runs a string function of the given code over its coded argument text.
int DoXFunction(Fonction *f, int code, const char *text);
