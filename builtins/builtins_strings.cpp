// String and variable-memory built-ins. Text parameters are buffers of the
// script string pool; what a built-in leaves in its first parameter goes back
// to the argument variable after the call. The memory and table built-ins
// keep within each variable's bound: elements outside it are neither read
// nor written.
#include "builtins/builtins_strings.h"

#include <cstdio>
#include <cstring>

#include "builtins/builtins_hosts.h"
#include "script/host_helpers.h"
#include "script/script_types.h"

namespace {

// Gives null when no function is running, when it has no locals or when n is outside 0 to nvars -
// 1. The helpers below turn that null into an empty target, so a bad number from a script makes
// the whole call do nothing.
Variable *LocalVariable(int n) {
    Fonction *f = function_in_execution;
    if (!f || !f->locals || n < 0 || n >= f->nvars) return nullptr;
    return &f->locals[n];
}

Variable *GlobalVariable(int n) {
    Fonction *f = function_in_execution;
    if (!f || !f->globals || n < 0 || n >= f->nglobals) return nullptr;
    return &f->globals[n];
}

// The lookup goes through the function being executed, so the same name can give another variable,
// or none, when another function runs.
Variable *NamedVariable(const char *name) {
    if (!function_in_execution || !name) return nullptr;
    return function_in_execution->QuelleVar(name);
}

// The element sequence of a variable as the memory built-ins see it.
enum ElementKind { ELEM_NONE, ELEM_BYTE, ELEM_INT, ELEM_FLOAT };

// A view into the variable's own storage: it owns nothing and must not outlive the call that built
// it. Kind ELEM_NONE goes with a null base and a count of 0.
struct Elements {
    ElementKind kind;
    void *base;
    long count;  // elements from base to the end of the storage
};

// Element 0 of a variable: plain ints and floats are their own single
// element; arrays start at the offset; a string starts at the offset only
// when string_offset is set (fills), at its first character otherwise
// (copies).
Elements ElementsOf(Variable *v, int offset, bool string_offset) {
    Elements e = {ELEM_NONE, nullptr, 0};
    if (!v) return e;
    // Only arrays and offset strings use this test. A plain int or float ignores the offset, so a
    // fill at offset 5 still writes the variable itself.
    bool inside = ScriptIndexInside(offset, v->bound);
    switch (v->kind) {
    case VAR_INT: e = {ELEM_INT, &v->int_value, 1}; break;
    case VAR_FLOAT: e = {ELEM_FLOAT, &v->float_value, 1}; break;
    case VAR_STRING:
        if (!v->string_value) break;
        // The offset is dropped here: a copy from or to a string begins at its first character
        // whatever offset the script gave.
        if (!string_offset) e = {ELEM_BYTE, v->string_value, v->bound};
        else if (inside) e = {ELEM_BYTE, v->string_value + offset, (long)v->bound - offset};
        break;
    case VAR_INT_ARRAY:
        // An offset outside the array leaves ELEM_NONE, which cancels the whole operation. Inside
        // it, count is what remains: bound 10 and offset 7 give 3 elements.
        if (v->int_storage && inside) e = {ELEM_INT, v->int_storage + offset, (long)v->bound - offset};
        break;
    case VAR_FLOAT_ARRAY:
        if (v->float_storage && inside) e = {ELEM_FLOAT, v->float_storage + offset, (long)v->bound - offset};
        break;
    default: break;
    }
    return e;
}

// Fills count elements with an int or a float value (is_float picks which).
void FillElements(Elements e, int32_t ivalue, float fvalue, bool is_float, int count) {
    if (e.kind == ELEM_NONE || count <= 0) return;
    // A count that is too large is cut to the storage left, not refused.
    if (count > e.count) count = (int)e.count;
    // The value is converted once, before the loop, to both forms, and each target kind then takes
    // the one it needs.
    int32_t as_int = is_float ? BuiltinTrunc(fvalue) : ivalue;
    float as_float = is_float ? fvalue : (float)ivalue;
    for (int i = 0; i < count; i++) {
        switch (e.kind) {
        // Only the low 8 bits are kept, so filling a string with 300 stores 44.
        case ELEM_BYTE: ((uint8_t *)e.base)[i] = (uint8_t)as_int; break;
        case ELEM_INT: ((int32_t *)e.base)[i] = as_int; break;
        case ELEM_FLOAT: ((float *)e.base)[i] = as_float; break;
        default: break;
        }
    }
}

// Copies count elements one at a time in increasing order, converting
// between the kinds (bytes read as signed 8-bit values).
void CopyElements(Elements dst, Elements src, int count) {
    if (dst.kind == ELEM_NONE || src.kind == ELEM_NONE || count <= 0) return;
    // Both ends limit the count: 10 asked, 6 free in the target and 4 left in the source copy 4.
    if (count > dst.count) count = (int)dst.count;
    if (count > src.count) count = (int)src.count;
    for (int i = 0; i < count; i++) {
        // Each element is held both as an int and as a float, so that copies between like kinds
        // stay exact. An int passed through a float would lose its low bits above 2^24.
        int32_t iv = 0;
        float fv = 0.0f;
        bool is_float = false;
        switch (src.kind) {
        // Byte 200 reads as -56, which is what an int or float target receives. A byte target
        // casts it back to 200, so string to string copies are unchanged.
        case ELEM_BYTE: iv = (int8_t)((uint8_t *)src.base)[i]; break;
        case ELEM_INT: iv = ((int32_t *)src.base)[i]; break;
        case ELEM_FLOAT: fv = ((float *)src.base)[i]; is_float = true; break;
        default: break;
        }
        if (is_float) iv = BuiltinTrunc(fv);
        else fv = (float)iv;
        switch (dst.kind) {
        case ELEM_BYTE: ((uint8_t *)dst.base)[i] = (uint8_t)iv; break;
        case ELEM_INT: ((int32_t *)dst.base)[i] = iv; break;
        case ELEM_FLOAT: ((float *)dst.base)[i] = fv; break;
        default: break;
        }
    }
}

// Storage of a variable with its bound (0 without storage).
template <typename T> struct Storage {
    T *base;
    long bound;
};

// Tests each index by itself, unlike FillElements, which gives up when the start is outside. With
// bound 10, offset 8 and count 4, elements 8 and 9 are written and the other two skipped.
template <typename T>
void FillStorage(Storage<T> s, int offset, T value, int count) {
    if (!s.base) return;
    for (long i = 0; i < count; i++)
        if (ScriptIndexInside(offset + i, s.bound)) s.base[offset + i] = value;
}

// A pair is copied only when both its indexes are inside, and the others are skipped. The order is
// increasing, so overlapping ranges of one array see values already written: copying 3 elements of
// 1, 2, 3, 4 from offset 0 to offset 1 gives 1, 1, 1, 1.
template <typename T>
void CopyStorage(Storage<T> dst, int dst_offset, Storage<T> src, int src_offset, int count) {
    if (!dst.base || !src.base) return;
    for (long i = 0; i < count; i++)
        if (ScriptIndexInside(dst_offset + i, dst.bound) && ScriptIndexInside(src_offset + i, src.bound))
            dst.base[dst_offset + i] = src.base[src_offset + i];
}

// A null variable or one without int storage gives a null base, on which FillStorage and
// CopyStorage return at once. The built-ins by variable number therefore never convert between
// ints and floats, as the ones by handle do.
Storage<int32_t> IntStorage(Variable *v) {
    return v && v->int_storage ? Storage<int32_t>{v->int_storage, v->bound} : Storage<int32_t>{nullptr, 0};
}
Storage<float> FloatStorage(Variable *v) {
    return v && v->float_storage ? Storage<float>{v->float_storage, v->bound} : Storage<float>{nullptr, 0};
}

// Slot n of a string table of slot size size, when the whole slot lies
// inside the table's buffer.
char *TableSlot(Variable *table, int size, int n) {
    if (!table || !table->string_value || size <= 0 || n < 0) return nullptr;
    long at = (long)size * n;
    // The end of the slot is tested, not only its start: size 16 and n 3 cover bytes 48 to 63 and
    // need a bound of at least 64.
    if (at + size > table->bound) return nullptr;
    return table->string_value + at;
}

// Copies a text into a buffer of `room` bytes, cut to fit.
void CopyBounded(char *dst, long room, const char *src) {
    if (room <= 0) return;
    // At most room - 1 bytes are looked at, which leaves one for the NUL. The move allows src and
    // dst to overlap, as when a table is given as its own text.
    size_t n = strnlen(src, (size_t)room - 1);
    memmove(dst, src, n);
    dst[n] = 0;
}

}  // namespace

