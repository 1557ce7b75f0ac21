// The code templates of the script code generator. Every emitter copies its
// template to `dst`, patches the placeholders with its operands and returns
// the number of bytes written (the template's closing return not counted).
// Cells are absolute addresses of 4-byte ints or floats. Float to int:
// "fisttp" forms truncate toward zero, "fistp" forms round to nearest even;
// out-of-range values and NaN give -2147483648.
#pragma once

#include "script/codegen_emit.h"

// ---- Structure-field, array-element and character loads into a cell ----
// Direct structure forms: storage is element 0's storage; the field lies at
// storage + 4 * (index * size + offset), size and offset in words.
int code_floatstructvalueint(uchar *dst, float *result, int *storage, int offset, int *index, int size);
int code_floatstructvaluefloat(uchar *dst, float *result, float *storage, int offset, int *index, int size);
int code_floatstructvalueint_p(uchar *dst, float *result, int **field, int offset, int *index, int size);
int code_floatstructvaluefloat_p(uchar *dst, float *result, float **field, int offset, int *index, int size);
int code_floatstructvalueintzero(uchar *dst, float *result, int *storage, int offset);
int code_floatstructvaluefloatzero(uchar *dst, float *result, float *storage, int offset);
int code_floatstructvalueint_pzero(uchar *dst, float *result, int **field, int offset);
int code_floatstructvaluefloat_pzero(uchar *dst, float *result, float **field, int offset);
int code_intstructvalueint(uchar *dst, int *result, int *storage, int offset, int *index, int size);
int code_intstructvaluefloat(uchar *dst, int *result, float *storage, int offset, int *index, int size);
int code_intstructvalueint_p(uchar *dst, int *result, int **field, int offset, int *index, int size);
int code_intstructvaluefloat_p(uchar *dst, int *result, float **field, int offset, int *index, int size);
int code_intstructvalueintzero(uchar *dst, int *result, int *storage, int offset);
int code_intstructvaluefloatzero(uchar *dst, int *result, float *storage, int offset);
int code_intstructvalueint_pzero(uchar *dst, int *result, int **field, int offset);
int code_intstructvaluefloat_pzero(uchar *dst, int *result, float **field, int offset);
int code_tabintintptr(uchar *dst, int *result, int *storage, int *index);
int code_tabfloatfloatptr(uchar *dst, float *result, float *storage, int *index);
int code_tabfloatintptr(uchar *dst, float *result, int *storage, int *index);
int code_tabintfloatptr(uchar *dst, int *result, float *storage, int *index);
int code_tabintintptr_p(uchar *dst, int *result, int **field, int *index);
int code_tabfloatfloatptr_p(uchar *dst, float *result, float **field, int *index);
int code_tabfloatintptr_p(uchar *dst, float *result, int **field, int *index);
int code_tabintfloatptr_p(uchar *dst, int *result, float **field, int *index);
int code_strintptr(uchar *dst, int *result, char **field, int *index);
int code_strfloatptr(uchar *dst, float *result, char **field, int *index);

// ---- Index checks ----
// The index (from its cell, or in eax when `index_cell` is null) compared
// unsigned with a bound, then jae rel32 whose displacement (the last four
// bytes) the caller patches: a fixed bound, or one read from a cell.
int code_indexcheck(uchar *dst, const int *index_cell, int limit);
int code_indexcheck_p(uchar *dst, const int *index_cell, const int *bound_cell);
// jmp rel32, displacement patched by the caller.
int code_jump32(uchar *dst);
// Pushes 0.0 on the x87 stack.
int code_fldz(uchar *dst);

// ---- Moves, constants and conversions ----
int code_intintptr(uchar *dst, int *result, int *source);
int code_floatintptr(uchar *dst, float *result, int *source);
int code_intfloatptr(uchar *dst, int *result, float *source);
int code_floatfloatptr(uchar *dst, float *result, float *source);
int code_intintptrstatic(uchar *dst, int *result, int *source);
int code_floatfloatptrstatic(uchar *dst, float *result, float *source);
int code_floatintptrstatic(uchar *dst, float *result, int *source);
int code_intfloatptrstatic(uchar *dst, int *result, float *source);
int code_ptrptrstatic(uchar *dst, unsigned int *result, unsigned int value);
int code_ptrptrstatic64(uchar *dst, unsigned int *result, unsigned int *value);
int code_setzero(uchar *dst, int *result);

