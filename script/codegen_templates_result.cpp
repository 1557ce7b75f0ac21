// Compound store-backs of the register form and the moves of a host call's
// result.
#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Emits the short runs that finish an assignment: a compound add or subtract of st(0) into a cell,
// or the transfer of a call's result from eax or st(0). The x87 runs pop what they store, while
// the two stack forms leave the result in st(0) for further arithmetic.
int code_addfstp(uchar *dst, float *cell) {
    static const uchar incode[] = {MOV_RAX_A, FADD_RAX, FSTP_RAX, RET};
    return code_emit64(dst, incode, cell);
}

// The sum is formed in floating point and truncated afterwards: -5 plus 0.7 is -4.3, stored as -4.
int code_addfistp(uchar *dst, int *cell) {
    static const uchar incode[] = {MOV_RAX_A, FIADD_RAX, FISTTP_RAX, RET};
    return code_emit64(dst, incode, cell);
}

// The reversed subtraction computes cell minus st(0), the order that -= needs.
int code_subfstp(uchar *dst, float *cell) {
    static const uchar incode[] = {MOV_RAX_A, 0xD8, 0x28, /* fsubr [rax] */ FSTP_RAX, RET};
    return code_emit64(dst, incode, cell);
}

int code_subfistp(uchar *dst, int *cell) {
    static const uchar incode[] = {MOV_RAX_A, 0xDA, 0x28, /* fisubr [rax] */ FISTTP_RAX, RET};
    return code_emit64(dst, incode, cell);
}

// The address goes through rbx because rax holds the result being stored.
int code_int_return_int(uchar *dst, int *cell) {
    static const uchar incode[] = {PUSH_RBX, MOV_RBX_A, 0x89, 0x03, /* mov [rbx], eax */ POP_RBX, RET};
    return code_emit64(dst, incode, cell);
}

// The target cell doubles as scratch: it briefly holds raw int bits, since FILD can load only from
// memory, and then receives the float.
int code_int_return_float(uchar *dst, float *cell) {
    static const uchar incode[] = {PUSH_RBX,   MOV_RBX_A,  0x89, 0x03, /* mov [rbx], eax */
                                   0xDB, 0x03, /* fild */ 0xD9, 0x1B, /* fstp */ POP_RBX, RET};
    return code_emit64(dst, incode, cell);
}

int code_float_return_int(uchar *dst, int *cell) {
    static const uchar incode[] = {MOV_RAX_A, FISTTP_RAX, RET};
    return code_emit64(dst, incode, cell);
}

int code_float_return_float(uchar *dst, float *cell) {
    static const uchar incode[] = {MOV_RAX_A, FSTP_RAX, RET};
    return code_emit64(dst, incode, cell);
}

// The cell keeps the integer after the run, and st(0) holds the same value.
int code_int_return_stack(uchar *dst, int *cell) {
    static const uchar incode[] = {PUSH_RBX, MOV_RBX_A, 0x89, 0x03, 0xDB, 0x03, /* fild [rbx] */ POP_RBX, RET};
    return code_emit64(dst, incode, cell);
}

// The result is already in st(0), so there is nothing to move.
int code_float_return_stack(uchar *dst) {
    static const uchar incode[] = {RET};
    return code_copy(dst, incode);
}
