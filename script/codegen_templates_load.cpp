// Loads of a structure field, an array element or a string character into an
// int or float cell.
#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Direct structure field, float destination: A1 index cell, V1 byte stride,
// A2 storage + 4 * offset, A3 destination.
static int struct_to_float(uchar *dst, const uchar *incode, float *result, void *storage, int offset,
                           int *index, int size) {
    // The template is copied first and patched in place afterwards, so a 0xC3 byte inside an
    // address or constant cannot be taken for the end of the template. The patches below follow
    // the order of the operands in the template.
    int n = code_copy(dst, incode);
    code_patch64(dst, n, index);
    // The stride is in bytes because the load adds rax unscaled. With size 3, offset 1 and index
    // 2, the code computes 12 * 2 = 24 and adds it to storage + 4, reaching byte 28, which is word
    // 7 = 2 * 3 + 1.
    code_patch32(dst, n, size * 4);
    code_patch64(dst, n, (char *)storage + 4 * offset);
    code_patch64(dst, n, result);
    return n;
}

// The load argument picks the source type: 0xDB reads an int, 0xD9 a float. The 32-bit imul clears
// the upper half of rax, so the index must not be negative: -1 with a stride of 12 would address
// almost 4 GiB above the storage. rdx holds the index, then the storage address, then the
// destination, so each use must be finished before the next address is loaded.
#define STRUCT_TO_FLOAT(load)                                                            \
    {                                                                                      \
        PUSH_RDX, MOV_RAX_A, 0x8B, 0x10, /* mov edx, [rax] */                               \
            XOR_RAX, MOV_EAX_V, 0x0F, 0xAF, 0xC2, /* imul eax, edx */                       \
            MOV_RDX_A, load, 0x04, 0x02, /* f(i)ld [rdx+rax] */                             \
            MOV_RDX_A, 0xD9, 0x1A, /* fstp [rdx] */                                         \
            POP_RDX, RET                                                                    \
    }

// The int is converted through the x87 stack and rounded to float precision on the store, so
// 16777217 becomes 16777216.
int code_floatstructvalueint(uchar *dst, float *result, int *storage, int offset, int *index, int size) {
    static const uchar incode[] = STRUCT_TO_FLOAT(0xDB);
    return struct_to_float(dst, incode, result, storage, offset, index, size);
}

int code_floatstructvaluefloat(uchar *dst, float *result, float *storage, int offset, int *index, int size) {
    static const uchar incode[] = STRUCT_TO_FLOAT(0xD9);
    return struct_to_float(dst, incode, result, storage, offset, index, size);
}

// Structure field through a parameter's storage-pointer field: A1 index cell,
// V1 size in words, A2 pointer field, V2 offset, A3 destination.
static int struct_p(uchar *dst, const uchar *incode, bool second_c3, void *result, void *field, int offset,
                    int *index, int size) {
    // second_c3 must match the template: true when the multiply is imul eax, ebx, whose last byte
    // is 0xC3, and false when it is imul eax, edx, which ends in 0xC2. A wrong value ends the copy
    // at the wrong place.
    int n = code_copy(dst, incode, second_c3);
    code_patch64(dst, n, index);
    // Size and offset stay in words here, unlike the direct forms, because the load itself scales
    // by 4. Size 3, offset 1 and index 2 give eax = 7, read at byte 28.
    code_patch32(dst, n, size);
    code_patch64(dst, n, field);
    code_patch32(dst, n, offset);
    code_patch64(dst, n, result);
    return n;
}

// The pointer is fetched from the field each time the generated code runs, so the field may be
// pointed at other storage without emitting again. The index in edx is used up by the multiply
// before rdx takes the address of the field.
#define STRUCT_P_TO_FLOAT(load)                                                     \
    {                                                                                 \
        PUSH_RDX, PUSH_RBX, MOV_RAX_A, 0x8B, 0x10, /* mov edx, [rax] */                \
            XOR_RAX, MOV_EAX_V, 0x0F, 0xAF, 0xC2,  /* imul eax, edx */                 \
            MOV_RDX_A, ADD_EAX_V, 0x48, 0x8B, 0x1A, /* mov rbx, [rdx] */               \
            MOV_RDX_A, load, 0x04, 0x83, /* f(i)ld [rbx+rax*4] */                      \
            0xD9, 0x1A, /* fstp [rdx] */                                               \
            POP_RBX, POP_RDX, RET                                                      \
    }