// ---- Three-address arithmetic: result = left op right ----
int code_intintadd(uchar *dst, int *result, int *left, int *right);
int code_floatfloatadd(uchar *dst, float *result, float *left, float *right);
int code_floatintadd(uchar *dst, float *result, float *left, int *right);
int code_floatfloatintadd(uchar *dst, float *result, float *left, int *right);
int code_floatintintadd(uchar *dst, float *result, int *left, int *right);
int code_floatintfloatadd(uchar *dst, float *result, int *left, float *right);
int code_intfloatfloatadd(uchar *dst, int *result, float *left, float *right);
int code_intfloatintadd(uchar *dst, int *result, float *left, int *right);
int code_intintfloatadd(uchar *dst, int *result, int *left, float *right);
int code_intintsub(uchar *dst, int *result, int *left, int *right);
int code_floatfloatsub(uchar *dst, float *result, float *left, float *right);
int code_floatintsub(uchar *dst, float *result, float *left, int *right);
int code_intintmul(uchar *dst, int *result, int *left, int *right);
int code_floatfloatmul(uchar *dst, float *result, float *left, float *right);
int code_floatintintmul(uchar *dst, float *result, int *left, int *right);
int code_floatfloatintmul(uchar *dst, float *result, float *left, int *right);
int code_floatintfloatmul(uchar *dst, float *result, int *left, float *right);
int code_intfloatfloatmul(uchar *dst, int *result, float *left, float *right);
int code_intfloatintmul(uchar *dst, int *result, float *left, int *right);
int code_intintfloatmul(uchar *dst, int *result, int *left, float *right);
int code_intintdiv(uchar *dst, int *result, int *left, int *right);
int code_floatfloatdiv(uchar *dst, float *result, float *left, float *right);
int code_floatintintdiv(uchar *dst, float *result, int *left, int *right);
int code_floatfloatintdiv(uchar *dst, float *result, float *left, int *right);
int code_floatintfloatdiv(uchar *dst, float *result, int *left, float *right);
int code_intintmodulo(uchar *dst, int *result, int *left, int *right);
int code_intintshl(uchar *dst, int *result, int *left, int *right);
int code_intintshr(uchar *dst, int *result, int *left, int *right);
int code_floatintintshl(uchar *dst, float *result, int *left, int *right);
int code_floatintintshr(uchar *dst, float *result, int *left, int *right);

// Value of an int remainder by 0, shared with the interpreter.
const int SCRIPT_REMAINDER_BY_ZERO = 0;

// ---- Maths ----
// Constants and scratch cells of the fast sine and cosine.
extern float VAL_PI, VAL_PIsur2, VAL_B, VAL_C, VAL_P, VAL_ROUND, VAL_ABS;
extern int VAL_INT;
int code_floatfloatabs(uchar *dst, float *result, float *source);
int code_floatfloatsinquick(uchar *dst, float *result, float *source);
int code_floatfloatsin(uchar *dst, float *result, float *source);
int code_floatfloatsinp(uchar *dst, float *result, float *source);
int code_floatfloatcosquick(uchar *dst, float *result, float *source);
int code_floatfloatcos(uchar *dst, float *result, float *source);
int code_floatfloatcosp(uchar *dst, float *result, float *source);
int code_floatfloattan(uchar *dst, float *result, float *source);
int code_floatfloatsqrt(uchar *dst, float *result, float *source);
int code_floatintabs(uchar *dst, float *result, int *source);
int code_floatintsin(uchar *dst, float *result, int *source);
int code_floatintcos(uchar *dst, float *result, int *source);
int code_floatinttan(uchar *dst, float *result, int *source);
int code_floatintsqrt(uchar *dst, float *result, int *source);
int code_fldfloatabs(uchar *dst);
int code_fldfloatsinquick(uchar *dst);
int code_fldfloatsin(uchar *dst);
int code_fldfloatsinp(uchar *dst);
int code_fldfloatcosquick(uchar *dst);
int code_fldfloatcos(uchar *dst);
int code_fldfloatcosp(uchar *dst);
int code_fldfloatsqrt(uchar *dst);
int code_fldintabs(uchar *dst, int *source);
int code_fldintsin(uchar *dst, int *source);
int code_fldintcos(uchar *dst, int *source);
int code_fldintsqrt(uchar *dst, int *source);

// ---- x87 stack ----
int code_fld(uchar *dst, float *cell);
int code_fild(uchar *dst, int *cell);
int code_fstp(uchar *dst, float *cell);
int code_fistp(uchar *dst, int *cell);  // truncates (fisttp)
int code_fldistp(uchar *dst, float *source, int *result);
int code_fadd(uchar *dst, float *cell);
int code_fsub(uchar *dst, float *cell);
int code_fmul(uchar *dst, float *cell);
int code_fdiv(uchar *dst, float *cell);
int code_fiadd(uchar *dst, int *cell);
int code_fisub(uchar *dst, int *cell);
int code_fimul(uchar *dst, int *cell);
int code_fidiv(uchar *dst, int *cell);
int code_faddp(uchar *dst);
int code_fsubp(uchar *dst);
int code_fmulp(uchar *dst);
int code_fdivp(uchar *dst);
int code_fldstructvalueint(uchar *dst, int *storage, int offset, int *index, int size);
int code_fldstructvaluefloat(uchar *dst, float *storage, int offset, int *index, int size);
int code_fldstructvalueint_p(uchar *dst, int **field, int offset, int *index, int size);
int code_fldstructvaluefloat_p(uchar *dst, float **field, int offset, int *index, int size);
int code_fldstructvalueintzero(uchar *dst, int *storage, int offset);
int code_fldstructvaluefloatzero(uchar *dst, float *storage, int offset);
int code_fldstructvalueint_pzero(uchar *dst, int **field, int offset);
int code_fldstructvaluefloat_pzero(uchar *dst, float **field, int offset);
int code_fldtabintptr(uchar *dst, int *storage, int *index);
int code_fldtabfloatptr(uchar *dst, float *storage, int *index);
int code_fldtabintptr_p(uchar *dst, int **field, int *index);
int code_fldtabfloatptr_p(uchar *dst, float **field, int *index);
int code_fildstrptr(uchar *dst, float *scratch, char **field, int *index);
// Extended-precision save and reload of st(0) (10 bytes at `cell`).
int code_fstpsave(uchar *dst, void *cell);
int code_fldsave(uchar *dst, void *cell);

