// x87 stack templates of the register form: pushes of cells, elements, fields
// and characters, arithmetic with a memory operand or popping, and pops.
#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Emits the x87 stack operations from which longer expressions are built: pushes from memory,
// arithmetic between st(0) and a cell or between the top two registers, and storing pops. Element
// and field loads compute their address from an index cell read at run time, while a direct
// storage address is fixed when the code is emitted. The forms ending in _p read a pointer field
// on each run, so the storage behind it may change between runs. In all of these, patch calls
// follow the slot order of the template, which often differs from the parameter order.
#define CELL_EMITTER(name, type, op)                          \
    int name(uchar *dst, type *cell) {                        \
        static const uchar incode[] = {MOV_RAX_A, op, RET};   \
        return code_emit64(dst, incode, cell);                   \
    }

// Loads push, stores pop, and the arithmetic forms change st(0) in place with the cell as the
// right operand, so code_fsub leaves st(0) minus the cell.
CELL_EMITTER(code_fld, float, FLD_RAX)
CELL_EMITTER(code_fild, int, FILD_RAX)
CELL_EMITTER(code_fstp, float, FSTP_RAX)
CELL_EMITTER(code_fistp, int, FISTTP_RAX)
CELL_EMITTER(code_fadd, float, FADD_RAX)
CELL_EMITTER(code_fsub, float, FSUB_RAX)
CELL_EMITTER(code_fmul, float, FMUL_RAX)
CELL_EMITTER(code_fdiv, float, FDIV_RAX)
CELL_EMITTER(code_fiadd, int, FIADD_RAX)
CELL_EMITTER(code_fisub, int, FISUB_RAX)
CELL_EMITTER(code_fimul, int, FIMUL_RAX)
CELL_EMITTER(code_fidiv, int, FIDIV_RAX)
// fstp tbyte [rax] / fld tbyte [rax]: a value kept at full precision.
CELL_EMITTER(code_fstpsave, void, FSTPT_RAX)
CELL_EMITTER(code_fldsave, void, FLDT_RAX)

int code_fldistp(uchar *dst, float *source, int *result) {
    // The second run is written at the end of the length returned for the first. That length
    // therefore has to exclude the first RET, or the pop would not be reached.
    int n = code_fld(dst, source);
    return n + code_fistp(dst + n, result);
}


// The popping forms combine st(1) with st(0) and leave one value in their place, so both operands
// must already be on the stack.
int code_faddp(uchar *dst) {
    static const uchar incode[] = {FADDP, RET};
    return code_copy(dst, incode);
}

// The left operand must be pushed first: 7 and then 2 leaves 5.
int code_fsubp(uchar *dst) {
    static const uchar incode[] = {FSUBP, RET};
    return code_copy(dst, incode);
}

int code_fmulp(uchar *dst) {
    static const uchar incode[] = {FMULP, RET};
    return code_copy(dst, incode);
}

// Divides st(1) by st(0), so the dividend is the value pushed earlier.
int code_fdivp(uchar *dst) {
    static const uchar incode[] = {FDIVP, RET};
    return code_copy(dst, incode);
}

// Direct structure field: V1 byte stride, A1 index cell, A2 storage + 4 * offset.
#define FLD_STRUCT(load)                                                                   \
    {                                                                                        \
        PUSH_RBX, XOR_RAX, MOV_EAX_V, MOV_RBX_A, 0x0F, 0xAF, 0x03, /* imul eax, [rbx] */      \
            MOV_RBX_A, load, 0x04, 0x03, /* f(i)ld [rbx+rax] */ POP_RBX, RET                  \
    }

static int fld_struct(uchar *dst, const uchar *incode, void *storage, int offset, int *index, int size) {
    int n = code_copy(dst, incode);
    // The stride is in bytes because this template adds the product to the base unscaled. With
    // size 5, offset 2 and index 3, eax is 20 * 3 = 60 and the base is storage + 8, giving byte
    // 68, which is word 17 = 3 * 5 + 2.
    code_patch32(dst, n, size * 4);
    code_patch64(dst, n, index);
    // The char cast makes the arithmetic count bytes, so the word offset is multiplied by 4 here.
    code_patch64(dst, n, (char *)storage + 4 * offset);
    return n;
}

int code_fldstructvalueint(uchar *dst, int *storage, int offset, int *index, int size) {
    static const uchar incode[] = FLD_STRUCT(0xDB);
    return fld_struct(dst, incode, storage, offset, index, size);
}

int code_fldstructvaluefloat(uchar *dst, float *storage, int offset, int *index, int size) {
    static const uchar incode[] = FLD_STRUCT(0xD9);
    return fld_struct(dst, incode, storage, offset, index, size);
}

// Through a pointer field: V1 size in words, A1 index cell, A2 pointer field,
// V2 offset.
#define FLD_STRUCT_P(load)                                                                 \
    {                                                                                        \
        PUSH_RBX, XOR_RAX, MOV_EAX_V, MOV_RBX_A, 0x0F, 0xAF, 0x03, /* imul eax, [rbx] */      \
            MOV_RBX_A, 0x48, 0x8B, 0x1B, /* mov rbx, [rbx] */ ADD_EAX_V,                     \
            load, 0x04, 0x83, /* f(i)ld [rbx+rax*4] */ POP_RBX, RET                           \
    }