int code_floatstructvalueint_p(uchar *dst, float *result, int **field, int offset, int *index, int size) {
    static const uchar incode[] = STRUCT_P_TO_FLOAT(0xDB);
    return struct_p(dst, incode, false, result, field, offset, index, size);
}

int code_floatstructvaluefloat_p(uchar *dst, float *result, float **field, int offset, int *index, int size) {
    static const uchar incode[] = STRUCT_P_TO_FLOAT(0xD9);
    return struct_p(dst, incode, false, result, field, offset, index, size);
}

// Shared templates for a source whose address is already known when the code is emitted: A1
// source, A2 destination. Each x87 load is matched by a popping store, which leaves the stack
// depth unchanged.
static const uchar fild_fstp[] = {MOV_RAX_A, FILD_RAX, MOV_RAX_A, FSTP_RAX, RET};
static const uchar fld_fstp[] = {MOV_RAX_A, FLD_RAX, MOV_RAX_A, FSTP_RAX, RET};
static const uchar fld_fistp[] = {MOV_RAX_A, FLD_RAX, MOV_RAX_A, FISTP_RAX, RET};
// Moves the 32 bits through eax, so no x87 conversion is involved. The value occupies eax, which
// is why the addresses go through rbx.
static const uchar copy_int[] = {PUSH_RBX, MOV_RBX_A, 0x8B, 0x03, /* mov eax, [rbx] */
                                 MOV_RBX_A, 0x89, 0x03,           /* mov [rbx], eax */
                                 POP_RBX, RET};

// For element 0 the index term vanishes, so the address is worked out here by pointer arithmetic
// and the generated code needs no multiply.
int code_floatstructvalueintzero(uchar *dst, float *result, int *storage, int offset) {
    return code_emit64(dst, fild_fstp, storage + offset, result);
}

int code_floatstructvaluefloatzero(uchar *dst, float *result, float *storage, int offset) {
    return code_emit64(dst, fld_fstp, storage + offset, result);
}

// Field of element 0 through a pointer field: A1 pointer field, V1 offset,
// A2 destination.
static int struct_pzero(uchar *dst, const uchar *incode, void *result, void *field, int offset) {
    int n = code_copy(dst, incode);
    code_patch64(dst, n, field);
    // The offset is a word count that the template scales by 4, so offset 3 reads byte 12 of the
    // storage.
    code_patch32(dst, n, offset);
    code_patch64(dst, n, result);
    return n;
}

// The pointer must be read through rax before rax is reused for the offset. Once the value is on
// the x87 stack, rax is free again to carry the destination address.
#define STRUCT_PZERO_TO_FLOAT(load)                                              \
    {                                                                              \
        PUSH_RBX, MOV_RAX_A, 0x48, 0x8B, 0x18, /* mov rbx, [rax] */                 \
            XOR_RAX, MOV_EAX_V, load, 0x04, 0x83, /* f(i)ld [rbx+rax*4] */          \
            MOV_RAX_A, FSTP_RAX, POP_RBX, RET                                       \
    }

int code_floatstructvalueint_pzero(uchar *dst, float *result, int **field, int offset) {
    static const uchar incode[] = STRUCT_PZERO_TO_FLOAT(0xDB);
    return struct_pzero(dst, incode, result, field, offset);
}

int code_floatstructvaluefloat_pzero(uchar *dst, float *result, float **field, int offset) {
    static const uchar incode[] = STRUCT_PZERO_TO_FLOAT(0xD9);
    return struct_pzero(dst, incode, result, field, offset);
}

// Int destination. The imul eax, ebx of the indexed forms ends in 0xC3, so
// their copied part runs to the second 0xC3.
#define STRUCT_INT_HEAD                                                  \
    PUSH_RBX, MOV_RAX_A, XOR_RBX, 0x8B, 0x18, /* mov ebx, [rax] */        \
        XOR_RAX, MOV_EAX_V, 0x0F, 0xAF, 0xC3, /* imul eax, ebx */         \
        MOV_RBX_A

static int struct_to_int(uchar *dst, const uchar *incode, int *result, void *storage, int offset, int *index,
                         int size) {
    // True makes the copy pass over the 0xC3 that ends imul eax, ebx; otherwise the code would be
    // cut off in the middle of the template.
    int n = code_copy(dst, incode, true);
    code_patch64(dst, n, index);
    code_patch32(dst, n, size * 4);
    code_patch64(dst, n, (char *)storage + 4 * offset);
    code_patch64(dst, n, result);
    return n;
}

