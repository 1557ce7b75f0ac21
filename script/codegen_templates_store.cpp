// Element store runs: a string character, an int or float array element, or a
// field of an element of an array of structures gets =, += or -= a value.
// Every run saves rdx, leaves the element address in it, then combines.
#include "script/codegen_bytes.h"
#include "script/codegen_templates.h"

// Emits runs that compute an element address in rdx and then assign, add or subtract a value
// there. Templates are assembled from an address part and a value part, and the addresses are
// patched in the order these parts use them. This cell is the shared scratch for float values
// truncated to an int or a character, so two such runs must not overlap. Structure fields take a
// separate path that does its arithmetic on the x87 stack, and the code_p_ functions simply
// forward to the others.
int script_code_temp_value = 0;

// Address parts (rdx = element address).
#define ADDR_STR_CELL MOV_RAX_A, 0x48, 0x8B, 0x10, /* mov rdx, [rax] */ XOR_RAX, LOAD_EAX_A, 0x48, 0x01, 0xC2
// The index arrives in rax and must be copied out before rax is loaded with the field address. The
// full 64 bits are used, so the upper half has to be clean zero.
#define ADDR_STR_EAX 0x48, 0x89, 0xC2, /* mov rdx, rax */ MOV_RAX_A, 0x48, 0x03, 0x10 /* add rdx, [rax] */
// Scales by 4, the size of an int or float element.
#define SHL_RDX_2 0x48, 0xC1, 0xE2, 0x02
#define ADD_RDX_AT_RAX 0x48, 0x03, 0x10
// The array parts take the index cell first and the field cell second, the reverse of the string
// part. The field holds a pointer to the elements, read when the run executes, so the array may
// move between runs.
#define ADDR_INT_II \
    XOR_RAX, LOAD_EAX_A, 0x48, 0xC1, 0xE0, 0x02, /* shl rax, 2 */ 0x48, 0x89, 0xC2, MOV_RAX_A, ADD_RDX_AT_RAX
// Reaches the same address as the previous part, but scales after the copy to rdx instead of
// before it.
#define ADDR_INT_IF XOR_RAX, LOAD_EAX_A, 0x48, 0x89, 0xC2, SHL_RDX_2, MOV_RAX_A, ADD_RDX_AT_RAX
// Loading edx clears the upper half of rdx, so the index is taken as unsigned and is expected to
// be non-negative.
#define ADDR_FLOAT_II XOR_RDX, MOV_RAX_A, 0x8B, 0x10, /* mov edx, [rax] */ SHL_RDX_2, MOV_RAX_A, ADD_RDX_AT_RAX
#define ADDR_FLOAT_IF MOV_RAX_A, XOR_RDX, 0x8B, 0x10, SHL_RDX_2, MOV_RAX_A, ADD_RDX_AT_RAX
// For an index already in rax. One address slot, the field, comes before the value.
#define ADDR_EAX 0x48, 0x89, 0xC2, SHL_RDX_2, MOV_RAX_A, ADD_RDX_AT_RAX

