// Maths templates: abs, square root, the x87 sine and cosine, tan, and the
// fast sine and cosine by a parabola on the argument reduced to [-pi/2, pi/2].
#include <cstring>

#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Emits x87 machine code for absolute value, square root, sine, cosine and tangent, working on
// st(0) or from a source cell to a result cell. An emitter copies a byte template to dst and fills
// its address slots in template order, so patch calls must follow the order of the instructions.
// The fast forms go through fast_form and use the VAL_ cells, whose addresses are built into the
// emitted code. They share VAL_INT, VAL_ROUND and VAL_ABS as scratch, so one run must finish
// before another starts. The remaining forms use the x87's own instructions and need no such
// cells.
static float float_bits(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Divides the argument to count half turns, then turns the remainder back into radians. Emitted
// code reads the cell when it runs, so changing the value also alters runs already generated.
float VAL_PI = float_bits(0x40490FDB);
// The sign bit is set, so this is -pi/2. The cosine forms subtract it, which adds pi/2, because
// cos x = sin(x + pi/2).
float VAL_PIsur2 = float_bits(0xBFC90FDB);
// With r the reduced argument, the parabola is y = B r + C r |r|. C is negative, so the curve
// flattens towards the ends of the range, and the |r| factor keeps it odd.
float VAL_B = float_bits(0x3FA2F983);
float VAL_C = float_bits(0xBECF817A);
float VAL_P = float_bits(0x3E666666);
// Receives n, the number of half turns removed by the reduction; the sign step then overwrites it
// with n & 1.
int VAL_INT = 0;
float VAL_ROUND = 0.0f;
// Takes |r| in the main steps and is reused for y by the correction.
float VAL_ABS = 0.0f;

#define AT(op) MOV_RAX_A, op  // an x87 operation on a cell

// Steps 1 to 10 of the fast sine on st(0).
#define SIN_QUICK_BODY                                                                   \
    AT(FDIV_RAX), AT(FIST_RAX), AT(FISUB_RAX), AT(FMUL_RAX), AT(FST_RAX), FABS,           \
        AT(FST_RAX), AT(FMUL_RAX), AT(FMUL_RAX), AT(FLD_RAX), AT(FMUL_RAX), FADDP
// The correction step of the corrected sine.
#define SIN_CORRECTION AT(FST_RAX), FABS, AT(FMUL_RAX), AT(FSUB_RAX), AT(FMUL_RAX), AT(FADD_RAX)
// Step 11: the sign flip when n is odd.
#define SIN_SIGN MOV_RAX_A, 0x83, 0x20, 0x01, /* and dword [rax], 1 */ 0x74, 0x02, /* je +2 */ FCHS

static void patch_cells(uchar *dst, int n, const void *const *cells, int count) {
    for (int i = 0; i < count; i++) code_patch64(dst, n, cells[i]);
}

static const void *const sin_quick_cells[] = {&VAL_PI,    &VAL_INT, &VAL_INT,   &VAL_PI,
                                              &VAL_ROUND, &VAL_ABS, &VAL_ROUND, &VAL_C,
                                              &VAL_ROUND, &VAL_B,   &VAL_INT};
// Emits a fast form: optional source load, the cosine's shift by pi/2, the
// sine steps, optional result store.
static int fast_form(uchar *dst, const uchar *incode, bool cosine, bool corrected, float *result,
                     float *source) {
    // For 7 pi/6 the run gets x / pi = 1.1667, n = 1 and r = pi/6. The parabola gives 0.5556, the
    // correction brings it to 0.5, and the odd n flips it to -0.5. FIST rounds by the control
    // word, so r stays within the stated range only under round to nearest.
    int n = code_copy(dst, incode);
    // A null source means the argument is already in st(0). The template must then have no load,
    // since the flags and pointers decide which slot gets which address.
    if (source) code_patch64(dst, n, source);
    if (cosine) code_patch64(dst, n, &VAL_PIsur2);
    // Stops at ten because the sign step's cell comes after the correction in the template; it is
    // patched below for both forms.
    patch_cells(dst, n, sin_quick_cells, 10);
    if (corrected) {
        // After the parabola: y saved, |y| y, minus y, times P, plus y.
        static const void *const correction[] = {&VAL_ABS, &VAL_ABS, &VAL_ABS, &VAL_P, &VAL_ABS};
        patch_cells(dst, n, correction, 5);
    }
    code_patch64(dst, n, &VAL_INT);
    if (result) code_patch64(dst, n, result);
    return n;
}

// Replaces st(0) with the result, and needs one free x87 register for the push inside the sine
// steps.
int code_fldfloatsinquick(uchar *dst) {
    static const uchar incode[] = {SIN_QUICK_BODY, SIN_SIGN, RET};
    return fast_form(dst, incode, false, false, nullptr, nullptr);
}

int code_fldfloatsin(uchar *dst) {
    static const uchar incode[] = {SIN_QUICK_BODY, SIN_CORRECTION, SIN_SIGN, RET};
    return fast_form(dst, incode, false, true, nullptr, nullptr);
}

int code_fldfloatcosquick(uchar *dst) {
    static const uchar incode[] = {AT(FSUB_RAX), SIN_QUICK_BODY, SIN_SIGN, RET};
    return fast_form(dst, incode, true, false, nullptr, nullptr);
}

int code_fldfloatcos(uchar *dst) {
    static const uchar incode[] = {AT(FSUB_RAX), SIN_QUICK_BODY, SIN_CORRECTION, SIN_SIGN, RET};
    return fast_form(dst, incode, true, true, nullptr, nullptr);
}

int code_floatfloatsinquick(uchar *dst, float *result, float *source) {
    static const uchar incode[] = {AT(FLD_RAX), SIN_QUICK_BODY, SIN_SIGN, AT(FSTP_RAX), RET};
    return fast_form(dst, incode, false, false, result, source);
}

int code_floatfloatsin(uchar *dst, float *result, float *source) {
    static const uchar incode[] = {AT(FLD_RAX), SIN_QUICK_BODY, SIN_CORRECTION, SIN_SIGN, AT(FSTP_RAX), RET};
    return fast_form(dst, incode, false, true, result, source);
}

int code_floatfloatcosquick(uchar *dst, float *result, float *source) {
    static const uchar incode[] = {AT(FLD_RAX), AT(FSUB_RAX), SIN_QUICK_BODY, SIN_SIGN, AT(FSTP_RAX), RET};
    return fast_form(dst, incode, true, false, result, source);
}

int code_floatfloatcos(uchar *dst, float *result, float *source) {
    static const uchar incode[] = {AT(FLD_RAX),   AT(FSUB_RAX), SIN_QUICK_BODY,
                                   SIN_CORRECTION, SIN_SIGN,     AT(FSTP_RAX), RET};
    return fast_form(dst, incode, true, true, result, source);
}

// The source is patched before the result, as the template loads first. FILD makes the int a
// floating value before the operation, so the absolute value of -2147483648 comes out as
// 2147483648.0 instead of overflowing.
#define UNARY_EMITTER(name, tsrc, load, op)                               \
    int name(uchar *dst, float *result, tsrc *source) {                  \
        static const uchar incode[] = {MOV_RAX_A, load, op, AT(FSTP_RAX), RET}; \
        return code_emit64(dst, incode, source, result);                       \
    }

UNARY_EMITTER(code_floatfloatabs, float, FLD_RAX, FABS)
UNARY_EMITTER(code_floatfloatsinp, float, FLD_RAX, FSIN)
UNARY_EMITTER(code_floatfloatcosp, float, FLD_RAX, FCOS)
UNARY_EMITTER(code_floatfloatsqrt, float, FLD_RAX, FSQRT)
UNARY_EMITTER(code_floatintabs, int, FILD_RAX, FABS)
UNARY_EMITTER(code_floatintsin, int, FILD_RAX, FSIN)
UNARY_EMITTER(code_floatintcos, int, FILD_RAX, FCOS)
UNARY_EMITTER(code_floatintsqrt, int, FILD_RAX, FSQRT)

// tan = sin / cos from two loads of the same cell (rax still holds it).
int code_floatfloattan(uchar *dst, float *result, float *source) {
    // The cosine is computed first so that it sits in st(1) under the sine when FDIVRP divides and
    // pops. The second load has no address slot, so source is patched once.
    static const uchar incode[] = {AT(FLD_RAX), FCOS, FLD_RAX, FSIN, FDIVRP, AT(FSTP_RAX), RET};
    return code_emit64(dst, incode, source, result);
}

int code_floatinttan(uchar *dst, float *result, int *source) {
    static const uchar incode[] = {AT(FILD_RAX), FCOS, FILD_RAX, FSIN, FDIVRP, AT(FSTP_RAX), RET};
    return code_emit64(dst, incode, source, result);
}

// One x87 operation on st(0).

int code_fldfloatabs(uchar *dst) {
    static const uchar incode[] = {FABS, RET};
    return code_copy(dst, incode);
}

int code_fldfloatsinp(uchar *dst) {
    static const uchar incode[] = {FSIN, RET};
    return code_copy(dst, incode);
}

int code_fldfloatcosp(uchar *dst) {
    static const uchar incode[] = {FCOS, RET};
    return code_copy(dst, incode);
}

int code_fldfloatsqrt(uchar *dst) {
    static const uchar incode[] = {FSQRT, RET};
    return code_copy(dst, incode);
}

// Pushes a new value on the x87 stack and leaves it there, unlike the st(0) forms above, which
// replace the top.
#define FLDINT_EMITTER(name, op)                               \
    int name(uchar *dst, int *source) {                        \
        static const uchar incode[] = {AT(FILD_RAX), op, RET}; \
        return code_emit64(dst, incode, source);                  \
    }

FLDINT_EMITTER(code_fldintabs, FABS)
FLDINT_EMITTER(code_fldintsin, FSIN)
FLDINT_EMITTER(code_fldintcos, FCOS)
FLDINT_EMITTER(code_fldintsqrt, FSQRT)
