/*
 * Builds machine code by copying byte templates into a buffer and overwriting the markers in them
 * with operands. Measuring a template resets one global cursor, the copy follows, and a successful
 * patch moves that cursor past the bytes it wrote. Operands must therefore be patched in the order
 * of their markers, and before another template is measured or copied, because that would restart
 * the search position. The copied part leaves out the closing RET, so that fragments placed one
 * after another run straight through.
 */
#include "script/codegen_emit.h"

#include <cstring>

int basic_patch_offset = 0;
float temporary_value_return_float = 0.0f;

// Compares raw bytes without knowing instructions, so a 0xC3 inside an opcode counts too: imul
// eax, ebx is 0F AF C3, and its template needs which = 2. Nothing limits the scan, so the template
// must hold that many.
static int length_to_c3(const uchar *incode, int which) {
    int seen = 0;
    for (int i = 0;; i++) {
        if (incode[i] == RET && ++seen == which) return i;
    }
}

int code_sizeoperation(const uchar *incode) {
    basic_patch_offset = 0;
    return length_to_c3(incode, 1);
}

int code_sizeoperationC3(const uchar *incode) {
    basic_patch_offset = 0;
    return length_to_c3(incode, 2);
}

int code_copy(uchar *dst, const uchar *incode, bool second_c3) {
    int n = second_c3 ? code_sizeoperationC3(incode) : code_sizeoperation(incode);
    memcpy(dst, incode, n);
    return n;
}

int code_emit64(uchar *dst, const uchar *incode, const void *a, const void *b, const void *c) {
    int n = code_copy(dst, incode);
    const void *cells[] = {a, b, c};
    // A null operand uses up no marker: the next non-null one goes into the first marker still
    // open.
    for (const void *cell : cells)
        if (cell) code_patch64(dst, n, cell);
    return n;
}

// Writes `width` bytes of `value` over the first occurrence of the marker at
// or after the cursor, the whole marker lying in code[0..size).
static void patch(uchar *code, int size, uint64_t value, uint64_t marker, int width) {
    uchar mark[8];
    // The low bytes come first in memory, so a 4-byte marker lies in mark[0..3] and the same array
    // serves both widths.
    memcpy(mark, &marker, 8);
    for (int p = basic_patch_offset; p + width <= size; p++) {
        if (memcmp(code + p, mark, width) == 0) {
            memcpy(code + p, &value, width);
            basic_patch_offset = p + width;
            return;
        }
    }
}

void code_patchaddress64(uchar *code, int size, const void *address, uint64_t marker) {
    patch(code, size, (uint64_t)(uintptr_t)address, marker, 8);
}

void code_patchaddress(uchar *code, int size, const void *address, uint32_t marker) {
    patch(code, size, (uint32_t)(uintptr_t)address, marker, 4);
}

void code_patchaddressint(uchar *code, int size, int value, uint32_t marker) {
    patch(code, size, (uint32_t)value, marker, 4);
}

void code_patchaddressfloat(uchar *code, int size, float value, uint32_t marker) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    patch(code, size, bits, marker, 4);
}

void code_patchaddressint64(uchar *code, int size, int value, uint64_t marker) {
    // The inner cast zero-extends, so -1 is written as 0x00000000FFFFFFFF, not as eight FF bytes.
    patch(code, size, (uint64_t)(uint32_t)value, marker, 8);
}

void code_patchaddressfloat64(uchar *code, int size, float value, uint64_t marker) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    patch(code, size, (uint64_t)bits, marker, 8);
}

int code_return_func(uchar *dst, int *cell) {
    static const uchar incode[] = {0x48, 0x31, 0xC0,  // xor rax, rax
                                   0xA1, A8,          // movabs eax, [cell]
                                   RET};
    return code_emit64(dst, incode, cell);
}

int code_addcall(uchar *dst, const void *function, const void *argument) {
    // The push and the subtraction move rsp by 8 + 16 = 24 bytes, which puts the call on a 16-byte
    // boundary when the piece was entered with rsp 8 off one.
    static const uchar incode[] = {0x57,                    // push rdi
                                   0x48, 0x83, 0xEC, 0x10,  // sub rsp, 16
                                   0x48, 0xB8, A8,          // movabs rax, function
                                   0x48, 0xBF, A8,          // movabs rdi, argument
                                   0xFF, 0xD0,              // call rax
                                   0x48, 0x83, 0xC4, 0x10,  // add rsp, 16
                                   0x5F,                    // pop rdi
                                   RET};
    return code_emit64(dst, incode, function, argument);
}

int code_addcallfloat(uchar *dst, const void *function, const void *argument) {
    static const uchar incode[] = {0x57,                    // push rdi
                                   0x48, 0x83, 0xEC, 0x10,  // sub rsp, 16
                                   0x48, 0xB8, A8,          // movabs rax, function
                                   0x48, 0xBF, A8,          // movabs rdi, argument
                                   0xFF, 0xD0,              // call rax
                                   0x48, 0xBF, A8,          // movabs rdi, temporary_value_return_float
                                   0xF3, 0x0F, 0x11, 0x07,  // movss [rdi], xmm0
                                   0xD9, 0x07,              // fld dword [rdi]
                                   0x48, 0x83, 0xC4, 0x10,  // add rsp, 16
                                   0x5F,                    // pop rdi
                                   RET};
    return code_emit64(dst, incode, function, argument, &temporary_value_return_float);
}