// Value parts (element at [rdx]); a float value going into a byte or an int
// is truncated through the conversion cell.
#define TRUNCATE_VALUE MOV_RAX_A, FLD_RAX, MOV_RAX_A, FISTTP_RAX, MOV_RAX_A
// Loads only the low byte of the int, so 300 is stored as 44.
#define V_BYTE_INT(op) MOV_RAX_A, 0x8A, 0x00, op
// The value is truncated to an int first and its low byte taken after that: 65.9 gives 65.
#define V_BYTE_FLOAT(op) TRUNCATE_VALUE, 0x8A, 0x00, op
#define V_INT_INT(op) MOV_RAX_A, 0x8B, 0x00, op
// Truncation comes before the add or subtract, so -5 += 0.7 leaves -5 and 10 -= 2.5 gives 8. The
// structure runs below truncate the combined result instead.
#define V_INT_FLOAT(op) TRUNCATE_VALUE, 0x8B, 0x00, op
// The name ends in an underscore because plain assignment pastes an empty op onto it.
#define OP_BYTE_ 0x88, 0x02
// Adds in place on one byte, wrapping at 256: 250 plus 10 leaves 4.
#define OP_BYTE_add 0x00, 0x02
#define OP_BYTE_sub 0x28, 0x02
#define OP_INT_ 0x89, 0x02
// Integer addition directly in memory, wrapping in 32 bits on overflow.
#define OP_INT_add 0x01, 0x02
#define OP_INT_sub 0x29, 0x02
// The int is converted by FILD and then stored as a float, so no conversion cell is needed.
#define V_FLOAT_INT_ MOV_RAX_A, 0xDB, 0x00, 0xD9, 0x1A
#define V_FLOAT_INT_add MOV_RAX_A, 0xDB, 0x00, 0xD8, 0x02, 0xD9, 0x1A
// Subtraction loads the element first and then takes the value away; addition can start from the
// value, as the order of its operands does not matter.
#define V_FLOAT_INT_sub MOV_RAX_A, 0xD9, 0x02, 0xDA, 0x20, 0xD9, 0x1A
#define V_FLOAT_FLOAT_ MOV_RAX_A, 0xD9, 0x00, 0xD9, 0x1A
#define V_FLOAT_FLOAT_add MOV_RAX_A, 0xD9, 0x00, 0xD8, 0x02, 0xD9, 0x1A
#define V_FLOAT_FLOAT_sub MOV_RAX_A, 0xD9, 0x02, 0xD8, 0x20, 0xD9, 0x1A

// Patches the cells in template order, then the conversion cell twice when
// the value is truncated.
static int store_run(uchar *dst, const uchar *incode, const void *a, const void *b, const void *c,
                     bool truncated) {
    // The eax forms pass null for c, as their index is in rax and they have no index slot. When
    // the value is truncated, the slots after the value belong to the conversion cell.
    int n = code_emit64(dst, incode, a, b, c);
    if (truncated) {
        // Two patches for the same cell, because the template loads its address once for the
        // FISTTP store and again for the integer read.
        code_patch64(dst, n, &script_code_temp_value);
        code_patch64(dst, n, &script_code_temp_value);
    }
    return n;
}

// The braces make the result an array initialiser, and the variadic parameter lets the
// comma-separated bytes through. PUSH_RDX and POP_RDX must enclose the whole run, since the
// element address occupies rdx until the final store.
#define RUN(...) \
    { PUSH_RDX, __VA_ARGS__, POP_RDX, RET }