int code_intstructvalueint(uchar *dst, int *result, int *storage, int offset, int *index, int size) {
    static const uchar incode[] = {STRUCT_INT_HEAD, 0x8B, 0x04, 0x03, /* mov eax, [rbx+rax] */
                                   STORE_EAX_A, POP_RBX, RET};
    return struct_to_int(dst, incode, result, storage, offset, index, size);
}

// fistp rounds by the current x87 rounding mode, not by truncation as a C cast does. In the
// default mode 2.7 gives 3 and 2.5 gives 2.
int code_intstructvaluefloat(uchar *dst, int *result, float *storage, int offset, int *index, int size) {
    static const uchar incode[] = {STRUCT_INT_HEAD, 0xD9, 0x04, 0x03, /* fld [rbx+rax] */
                                   MOV_RAX_A, FISTP_RAX, POP_RBX, RET};
    return struct_to_int(dst, incode, result, storage, offset, index, size);
}

// The address loaded last by the shared head is that of the pointer field here, so one more read
// turns it into the storage address. The offset cannot be folded into an address known in advance
// and is added to eax as a word count instead.
#define STRUCT_INT_P_HEAD STRUCT_INT_HEAD, 0x48, 0x8B, 0x1B, /* mov rbx, [rbx] */ ADD_EAX_V

int code_intstructvalueint_p(uchar *dst, int *result, int **field, int offset, int *index, int size) {
    static const uchar incode[] = {STRUCT_INT_P_HEAD, 0x8B, 0x04, 0x83, /* mov eax, [rbx+rax*4] */
                                   STORE_EAX_A, POP_RBX, RET};
    return struct_p(dst, incode, true, result, field, offset, index, size);
}

int code_intstructvaluefloat_p(uchar *dst, int *result, float **field, int offset, int *index, int size) {
    static const uchar incode[] = {STRUCT_INT_P_HEAD, 0xD9, 0x04, 0x83, /* fld [rbx+rax*4] */
                                   MOV_RAX_A, FISTP_RAX, POP_RBX, RET};
    return struct_p(dst, incode, true, result, field, offset, index, size);
}

// Source and destination are both ints, so the plain copy is enough.
int code_intstructvalueintzero(uchar *dst, int *result, int *storage, int offset) {
    return code_emit64(dst, copy_int, storage + offset, result);
}

int code_intstructvaluefloatzero(uchar *dst, int *result, float *storage, int offset) {
    return code_emit64(dst, fld_fistp, storage + offset, result);
}

// Same operand order as the float forms, which lets struct_pzero patch both. After the load rbx is
// no longer needed as the base and can take the destination address.
#define STRUCT_PZERO_INT_HEAD PUSH_RBX, MOV_RAX_A, 0x48, 0x8B, 0x18, /* mov rbx, [rax] */ XOR_RAX, MOV_EAX_V

int code_intstructvalueint_pzero(uchar *dst, int *result, int **field, int offset) {
    static const uchar incode[] = {STRUCT_PZERO_INT_HEAD, 0x8B, 0x04, 0x83, /* mov eax, [rbx+rax*4] */
                                   MOV_RBX_A, 0x89, 0x03, /* mov [rbx], eax */
                                   POP_RBX, RET};
    return struct_pzero(dst, incode, result, field, offset);
}

int code_intstructvaluefloat_pzero(uchar *dst, int *result, float **field, int offset) {
    static const uchar incode[] = {STRUCT_PZERO_INT_HEAD, 0xD9, 0x04, 0x83, /* fld [rbx+rax*4] */
                                   MOV_RBX_A, 0xDB, 0x1B, /* fistp [rbx] */
                                   POP_RBX, RET};
    return struct_pzero(dst, incode, result, field, offset);
}

// Operands are A1 index cell, A2 storage, A3 destination. The four bytes are moved unchanged, so
// this serves int to int and float to float alike. The index is read at run time and
// zero-extended, so it must be non-negative and within the array.
static const uchar tab_copy[] = {PUSH_RBX, XOR_RAX, LOAD_EAX_A, MOV_RBX_A,
                                 0x8B, 0x04, 0x83, /* mov eax, [rbx+rax*4] */
                                 STORE_EAX_A, POP_RBX, RET};

