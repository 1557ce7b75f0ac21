// Three-address arithmetic: result = left op right on int and float cells.
#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

#define X87_EMITTER(name, tr, tl, trt, load, op, store)                 \
    int name(uchar *dst, tr *result, tl *left, trt *right) {             \
        static const uchar incode[] = {MOV_RAX_A, load, MOV_RAX_A, op, MOV_RAX_A, store, RET};      \
        return code_emit64(dst, incode, left, right, result);               \
    }

X87_EMITTER(code_floatfloatadd, float, float, float, FLD_RAX, FADD_RAX, FSTP_RAX)
X87_EMITTER(code_floatintadd, float, float, int, FLD_RAX, FIADD_RAX, FSTP_RAX)
X87_EMITTER(code_floatfloatintadd, float, float, int, FLD_RAX, FIADD_RAX, FSTP_RAX)
X87_EMITTER(code_floatintintadd, float, int, int, FILD_RAX, FIADD_RAX, FSTP_RAX)
X87_EMITTER(code_floatintfloatadd, float, int, float, FILD_RAX, FADD_RAX, FSTP_RAX)
X87_EMITTER(code_intfloatfloatadd, int, float, float, FLD_RAX, FADD_RAX, FISTP_RAX)
X87_EMITTER(code_intfloatintadd, int, float, int, FLD_RAX, FIADD_RAX, FISTP_RAX)
X87_EMITTER(code_intintfloatadd, int, int, float, FILD_RAX, FADD_RAX, FISTP_RAX)
X87_EMITTER(code_floatfloatsub, float, float, float, FLD_RAX, FSUB_RAX, FSTP_RAX)
X87_EMITTER(code_floatintsub, float, float, int, FLD_RAX, FISUB_RAX, FSTP_RAX)
X87_EMITTER(code_floatfloatmul, float, float, float, FLD_RAX, FMUL_RAX, FSTP_RAX)
X87_EMITTER(code_floatintintmul, float, int, int, FILD_RAX, FIMUL_RAX, FSTP_RAX)
X87_EMITTER(code_floatfloatintmul, float, float, int, FLD_RAX, FIMUL_RAX, FSTP_RAX)
X87_EMITTER(code_floatintfloatmul, float, int, float, FILD_RAX, FMUL_RAX, FSTP_RAX)
X87_EMITTER(code_intfloatfloatmul, int, float, float, FLD_RAX, FMUL_RAX, FISTP_RAX)
X87_EMITTER(code_intfloatintmul, int, float, int, FLD_RAX, FIMUL_RAX, FISTP_RAX)
X87_EMITTER(code_intintfloatmul, int, int, float, FILD_RAX, FMUL_RAX, FISTP_RAX)
X87_EMITTER(code_floatfloatdiv, float, float, float, FLD_RAX, FDIV_RAX, FSTP_RAX)
X87_EMITTER(code_floatintintdiv, float, int, int, FILD_RAX, FIDIV_RAX, FSTP_RAX)
X87_EMITTER(code_floatfloatintdiv, float, float, int, FLD_RAX, FIDIV_RAX, FSTP_RAX)
X87_EMITTER(code_floatintfloatdiv, float, int, float, FILD_RAX, FDIV_RAX, FSTP_RAX)

int code_intintadd(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = {PUSH_RBX, MOV_RBX_A, 0x8B, 0x03, /* mov eax, [rbx] */
                                   MOV_RBX_A, 0x03, 0x03,           /* add eax, [rbx] */
                                   MOV_RBX_A, 0x89, 0x03,           /* mov [rbx], eax */
                                   POP_RBX, RET};
    return code_emit64(dst, incode, left, right, result);
}

int code_intintmul(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = {PUSH_RBX, MOV_RBX_A, 0x8B, 0x03, /* mov eax, [rbx] */
                                   MOV_RBX_A, 0xF7, 0x2B,           /* imul dword [rbx] */
                                   MOV_RBX_A, 0x89, 0x03,           /* mov [rbx], eax */
                                   POP_RBX, RET};
    return code_emit64(dst, incode, left, right, result);
}

int code_intintsub(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = {PUSH_RBX, LOAD_EAX_A, MOV_RBX_A, 0x2B, 0x03, /* sub eax, [rbx] */
                                   STORE_EAX_A, POP_RBX, RET};
    return code_emit64(dst, incode, left, right, result);
}