// The base is unknown until the run reads the pointer field, so the offset cannot be folded into
// it and is added to eax instead. Size stays in words because the load scales by 4: size 5, index
// 3 and offset 2 give word 17, byte 68.
static int fld_struct_p(uchar *dst, const uchar *incode, void *field, int offset, int *index, int size) {
    int n = code_copy(dst, incode);
    code_patch32(dst, n, size);
    code_patch64(dst, n, index);
    code_patch64(dst, n, field);
    // Patched last, since the offset is added after the pointer has been read.
    code_patch32(dst, n, offset);
    return n;
}

int code_fldstructvalueint_p(uchar *dst, int **field, int offset, int *index, int size) {
    static const uchar incode[] = FLD_STRUCT_P(0xDB);
    return fld_struct_p(dst, incode, field, offset, index, size);
}

int code_fldstructvaluefloat_p(uchar *dst, float **field, int offset, int *index, int size) {
    static const uchar incode[] = FLD_STRUCT_P(0xD9);
    return fld_struct_p(dst, incode, field, offset, index, size);
}

// With element 0 the address is a constant, so a plain cell load is enough. Pointer arithmetic on
// int scales the offset: 2 means byte 8.
int code_fldstructvalueintzero(uchar *dst, int *storage, int offset) { return code_fild(dst, storage + offset); }

int code_fldstructvaluefloatzero(uchar *dst, float *storage, int offset) {
    return code_fld(dst, storage + offset);
}

// Field of element 0 through a pointer field: A1 pointer field, V1 offset.
#define FLD_STRUCT_PZERO(load)                                                           \
    {                                                                                      \
        PUSH_RBX, MOV_RAX_A, 0x48, 0x8B, 0x18, /* mov rbx, [rax] */ XOR_RAX, MOV_EAX_V,    \
            load, 0x04, 0x83, POP_RBX, RET                                                  \
    }

// Needs no index cell or size, as the offset alone selects the word. The address comes before the
// 32-bit offset, the reverse of the start of the indexed form.
static int fld_struct_pzero(uchar *dst, const uchar *incode, void *field, int offset) {
    int n = code_copy(dst, incode);
    code_patch64(dst, n, field);
    code_patch32(dst, n, offset);
    return n;
}

int code_fldstructvalueint_pzero(uchar *dst, int **field, int offset) {
    static const uchar incode[] = FLD_STRUCT_PZERO(0xDB);
    return fld_struct_pzero(dst, incode, field, offset);
}

int code_fldstructvaluefloat_pzero(uchar *dst, float **field, int offset) {
    static const uchar incode[] = FLD_STRUCT_PZERO(0xD9);
    return fld_struct_pzero(dst, incode, field, offset);
}

// The index is loaded before the storage address, so it is patched first although it is the last
// parameter. The load scales it by 4.
int code_fldtabintptr(uchar *dst, int *storage, int *index) {
    static const uchar incode[] = {PUSH_RBX, XOR_RAX, LOAD_EAX_A, MOV_RBX_A, 0xDB, 0x04, 0x83, POP_RBX, RET};
    return code_emit64(dst, incode, index, storage);
}

int code_fldtabfloatptr(uchar *dst, float *storage, int *index) {
    static const uchar incode[] = {PUSH_RBX, XOR_RAX, LOAD_EAX_A, MOV_RBX_A, 0xD9, 0x04, 0x83, POP_RBX, RET};
    return code_emit64(dst, incode, index, storage);
}

// The extra load replaces the address of the field in rbx with the pointer stored there.
int code_fldtabintptr_p(uchar *dst, int **field, int *index) {
    static const uchar incode[] = {PUSH_RBX, XOR_RAX,   LOAD_EAX_A, MOV_RBX_A, 0x48, 0x8B,
                                   0x1B,     0xDB, 0x04, 0x83,       POP_RBX,   RET};
    return code_emit64(dst, incode, index, field);
}

int code_fldtabfloatptr_p(uchar *dst, float **field, int *index) {
    static const uchar incode[] = {PUSH_RBX, XOR_RAX,   LOAD_EAX_A, MOV_RBX_A, 0x48, 0x8B,
                                   0x1B,     0xD9, 0x04, 0x83,       POP_RBX,   RET};
    return code_emit64(dst, incode, index, field);
}

// String character pushed through a scratch cell: A1 string-pointer field,
// A2 index cell, A3 scratch.
int code_fildstrptr(uchar *dst, float *scratch, char **field, int *index) {
    // The character is zero-extended, so byte 0xE9 pushes 233 and not a negative number. It passes
    // through scratch because FILD loads only from memory; afterwards scratch holds int bits,
    // despite its float type. The index load leaves rbx alone, so the string pointer survives
    // until the byte is read.
    static const uchar incode[] = {PUSH_RBX,  MOV_RBX_A, XOR_RAX, 0x48, 0x8B, 0x1B, /* mov rbx, [rbx] */
                                   LOAD_EAX_A, 0x0F, 0xB6, 0x04, 0x03,            /* movzx eax, byte [rbx+rax] */
                                   MOV_RBX_A, 0x89, 0x03, /* mov [rbx], eax */ 0xDB, 0x03, /* fild [rbx] */
                                   POP_RBX,   RET};
    int n = code_copy(dst, incode);
    // The slots run field, index, scratch, although scratch is the first parameter after dst.
    code_patch64(dst, n, field);
    code_patch64(dst, n, index);
    code_patch64(dst, n, scratch);
    return n;
}