// ---- Comparisons and logic: a flag byte gets 0 or 1 ----
int code_sup(uchar *dst, uchar *flag);
int code_inf(uchar *dst, uchar *flag);
int code_supeq(uchar *dst, uchar *flag);
int code_infeq(uchar *dst, uchar *flag);
int code_supii(uchar *dst, uchar *flag, int *first, int *second);
int code_infii(uchar *dst, uchar *flag, int *first, int *second);
int code_supiieq(uchar *dst, uchar *flag, int *first, int *second);
int code_infiieq(uchar *dst, uchar *flag, int *first, int *second);
int code_equal(uchar *dst, uchar *flag, int *first, int *second);
int code_notequal(uchar *dst, uchar *flag, int *first, int *second);
int code_supiistatic(uchar *dst, uchar *flag, int *first, int *constant);
int code_infiistatic(uchar *dst, uchar *flag, int *first, int *constant);
int code_supiistaticeq(uchar *dst, uchar *flag, int *first, int *constant);
int code_infiistaticeq(uchar *dst, uchar *flag, int *first, int *constant);
int code_equalstatic(uchar *dst, uchar *flag, int *first, int *constant);
int code_notequalstatic(uchar *dst, uchar *flag, int *first, int *constant);
int code_and(uchar *dst, uchar *result, uchar *first, uchar *second);
int code_or(uchar *dst, uchar *result, uchar *first, uchar *second);
int code_setjump(uchar *dst, uchar *flag);

// ---- Element stores ----
// Index-cell forms: (storage-pointer field, index cell, value cell);
// accumulator forms (eax): index in rax, (storage-pointer field, value cell);
// structure forms: index in rax, (field address in element 0, float value
// cell, structure size in words). The code_p_ twins are identical.
#define CODE_STORE_DECLARE(prefix)                                                      \
    int code_##prefix##storechardii(uchar *dst, void *field, int *index, int *value);     \
    int code_##prefix##storechardif(uchar *dst, void *field, int *index, float *value);   \
    int code_##prefix##storeeaxchardi(uchar *dst, void *field, int *value);               \
    int code_##prefix##storeeaxchardf(uchar *dst, void *field, float *value);             \
    int code_##prefix##storeintdii(uchar *dst, void *field, int *index, int *value);      \
    int code_##prefix##storeintdif(uchar *dst, void *field, int *index, float *value);    \
    int code_##prefix##storeeaxintdi(uchar *dst, void *field, int *value);                \
    int code_##prefix##storeeaxintdf(uchar *dst, void *field, float *value);              \
    int code_##prefix##storefloatdii(uchar *dst, void *field, int *index, int *value);    \
    int code_##prefix##storefloatdif(uchar *dst, void *field, int *index, float *value);  \
    int code_##prefix##storeeaxfloatdi(uchar *dst, void *field, int *value);              \
    int code_##prefix##storeeaxfloatdf(uchar *dst, void *field, float *value);            \
    int code_##prefix##storeintstructf(uchar *dst, void *address, float *value, int size); \
    int code_##prefix##storefloatstructf(uchar *dst, void *address, float *value, int size);
CODE_STORE_DECLARE()
CODE_STORE_DECLARE(add)
CODE_STORE_DECLARE(sub)
CODE_STORE_DECLARE(p_)
CODE_STORE_DECLARE(p_add)
CODE_STORE_DECLARE(p_sub)
#undef CODE_STORE_DECLARE

// Conversion cell of the float-value stores into bytes and ints.
extern int script_code_temp_value;

// ---- Compound store-backs and call results ----
int code_addfstp(uchar *dst, float *cell);
int code_addfistp(uchar *dst, int *cell);
int code_subfstp(uchar *dst, float *cell);
int code_subfistp(uchar *dst, int *cell);
int code_int_return_int(uchar *dst, int *cell);
int code_int_return_float(uchar *dst, float *cell);
int code_float_return_int(uchar *dst, int *cell);
int code_float_return_float(uchar *dst, float *cell);
int code_int_return_stack(uchar *dst, int *cell);
int code_float_return_stack(uchar *dst);