// The divisor test keeps the run from trapping: a divisor of 0 gives 999999
// (as the interpreter does) and a divisor of -1 negates with wrap-around, so
// the smallest int divided by -1 stays the smallest int.
int code_intintdiv(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = {PUSH_RBX, PUSH_RDX, XOR_RDX, LOAD_EAX_A, MOV_RBX_A,
                                   0x83, 0x3B, 0x00,              // cmp dword [rbx], 0
                                   0x75, 0x07,                    // jne not_zero
                                   0xB8, 0x3F, 0x42, 0x0F, 0x00,  // mov eax, 999999
                                   0xEB, 0x0C,                    // jmp done
                                   0x83, 0x3B, 0xFF,              // not_zero: cmp dword [rbx], -1
                                   0x75, 0x04,                    // jne divide
                                   0xF7, 0xD8,                    // neg eax
                                   0xEB, 0x03,                    // jmp done
                                   0x99,                          // divide: cdq
                                   0xF7, 0x3B,                    // idiv dword [rbx]
                                   POP_RDX, POP_RBX,              // done:
                                   STORE_EAX_A, RET};
    return code_emit64(dst, incode, left, right, result);
}

// Remainder with the sign of the dividend. A divisor of 0 gives the
// interpreter's value and -1 gives 0, neither reaching idiv (which would trap).
int code_intintmodulo(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = {PUSH_RBX, PUSH_RDX, 0x31, 0xD2, /* xor edx, edx */
                                   LOAD_EAX_A, 0x99,               /* cdq */
                                   MOV_RBX_A,
                                   0x83, 0x3B, 0x00,  // cmp dword [rbx], 0
                                   0x75, 0x07,        // jne not_zero
                                   0xBA,              // mov edx, SCRIPT_REMAINDER_BY_ZERO
                                   (uchar)(SCRIPT_REMAINDER_BY_ZERO & 0xFF),
                                   (uchar)((SCRIPT_REMAINDER_BY_ZERO >> 8) & 0xFF),
                                   (uchar)((SCRIPT_REMAINDER_BY_ZERO >> 16) & 0xFF),
                                   (uchar)((SCRIPT_REMAINDER_BY_ZERO >> 24) & 0xFF),
                                   0xEB, 0x0B,        // jmp done
                                   0x83, 0x3B, 0xFF,  // not_zero: cmp dword [rbx], -1
                                   0x75, 0x04,        // jne divide
                                   0x31, 0xD2,        // xor edx, edx
                                   0xEB, 0x02,        // jmp done
                                   0xF7, 0x3B,        // divide: idiv dword [rbx]
                                   MOV_RBX_A, 0x89, 0x13, /* done: mov [rbx], edx */
                                   POP_RDX, POP_RBX, RET};
    return code_emit64(dst, incode, left, right, result);
}

// Int shifts: A1 count (right), A2 value (left), A3 result.

#define INT_SHIFT(op) \
    { PUSH_RCX, MOV_RAX_A, 0x8B, 0x08, /* mov ecx, [rax] */ LOAD_EAX_A, 0xD3, op, STORE_EAX_A, POP_RCX, RET }

int code_intintshl(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = INT_SHIFT(0xE0);
    return code_emit64(dst, incode, right, left, result);
}

int code_intintshr(uchar *dst, int *result, int *left, int *right) {
    static const uchar incode[] = INT_SHIFT(0xF8);
    return code_emit64(dst, incode, right, left, result);
}

// Float-result shifts: A1 value (left), A2 count (right), A3 result.
#define FLOAT_SHIFT(op)                                                                  \
    {                                                                                      \
        PUSH_RCX, LOAD_EAX_A, MOV_RCX_A, 0x8B, 0x09, /* mov ecx, [rcx] */ 0xD3, op,       \
            MOV_RCX_A, 0x89, 0x01, /* mov [rcx], eax */ 0xDB, 0x01, /* fild [rcx] */      \
            0xD9, 0x19, /* fstp [rcx] */ POP_RCX, RET                                     \
    }

int code_floatintintshl(uchar *dst, float *result, int *left, int *right) {
    static const uchar incode[] = FLOAT_SHIFT(0xE0);
    return code_emit64(dst, incode, left, right, result);
}

int code_floatintintshr(uchar *dst, float *result, int *left, int *right) {
    static const uchar incode[] = FLOAT_SHIFT(0xF8);
    return code_emit64(dst, incode, left, right, result);
}
