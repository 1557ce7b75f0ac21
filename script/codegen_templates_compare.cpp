// Comparison and logic templates: each writes 0 or 1 into a flag byte; the
// last one loads the condition's flag into eax.
#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Floats on the x87 stack, first in st(1), second in st(0); both popped.
// An unordered compare (a NaN operand) sets ZF, PF and CF: > and >= are then
// 1, < and <= 0.
#define FLOAT_COMPARE(setcc) \
    { MOV_RAX_A, 0xDF, 0xF1, /* fcomip st, st(1) */ 0x0F, setcc, 0x00, 0xDD, 0xD8, /* fstp st(0) */ RET }

int code_sup(uchar *dst, uchar *flag) {
    static const uchar incode[] = FLOAT_COMPARE(0x92);  // setb
    return code_emit64(dst, incode, flag);
}

int code_inf(uchar *dst, uchar *flag) {
    static const uchar incode[] = FLOAT_COMPARE(0x97);  // seta
    return code_emit64(dst, incode, flag);
}

int code_supeq(uchar *dst, uchar *flag) {
    static const uchar incode[] = FLOAT_COMPARE(0x96);  // setbe
    return code_emit64(dst, incode, flag);
}

int code_infeq(uchar *dst, uchar *flag) {
    static const uchar incode[] = FLOAT_COMPARE(0x93);  // setae
    return code_emit64(dst, incode, flag);
}

// Two int cells: A1 first, A2 second, A3 flag.
#define INT_COMPARE(setcc)                                                                    \
    {                                                                                           \
        PUSH_RBX, MOV_RBX_A, 0x8B, 0x03, /* mov eax, [rbx] */ MOV_RBX_A, 0x3B, 0x03, /* cmp */   \
            MOV_RBX_A, 0x0F, setcc, 0x03, POP_RBX, RET                                           \
    }

// Int cell against a constant taken now: A1 first, V1 the constant, A2 flag.
#define STATIC_COMPARE(setcc) \
    { PUSH_RBX, MOV_RBX_A, 0x8B, 0x03, CMP_EAX_V, MOV_RBX_A, 0x0F, setcc, 0x03, POP_RBX, RET }

static int static_compare(uchar *dst, const uchar *incode, uchar *flag, int *first, int *constant) {
    int n = code_copy(dst, incode);
    code_patch64(dst, n, first);
    code_patch32(dst, n, *constant);
    code_patch64(dst, n, flag);
    return n;
}

#define INT_COMPARE_EMITTERS(name, setcc)                                                \
    int code_##name(uchar *dst, uchar *flag, int *first, int *second) {                  \
        static const uchar incode[] = INT_COMPARE(setcc);                                \
        return code_emit64(dst, incode, first, second, flag);                            \
    }

#define STATIC_COMPARE_EMITTER(name, setcc)                                              \
    int code_##name(uchar *dst, uchar *flag, int *first, int *constant) {                \
        static const uchar incode[] = STATIC_COMPARE(setcc);                             \
        return static_compare(dst, incode, flag, first, constant);                       \
    }

INT_COMPARE_EMITTERS(supii, 0x9F)     // setg
INT_COMPARE_EMITTERS(infii, 0x9C)     // setl
INT_COMPARE_EMITTERS(supiieq, 0x9D)   // setge
INT_COMPARE_EMITTERS(infiieq, 0x9E)   // setle
INT_COMPARE_EMITTERS(equal, 0x94)     // sete
INT_COMPARE_EMITTERS(notequal, 0x95)  // setne
STATIC_COMPARE_EMITTER(supiistatic, 0x9F)
STATIC_COMPARE_EMITTER(infiistatic, 0x9C)
STATIC_COMPARE_EMITTER(supiistaticeq, 0x9D)
STATIC_COMPARE_EMITTER(infiistaticeq, 0x9E)
STATIC_COMPARE_EMITTER(equalstatic, 0x94)
STATIC_COMPARE_EMITTER(notequalstatic, 0x95)

// Flag combination: A1 first, A2 second, A3 result.
#define COMBINE(op)                                                                            \
    {                                                                                            \
        PUSH_RBX, MOV_RBX_A, 0x8A, 0x03, /* mov al, [rbx] */ MOV_RBX_A, op, 0x03,                 \
            MOV_RBX_A, 0x88, 0x03, /* mov [rbx], al */ POP_RBX, RET                               \
    }

int code_and(uchar *dst, uchar *result, uchar *first, uchar *second) {
    static const uchar incode[] = COMBINE(0x22);
    return code_emit64(dst, incode, first, second, result);
}

int code_or(uchar *dst, uchar *result, uchar *first, uchar *second) {
    static const uchar incode[] = COMBINE(0x0A);
    return code_emit64(dst, incode, first, second, result);
}

int code_setjump(uchar *dst, uchar *flag) {
    static const uchar incode[] = {MOV_RAX_A, 0x0F, 0xB6, 0x00, /* movzx eax, byte [rax] */ RET};
    int n = code_copy(dst, incode);
    code_patch64(dst, n, flag);
    return n;
}
