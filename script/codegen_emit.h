// Template emission: every native code fragment is a fixed byte template of
// finished x86-64 code whose operands stand as marker placeholders; an
// emitter copies its template and overwrites the markers, in template order,
// with absolute addresses and immediates.
#pragma once

#include <cstdint>

typedef unsigned char uchar;

// Marker of an absolute 64-bit address (bytes 88 77 66 55 44 33 22 11).
const uint64_t CODE_MARK64 = 0x1122334455667788ull;
// Marker of a 32-bit immediate (bytes 44 33 22 11).
const uint32_t CODE_MARK32 = 0x11223344u;

// Byte spellings of the markers and of the most common instructions, for the
// template tables.
#define A8 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11
#define V4 0x44, 0x33, 0x22, 0x11
#define RET 0xC3

// Position from which the next placeholder is searched.
extern int basic_patch_offset;
// Cell through which a float host result moves from xmm0 to the x87 stack.
extern float temporary_value_return_float;

// Length of a template's copied part: the bytes before its first 0xC3
// (second 0xC3 for the four templates holding imul eax, ebx). Both reset the
// patch cursor.
int code_sizeoperation(const uchar *incode);
int code_sizeoperationC3(const uchar *incode);

// Copies a template's first-0xC3 part (second-0xC3 part when `second_c3`) to
// `dst` and returns its length, with the cursor reset.
int code_copy(uchar *dst, const uchar *incode, bool second_c3 = false);

// Copies a first-0xC3 template and patches its 8-byte placeholders in order
// with the given addresses (null ones are skipped); returns the length.
int code_emit64(uchar *dst, const uchar *incode, const void *a, const void *b = nullptr,
                const void *c = nullptr);

// Patch operations: each looks for its marker in code[0..size) from the
// cursor on; when found it overwrites it and moves the cursor past it,
// otherwise nothing changes.
void code_patchaddress64(uchar *code, int size, const void *address, uint64_t marker);
void code_patchaddress(uchar *code, int size, const void *address, uint32_t marker);
void code_patchaddressint(uchar *code, int size, int value, uint32_t marker);
void code_patchaddressfloat(uchar *code, int size, float value, uint32_t marker);
void code_patchaddressint64(uchar *code, int size, int value, uint64_t marker);
void code_patchaddressfloat64(uchar *code, int size, float value, uint64_t marker);

// Shorthands for the usual markers.
inline void code_patch64(uchar *code, int size, const void *address) {
    code_patchaddress64(code, size, address, CODE_MARK64);
}
inline void code_patch32(uchar *code, int size, int value) {
    code_patchaddressint(code, size, value, CODE_MARK32);
}

// Loads an int cell into eax with the upper half of rax cleared (12 bytes).
int code_return_func(uchar *dst, int *cell);
// Calls an int-result host function with `argument` in rdi, keeping the
// stack aligned (32 bytes); the result is left in eax.
int code_addcall(uchar *dst, const void *function, const void *argument);
// The same for a float-result host function; its result is pushed on the
// x87 stack (48 bytes).
int code_addcallfloat(uchar *dst, const void *function, const void *argument);