// 0xDB selects an int operand and 0xD9 a float one, for the load and the store alike; the byte
// 0x1B makes the second a popping store to [rbx]. The pair 0xDB, 0xD9 thus reads an int and writes
// a float.
#define TAB_CONVERT(load, store) \
    { PUSH_RBX, XOR_RAX, LOAD_EAX_A, MOV_RBX_A, load, 0x04, 0x83, MOV_RBX_A, store, 0x1B, POP_RBX, RET }

int code_tabintintptr(uchar *dst, int *result, int *storage, int *index) {
    return code_emit64(dst, tab_copy, index, storage, result);
}

int code_tabfloatfloatptr(uchar *dst, float *result, float *storage, int *index) {
    return code_emit64(dst, tab_copy, index, storage, result);
}

int code_tabfloatintptr(uchar *dst, float *result, int *storage, int *index) {
    static const uchar incode[] = TAB_CONVERT(0xDB, 0xD9);
    return code_emit64(dst, incode, index, storage, result);
}

int code_tabintfloatptr(uchar *dst, int *result, float *storage, int *index) {
    static const uchar incode[] = TAB_CONVERT(0xD9, 0xDB);
    return code_emit64(dst, incode, index, storage, result);
}

// The field comes first and the index second, the reverse of the direct array templates, because
// rax must deliver the storage pointer to rbx before it receives the index. Callers pass their
// addresses in that order.
#define TAB_P_HEAD PUSH_RBX, MOV_RAX_A, 0x48, 0x8B, 0x18, /* mov rbx, [rax] */ XOR_RAX, LOAD_EAX_A

static const uchar tab_p_copy[] = {TAB_P_HEAD, 0x8B, 0x04, 0x83, STORE_EAX_A, POP_RBX, RET};

// The converted value waits on the x87 stack, so rax can drop the index and take the destination;
// 0x18 is the popping store to [rax].
#define TAB_P_CONVERT(load, store) \
    { TAB_P_HEAD, load, 0x04, 0x83, MOV_RAX_A, store, 0x18, POP_RBX, RET }

int code_tabintintptr_p(uchar *dst, int *result, int **field, int *index) {
    return code_emit64(dst, tab_p_copy, field, index, result);
}

int code_tabfloatfloatptr_p(uchar *dst, float *result, float **field, int *index) {
    return code_emit64(dst, tab_p_copy, field, index, result);
}

int code_tabfloatintptr_p(uchar *dst, float *result, int **field, int *index) {
    static const uchar incode[] = TAB_P_CONVERT(0xDB, 0xD9);
    return code_emit64(dst, incode, field, index, result);
}

int code_tabintfloatptr_p(uchar *dst, int *result, float **field, int *index) {
    static const uchar incode[] = TAB_P_CONVERT(0xD9, 0xDB);
    return code_emit64(dst, incode, field, index, result);
}

// String characters, read unsigned: A1 string-pointer field, A2 index cell,
// A3 destination.
#define STR_HEAD                                                                      \
    PUSH_RBX, MOV_RBX_A, 0x48, 0x8B, 0x1B, /* mov rbx, [rbx] */ XOR_RAX, LOAD_EAX_A, \
        0x0F, 0xB6, 0x04, 0x03 /* movzx eax, byte [rbx+rax] */

// The index counts bytes, so the load has no scaling. A character byte of 0xE9 arrives as 233, not
// as a negative number.
int code_strintptr(uchar *dst, int *result, char **field, int *index) {
    static const uchar incode[] = {STR_HEAD, STORE_EAX_A, POP_RBX, RET};
    return code_emit64(dst, incode, field, index, result);
}

// x87 can load an integer from memory but not from eax, so the destination cell doubles as scratch
// space: for 'A' it first holds the int 65, then 65.0f. Values from 0 to 255 convert exactly.
int code_strfloatptr(uchar *dst, float *result, char **field, int *index) {
    static const uchar incode[] = {STR_HEAD, MOV_RBX_A, 0x89, 0x03, /* mov [rbx], eax */
                                   0xDB, 0x03, /* fild [rbx] */ 0xD9, 0x1B, /* fstp [rbx] */
                                   POP_RBX, RET};
    return code_emit64(dst, incode, field, index, result);
}
