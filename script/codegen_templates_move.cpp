// Moves between cells, constants fixed at generation time, and pointer stores.
#include <cmath>
#include <cstring>

#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Emits copies between 32-bit cells, with int and float conversion where the types differ, and
// stores of values known at generation time. The plain forms build both addresses into the code
// and read the source on every run. The static forms read the source once, while emitting, and
// pass its bits to store_constant, so later changes to the source have no effect on the emitted
// code.
int code_intintptr(uchar *dst, int *result, int *source) {
    static const uchar incode[] = {PUSH_RBX, MOV_RBX_A, 0x8B, 0x03, /* mov eax, [rbx] */
                                   MOV_RBX_A, 0x89, 0x03,           /* mov [rbx], eax */
                                   POP_RBX, RET};
    return code_emit64(dst, incode, source, result);
}

// FSTP rounds to float precision, so an int such as 16777217 arrives as 16777216.
int code_floatintptr(uchar *dst, float *result, int *source) {
    static const uchar incode[] = {MOV_RAX_A, FILD_RAX, MOV_RAX_A, FSTP_RAX, RET};
    return code_emit64(dst, incode, source, result);
}

// FISTTP truncates whatever rounding mode is set: 2.7 becomes 2 and -2.7 becomes -2.
int code_intfloatptr(uchar *dst, int *result, float *source) {
    static const uchar incode[] = {MOV_RAX_A, FLD_RAX, MOV_RAX_A, FISTTP_RAX, RET};
    return code_emit64(dst, incode, source, result);
}

int code_floatfloatptr(uchar *dst, float *result, float *source) {
    static const uchar incode[] = {MOV_RAX_A, FLD_RAX, MOV_RAX_A, FSTP_RAX, RET};
    return code_emit64(dst, incode, source, result);
}

// The 32-bit constant store: A1 destination, V1 the value.
static int store_constant(uchar *dst, void *result, uint32_t bits) {
    static const uchar incode[] = {MOV_RAX_A, 0xC7, 0x00, V4, /* mov dword [rax], V1 */ RET};
    int n = code_copy(dst, incode);
    code_patch64(dst, n, result);
    code_patch32(dst, n, (int)bits);
    return n;
}

// Truncation toward zero as the x87 does it: NaN and out-of-range values give
// the integer indefinite.
static int truncate_float(float f) {
    // Written as a negated range test so that NaN, which fails both comparisons, takes this branch
    // too. The check must precede the cast, which is undefined in C++ for such values. The lower
    // literal rounds to -2147483648.0f, and that value itself gets the same answer here.
    if (!(f > -2147483649.0f && f < 2147483648.0f)) return INT32_MIN;
    return (int)f;
}

int code_intintptrstatic(uchar *dst, int *result, int *source) {
    return store_constant(dst, result, (uint32_t)*source);
}

int code_floatfloatptrstatic(uchar *dst, float *result, float *source) {
    uint32_t bits;
    // Copies the bit pattern without a numeric conversion, so negative zero and NaN payloads reach
    // the cell unchanged.
    memcpy(&bits, source, 4);
    return store_constant(dst, result, bits);
}

int code_floatintptrstatic(uchar *dst, float *result, int *source) {
    // Converts now, so the emitted code is a plain integer store: a source of 3 becomes the bits
    // 0x40400000.
    float f = (float)*source;
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return store_constant(dst, result, bits);
}

int code_intfloatptrstatic(uchar *dst, int *result, float *source) {
    return store_constant(dst, result, (uint32_t)truncate_float(*source));
}

int code_ptrptrstatic(uchar *dst, unsigned int *result, unsigned int value) {
    return store_constant(dst, result, value);
}

// Stores the pointer itself, not what it points to. The write is 8 bytes wide, so result must have
// room for a full pointer despite its type.
int code_ptrptrstatic64(uchar *dst, unsigned int *result, unsigned int *value) {
    static const uchar incode[] = {PUSH_RBX, MOV_RAX_A, MOV_RBX_A, 0x48, 0x89, 0x18, /* mov [rax], rbx */
                                   POP_RBX, RET};
    int n = code_copy(dst, incode);
    code_patch64(dst, n, result);
    code_patch64(dst, n, value);
    return n;
}

int code_setzero(uchar *dst, int *result) {
    // The zero immediate is part of the template, leaving the address as the one slot to patch.
    // All-zero bits are also 0.0f, so the run clears a float cell as well.
    static const uchar incode[] = {MOV_RAX_A, 0xC7, 0x00, 0, 0, 0, 0, RET};
    int n = code_copy(dst, incode);
    code_patch64(dst, n, result);
    return n;
}