// One int covers both tables: values from BUILTIN_GLOBAL_HANDLE up are globals, lower ones locals.
// The -1 that script_get_ptr returns for an unknown name falls to LocalVariable, which refuses it.
Variable *BuiltinVariableOfHandle(int handle) {
    if (handle >= BUILTIN_GLOBAL_HANDLE) return GlobalVariable(handle - BUILTIN_GLOBAL_HANDLE);
    return LocalVariable(handle);
}

// Names and numbers.

int script_get_var_ptr(Variable *params) {
    if (!function_in_execution || !params[0].string_value) return -1;
    return function_in_execution->QuelleVariable(params[0].string_value);
}

int script_get_varg_ptr(Variable *params) {
    if (!function_in_execution || !params[0].string_value) return -1;
    return function_in_execution->QuelleVariableGlobale(params[0].string_value);
}

int script_get_ptr(Variable *params) {
    if (!function_in_execution || !params[0].string_value) return -1;
    int local = function_in_execution->QuelleVariable(params[0].string_value);
    int global = function_in_execution->QuelleVariableGlobale(params[0].string_value);
    // A local hides a global of the same name. The global index is shifted so that
    // BuiltinVariableOfHandle can tell the two apart.
    if (local >= 0) return local;
    if (global >= 0) return BUILTIN_GLOBAL_HANDLE + global;
    return -1;
}