// Defines twelve emitters for one operator. The argument order given to store_run must match the
// address part: field, index, value for characters, but index, field, value for int and float
// arrays. The last argument is true just where a float goes into a byte or an int.
#define STORE_EMITTERS(op)                                                                         \
    int code_##op##storechardii(uchar *dst, void *field, int *index, int *value) {                 \
        static const uchar incode[] = RUN(ADDR_STR_CELL, V_BYTE_INT(OP_BYTE_##op));                \
        return store_run(dst, incode, field, index, value, false);                                 \
    }                                                                                              \
    int code_##op##storechardif(uchar *dst, void *field, int *index, float *value) {               \
        static const uchar incode[] = RUN(ADDR_STR_CELL, V_BYTE_FLOAT(OP_BYTE_##op));              \
        return store_run(dst, incode, field, index, value, true);                                  \
    }                                                                                              \
    int code_##op##storeeaxchardi(uchar *dst, void *field, int *value) {                           \
        static const uchar incode[] = RUN(ADDR_STR_EAX, V_BYTE_INT(OP_BYTE_##op));                 \
        return store_run(dst, incode, field, value, nullptr, false);                               \
    }                                                                                              \
    int code_##op##storeeaxchardf(uchar *dst, void *field, float *value) {                         \
        static const uchar incode[] = RUN(ADDR_STR_EAX, V_BYTE_FLOAT(OP_BYTE_##op));               \
        return store_run(dst, incode, field, value, nullptr, true);                                \
    }                                                                                              \
    int code_##op##storeintdii(uchar *dst, void *field, int *index, int *value) {                  \
        static const uchar incode[] = RUN(ADDR_INT_II, V_INT_INT(OP_INT_##op));                    \
        return store_run(dst, incode, index, field, value, false);                                 \
    }                                                                                              \
    int code_##op##storeintdif(uchar *dst, void *field, int *index, float *value) {                \
        static const uchar incode[] = RUN(ADDR_INT_IF, V_INT_FLOAT(OP_INT_##op));                  \
        return store_run(dst, incode, index, field, value, true);                                  \
    }                                                                                              \
    int code_##op##storeeaxintdi(uchar *dst, void *field, int *value) {                            \
        static const uchar incode[] = RUN(ADDR_EAX, V_INT_INT(OP_INT_##op));                       \
        return store_run(dst, incode, field, value, nullptr, false);                               \
    }                                                                                              \
    int code_##op##storeeaxintdf(uchar *dst, void *field, float *value) {                          \
        static const uchar incode[] = RUN(ADDR_EAX, V_INT_FLOAT(OP_INT_##op));                     \
        return store_run(dst, incode, field, value, nullptr, true);                                \
    }                                                                                              \
    int code_##op##storefloatdii(uchar *dst, void *field, int *index, int *value) {                \
        static const uchar incode[] = RUN(ADDR_FLOAT_II, V_FLOAT_INT_##op);                        \
        return store_run(dst, incode, index, field, value, false);                                 \
    }                                                                                              \
    int code_##op##storefloatdif(uchar *dst, void *field, int *index, float *value) {              \
        static const uchar incode[] = RUN(ADDR_FLOAT_IF, V_FLOAT_FLOAT_##op);                      \
        return store_run(dst, incode, index, field, value, false);                                 \
    }                                                                                              \
    int code_##op##storeeaxfloatdi(uchar *dst, void *field, int *value) {                          \
        static const uchar incode[] = RUN(ADDR_EAX, V_FLOAT_INT_##op);                             \
        return store_run(dst, incode, field, value, nullptr, false);                               \
    }                                                                                              \
    int code_##op##storeeaxfloatdf(uchar *dst, void *field, float *value) {                        \
        static const uchar incode[] = RUN(ADDR_EAX, V_FLOAT_FLOAT_##op);                           \
        return store_run(dst, incode, field, value, nullptr, false);                               \
    }

// The empty argument produces the plain assignment names, such as code_storechardii.
STORE_EMITTERS()
STORE_EMITTERS(add)
STORE_EMITTERS(sub)

// Structure field of element rax: rdx = F + 4 * (K * index).
#define STRUCT_OFFSET XOR_RDX, MOV_EDX_V, 0x48, 0x0F, 0xAF, 0xD0, /* imul rdx, rax */ SHL_RDX_2
#define ADD_RDX_RAX 0x48, 0x01, 0xC2
// = and +=: value pushed, field combined in place. K, V, F.
#define STRUCT_SET(...) RUN(STRUCT_OFFSET, MOV_RAX_A, FLD_RAX, MOV_RAX_A, ADD_RDX_RAX, __VA_ARGS__)
// -=: field pushed, value subtracted. K, F, V.
#define STRUCT_SUB(load, store) RUN(STRUCT_OFFSET, MOV_RAX_A, ADD_RDX_RAX, load, 0x02, MOV_RAX_A, FSUB_RAX, store)
#define FISTTP_RDX 0xDB, 0x0A
#define FSTP_RDX 0xD9, 0x1A

static int struct_run(uchar *dst, const uchar *incode, void *address, const void *value, int size, bool sub) {
    // The offset multiplies the index in rax by the size in words and then by 4: size 5 and index
    // 3 give 60 bytes past address. The address is used directly, not read through a pointer, so
    // the storage must stay where it was at generation time.
    int n = code_copy(dst, incode);
    code_patch32(dst, n, size);
    // The two shapes use their address slots in opposite order. Assignment and addition load the
    // value first, while subtraction loads the field first so that the value can be taken from it.
    code_patch64(dst, n, sub ? (const void *)address : (const void *)value);
    code_patch64(dst, n, sub ? (const void *)value : (const void *)address);
    return n;
}

// The float is truncated as it is stored, so 7.9 becomes 7.
int code_storeintstructf(uchar *dst, void *address, float *value, int size) {
    static const uchar incode[] = STRUCT_SET(0xDB, 0x0A);  // fisttp [rdx]
    return struct_run(dst, incode, address, value, size, false);
}

int code_storefloatstructf(uchar *dst, void *address, float *value, int size) {
    static const uchar incode[] = STRUCT_SET(0xD9, 0x1A);  // fstp [rdx]
    return struct_run(dst, incode, address, value, size, false);
}

// Adds in floating point and truncates the sum, so a field of -5 plus 0.7 becomes -4, where the
// int array run would leave -5.
int code_addstoreintstructf(uchar *dst, void *address, float *value, int size) {
    static const uchar incode[] = STRUCT_SET(0xDA, 0x02, 0xDB, 0x0A);  // fiadd [rdx]; fisttp [rdx]
    return struct_run(dst, incode, address, value, size, false);
}

int code_addstorefloatstructf(uchar *dst, void *address, float *value, int size) {
    static const uchar incode[] = STRUCT_SET(0xD8, 0x02, 0xD9, 0x1A);  // fadd [rdx]; fstp [rdx]
    return struct_run(dst, incode, address, value, size, false);
}

// Truncates the difference, not the value: 10 minus 2.5 is 7.5, stored as 7.
int code_substoreintstructf(uchar *dst, void *address, float *value, int size) {
    static const uchar incode[] = STRUCT_SUB(0xDB, FISTTP_RDX);  // fild [rdx] ... fisttp [rdx]
    return struct_run(dst, incode, address, value, size, true);
}

int code_substorefloatstructf(uchar *dst, void *address, float *value, int size) {
    static const uchar incode[] = STRUCT_SUB(0xD9, FSTP_RDX);  // fld [rdx] ... fstp [rdx]
    return struct_run(dst, incode, address, value, size, true);
}

// The parameter twins emit exactly the same runs.
#define TWIN_CELL(name, vtype)                                              \
    int code_p_##name(uchar *dst, void *field, int *index, vtype *value) { \
        return code_##name(dst, field, index, value);                      \
    }
// The eax twins have no index parameter, because the index is expected in rax when the run starts.
#define TWIN_EAX(name, vtype)                                   \
    int code_p_##name(uchar *dst, void *field, vtype *value) { \
        return code_##name(dst, field, value);                 \
    }
// Takes a float value only, like the structure emitters it forwards to.
#define TWIN_STRUCT(name)                                                         \
    int code_p_##name(uchar *dst, void *address, float *value, int size) {       \
        return code_##name(dst, address, value, size);                           \
    }
// Must list the same names that STORE_EMITTERS and the structure functions define for op; a twin
// without its counterpart would not compile.
#define TWINS(op)                                                                            \
    TWIN_CELL(op##storechardii, int) TWIN_CELL(op##storechardif, float)                      \
    TWIN_EAX(op##storeeaxchardi, int) TWIN_EAX(op##storeeaxchardf, float)                    \
    TWIN_CELL(op##storeintdii, int) TWIN_CELL(op##storeintdif, float)                        \
    TWIN_EAX(op##storeeaxintdi, int) TWIN_EAX(op##storeeaxintdf, float)                      \
    TWIN_CELL(op##storefloatdii, int) TWIN_CELL(op##storefloatdif, float)                    \
    TWIN_EAX(op##storeeaxfloatdi, int) TWIN_EAX(op##storeeaxfloatdf, float)                  \
    TWIN_STRUCT(op##storeintstructf) TWIN_STRUCT(op##storefloatstructf)

TWINS()
TWINS(add)
TWINS(sub)