// Text building and parsing.

int script_add(Variable *params) {
    char c[2] = {(char)(params[1].int_value & 0xFF), 0};
    char *dest = params[0].string_value;
    if (!dest) return 0;
    size_t used = strnlen(dest, BUILTIN_TEXT_SIZE - 1);
    // A full text drops the character. Adding character 0 leaves the text as it was.
    if (used < BUILTIN_TEXT_SIZE - 1) {
        dest[used] = c[0];
        dest[used + 1] = 0;
    }
    return 0;
}

int script_set(Variable *params) {
    char *dest = params[0].string_value;
    if (!dest || !params[1].string_value) return 0;
    size_t n = strnlen(params[1].string_value, BUILTIN_TEXT_SIZE - 1);
    // A move, not a copy, because both parameters may be the same buffer.
    memmove(dest, params[1].string_value, n);
    dest[n] = 0;
    return 0;
}

int script_sprintfd(Variable *params) {
    char text[32];
    snprintf(text, sizeof text, "%d", params[1].int_value);
    BuiltinAppend(params[0].string_value, text);
    return 0;
}

int script_sprintfs(Variable *params) {
    BuiltinAppend(params[0].string_value, params[1].string_value);
    return 0;
}

int script_sprintff(Variable *params) {
    char text[64];
    // The longest finite float needs 44 characters here (sign, 39 digits, point, 3 decimals), so
    // 64 bytes hold it.
    snprintf(text, sizeof text, "%.3f", (double)params[1].float_value);
    BuiltinAppend(params[0].string_value, text);
    return 0;
}

int script_scan_int(Variable *params) {
    int n = 0;
    // Text after the number is ignored, so "12abc" gives 12. Text that starts with no number gives
    // 0, which the caller can't tell from a real 0.
    if (!params[0].string_value || sscanf(params[0].string_value, "%d", &n) != 1) return 0;
    return n;
}

float script_scan_float(Variable *params) {
    float f = 0.0f;
    if (!params[0].string_value || sscanf(params[0].string_value, "%f", &f) != 1) return 0.0f;
    return f;
}

// String tables.

int script_get_num_str_array(Variable *params) {
    // The first two parameters hold the names of variables, not the table and the text themselves.
    int size = params[2].int_value, nb = params[3].int_value;
    if (nb <= 0) return -1;
    Variable *table = NamedVariable(params[0].string_value);
    Variable *str = NamedVariable(params[1].string_value);
    if (!str || !str->string_value) return -1;
    for (int n = 0; n < nb; n++) {
        const char *slot = TableSlot(table, size, n);
        // The first slot that doesn't fit in the table ends the search, even when nb promises
        // more. An unknown table ends it at slot 0.
        if (!slot) return -1;
        // The text must be shorter than the slot, so that its NUL takes part in the comparison.
        // With size 4, "abc" can match but "abcd" cannot, even against a slot holding those four
        // bytes.
        if (strncmp(slot, str->string_value, (size_t)size) == 0 && strnlen(str->string_value, (size_t)size) < (size_t)size) return n;
    }
    return -1;
}

int script_get_str_str_array(Variable *params) {
    Variable *table = NamedVariable(params[0].string_value);
    Variable *str = NamedVariable(params[1].string_value);
    const char *slot = TableSlot(table, params[2].int_value, params[3].int_value);
    if (slot && str && str->string_value && str->bound > 0) {
        // A slot's text ends at the slot's end at the latest, and is cut to
        // the variable's room.
        size_t n = strnlen(slot, (size_t)params[2].int_value);
        // With a bound of 5, a slot holding "abcdefgh" comes out as "abcd" and a NUL.
        if (n > (size_t)str->bound - 1) n = (size_t)str->bound - 1;
        memmove(str->string_value, slot, n);
        str->string_value[n] = 0;
    }
    return 0;
}

int script_set_str_str_array(Variable *params) {
    Variable *table = NamedVariable(params[0].string_value);
    Variable *str = NamedVariable(params[1].string_value);
    char *slot = TableSlot(table, params[2].int_value, params[3].int_value);
    // At most size - 1 characters are stored. Bytes of the slot after the new NUL keep their old
    // content.
    if (slot && str && str->string_value) CopyBounded(slot, params[2].int_value, str->string_value);
    return 0;
}

// Memory by variable number.

int script_set_memory_vi(Variable *params) {
    FillStorage(IntStorage(LocalVariable(params[0].int_value)), params[1].int_value,
                params[2].int_value, params[3].int_value);
    return 0;
}

int script_set_memory_vf(Variable *params) {
    FillStorage(FloatStorage(LocalVariable(params[0].int_value)), params[1].int_value,
                params[2].float_value, params[3].int_value);
    return 0;
}

int script_set_memory_vgi(Variable *params) {
    FillStorage(IntStorage(GlobalVariable(params[0].int_value)), params[1].int_value,
                params[2].int_value, params[3].int_value);
    return 0;
}

int script_set_memory_vgf(Variable *params) {
    FillStorage(FloatStorage(GlobalVariable(params[0].int_value)), params[1].int_value,
                params[2].float_value, params[3].int_value);
    return 0;
}

int script_copy_memory_vi(Variable *params) {
    // Parameters are target number, target offset, source number, source offset and count; the
    // three copies below follow the same order.
    CopyStorage(IntStorage(LocalVariable(params[0].int_value)), params[1].int_value,
                IntStorage(LocalVariable(params[2].int_value)), params[3].int_value,
                params[4].int_value);
    return 0;
}

int script_copy_memory_vf(Variable *params) {
    CopyStorage(FloatStorage(LocalVariable(params[0].int_value)), params[1].int_value,
                FloatStorage(LocalVariable(params[2].int_value)), params[3].int_value,
                params[4].int_value);
    return 0;
}

int script_copy_memory_vgi(Variable *params) {
    CopyStorage(IntStorage(GlobalVariable(params[0].int_value)), params[1].int_value,
                IntStorage(GlobalVariable(params[2].int_value)), params[3].int_value,
                params[4].int_value);
    return 0;
}

int script_copy_memory_vgf(Variable *params) {
    CopyStorage(FloatStorage(GlobalVariable(params[0].int_value)), params[1].int_value,
                FloatStorage(GlobalVariable(params[2].int_value)), params[3].int_value,
                params[4].int_value);
    return 0;
}

// Memory by handle.

int script_set_memory_i(Variable *params) {
    // The offset applies to strings here, while script_copy_memory passes false and starts them at
    // their first character.
    FillElements(ElementsOf(BuiltinVariableOfHandle(params[0].int_value), params[1].int_value, true),
                 params[2].int_value, 0.0f, false, params[3].int_value);
    return 0;
}

int script_set_memory_f(Variable *params) {
    FillElements(ElementsOf(BuiltinVariableOfHandle(params[0].int_value), params[1].int_value, true),
                 0, params[2].float_value, true, params[3].int_value);
    return 0;
}

int script_copy_memory(Variable *params) {
    CopyElements(ElementsOf(BuiltinVariableOfHandle(params[0].int_value), params[1].int_value, false),
                 ElementsOf(BuiltinVariableOfHandle(params[2].int_value), params[3].int_value, false),
                 params[4].int_value);
    return 0;
}

// Unregistered string host functions.

int script_strlen(Variable *params) {
    if (!params[0].string_value) return -1;
    return (int)strlen(params[0].string_value);
}

// The first n bytes of a text: bytes past its NUL come out as NULs, so the
// text read back is the same whatever followed the source's end.
static int CopyTextBytes(char *dst, const char *src, int n) {
    // A negative count becomes 0. The count returned is the one really used, and callers need it
    // to place the NUL, since none is added here.
    if (n < 0) n = 0;
    size_t len = strnlen(src, (size_t)n);
    memcpy(dst, src, len);
    memset(dst + len, 0, (size_t)n - len);
    return n;
}

int script_concat(Variable *params) {
    char *dest = params[0].string_value;
    const char *src = params[1].string_value;
    if (!dest || !src) return 0;
    int n = params[2].int_value;
    if (n > BUILTIN_TEXT_SIZE - 1) n = BUILTIN_TEXT_SIZE - 1;
    char text[BUILTIN_TEXT_SIZE];
    // The text is built aside first, so dest and src may be the same buffer. The result replaces
    // dest; it is not appended to it.
    n = CopyTextBytes(text, src, n);
    memcpy(dest, text, (size_t)n);
    dest[n] = 0;
    return 0;
}

int script_stradd(Variable *params) {
    char *dest = params[0].string_value;
    const char *a = params[1].string_value;
    const char *b = params[3].string_value;
    if (!dest || !a || !b) return 0;
    char text[BUILTIN_TEXT_SIZE];
    int na = params[2].int_value, nb = params[4].int_value;
    if (na > BUILTIN_TEXT_SIZE - 1) na = BUILTIN_TEXT_SIZE - 1;
    na = CopyTextBytes(text, a, na);
    // The second part gets only what the first left, so na + nb + 1 never exceeds
    // BUILTIN_TEXT_SIZE.
    if (nb > BUILTIN_TEXT_SIZE - 1 - na) nb = BUILTIN_TEXT_SIZE - 1 - na;
    // The second part goes at na, not at the end of the first text. With "ab" and na 4, two NULs
    // come before it and the result reads back as "ab".
    nb = CopyTextBytes(text + na, b, nb);
    text[na + nb] = 0;
    memcpy(dest, text, (size_t)(na + nb + 1));
    return 0;
}

int script_strcmp(Variable *params) {
    // A null text gives -1, which a script can't tell from a first text that sorts lower.
    if (!params[0].string_value || !params[1].string_value) return -1;
    return strcmp(params[0].string_value, params[1].string_value);
}

int script_match(Variable *params) {
    if (!params[0].string_value || !params[1].string_value) return 0;
    // An empty second text is found in every first text and gives 1.
    return strstr(params[0].string_value, params[1].string_value) ? 1 : 0;
}
